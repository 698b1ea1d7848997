/*
 * Configures a centred bold caption once; the base class then scales the font with the label, so a
 * height of 30 gives about 17.
 */
#include "CustomModuleGUILabel.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

namespace Sorvik::juce_ext
{
CustomModuleGUILabel::CustomModuleGUILabel (const juce::String& text)
    : AutoResizableLabel ({}, text)
{
    setJustificationType (juce::Justification::centred);
    setColour (juce::Label::textColourId, juce::Colour (textColour));
    setFontWithHeightProportion (FontsLookAndFeel::getBoldFont(), 0.5666667f);
}
} // namespace Sorvik::juce_ext
