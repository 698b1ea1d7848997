#pragma once

#include "CustomConcertinaPanel.h"

/** The header of the sidebar's "My Library" entry: a pane header that never takes keyboard focus. */
class PresetConcertinaPanelHeader final : public CustomConcertinaPanel::PanelHeader
{
public:
    PresetConcertinaPanelHeader (Sorvik::juce_ext::CachedResampledImage* iconNotSelected,
                                 Sorvik::juce_ext::CachedResampledImage* iconSelected, const juce::String& title);
};
