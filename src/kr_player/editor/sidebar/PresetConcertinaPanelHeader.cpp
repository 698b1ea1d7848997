/*
 * Builds an ordinary pane header from two icons and a title, then opts it out of taking keyboard
 * focus itself.
 */
#include "PresetConcertinaPanelHeader.h"

PresetConcertinaPanelHeader::PresetConcertinaPanelHeader (Sorvik::juce_ext::CachedResampledImage* iconNotSelected,
                                                          Sorvik::juce_ext::CachedResampledImage* iconSelected,
                                                          const juce::String& title)
    : PanelHeader (iconNotSelected, iconSelected, title)
{
    setWantsKeyboardFocus (false);
}
