/*
 * Paints a back arrow through the helpers of CloseButtonX, so both buttons share disc and stroke
 * width. Its two strokes start at (11, 23) and end 13 units above and below it.
 */
#include "BackButton.h"

#include "CloseButtonX.h"

namespace Sorvik::juce_ext
{
BackButton::BackButton (const juce::String& name)
    : juce::Button (name)
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xffe3e3e3));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xff030303));
}

void BackButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    paintRoundButtonDisc (g, *this, highlighted);
    paintRoundButtonStroke (g, *this, { 11.0f, 23.0f }, { 31.0f, 10.0f });
    paintRoundButtonStroke (g, *this, { 11.0f, 23.0f }, { 31.0f, 36.0f });
}
} // namespace Sorvik::juce_ext
