/*
 * Sets up a panel title's alignment, colour and font once, in the constructor; the rest is
 * AutoResizableLabel's work.
 */
#include "ModuleHeaderLabel.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

namespace Sorvik::juce_ext
{
ModuleHeaderLabel::ModuleHeaderLabel (const juce::String& text)
    : AutoResizableLabel (text, text)
{
    setJustificationType (juce::Justification::centred);
    setColour (juce::Label::textColourId, juce::Colour (textColour));
    // A title 24 pixels high gets text about 10 pixels high.
    setFontWithHeightProportion (juce::Font (FontsLookAndFeel::getBoldTypeface()).withExtraKerningFactor (0.1f),
                                 0.4166667f);
}
} // namespace Sorvik::juce_ext
