#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/**
    The look of the module panels' text buttons: selector buttons and level readouts. The text keeps one line
    and one size for a given button height, whatever it says, so that a readout does not shrink for a long
    number and a selector's text neither wraps nor loses its end. The size is the button's
    "TextButtonFontProportion" of its height (0.45 without one); a button with "TextButtonSpecialFont" set uses
    Inter Bold. Only a text too wide for its button at that size is made smaller, to the size that fits.
*/
class ModuleTextLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr double defaultFontProportion = 0.45;

    /** The font the button's text is drawn with at the button's height, before any fitting. */
    static juce::Font getFont (const juce::TextButton& button);

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
};
} // namespace Sorvik::juce_ext
