/*
 * Paints text buttons as pills and sizes their text from the button's height. The constructor sets
 * the colours that the painting reads; the on and off colours are equal, so toggling a button does
 * not change how it looks.
 */
#include "VexmoorDiscoverBrowserButtonLookAndFeel.h"

#include "LookProperties.h"

namespace Sorvik::juce_ext
{
VexmoorDiscoverBrowserButtonLookAndFeel::VexmoorDiscoverBrowserButtonLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a1a1a));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff1a1a1a));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
}

std::shared_ptr<VexmoorDiscoverBrowserButtonLookAndFeel> VexmoorDiscoverBrowserButtonLookAndFeel::getSharedInstance()
{
    return getSharedLook<VexmoorDiscoverBrowserButtonLookAndFeel>();
}

void VexmoorDiscoverBrowserButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                    const juce::Colour&, bool hovered, bool down)
{
    // Looked up in this look, not taken from the colour passed in, so a colour set on the button
    // does not reach its background.
    auto colour = findColour (juce::TextButton::buttonColourId);

    if (hovered)
        colour = colour.brighter (0.02f);

    // Comes after the hover step, so a button pressed under the mouse is brightened once and then
    // darkened twice.
    if (down)
        colour = colour.darker (0.02f).darker (0.02f);

    const auto height = (float) button.getHeight();
    g.setColour (colour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), height, 0.45f * height);
}

juce::Font VexmoorDiscoverBrowserButtonLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // A height of 30 gives 18 without a proportion and 9 with a proportion of 0.5.
    const auto proportion = LookProperties::getTextButtonFontProportion (button).value_or (1.0);
    return juce::Font ((float) (buttonHeight * 0.6 * proportion));
}
} // namespace Sorvik::juce_ext
