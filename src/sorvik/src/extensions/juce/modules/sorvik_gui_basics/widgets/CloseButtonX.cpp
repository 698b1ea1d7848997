/*
 * Paints the close button as a disc under two crossing strokes, with the two helpers reading
 * colours and size from whichever button is passed in, so BackButton can use them too.
 */
#include "CloseButtonX.h"

namespace Sorvik::juce_ext
{
CloseButtonX::CloseButtonX (const juce::String& name)
    : juce::Button (name)
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xffe3e3e3));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xff030303));
    addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
}

void CloseButtonX::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    paintRoundButtonDisc (g, *this, highlighted);
    paintRoundButtonStroke (g, *this, { 12.0f, 12.0f }, { 34.0f, 34.0f });
    paintRoundButtonStroke (g, *this, { 12.0f, 34.0f }, { 34.0f, 12.0f });
}

void paintRoundButtonDisc (juce::Graphics& g, juce::Button& button, bool hovered)
{
    // The cast selects the 0 to 255 form of withAlpha, which replaces the colour's own alpha; 0xb2
    // is 178 of 255, about 70 %.
    g.setColour (
        button.findColour (juce::TextButton::buttonColourId).withAlpha ((juce::uint8) (hovered ? 0xb2 : 0xff)));
    g.fillEllipse (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight());
}

void paintRoundButtonStroke (juce::Graphics& g, juce::Button& button, juce::Point<float> from, juce::Point<float> to)
{
    // The design is 46 units square with strokes 4 units wide.
    const auto w = (float) button.getWidth() / 46.0f;
    // Each axis has its own scale: on a 92 by 92 button both are 2, so the point (12, 34) lands on
    // (24, 68) and the stroke is 8 pixels thick.
    const auto h = (float) button.getHeight() / 46.0f;
    g.setColour (button.findColour (juce::TextButton::textColourOffId));
    g.drawLine (from.x * w, from.y * h, to.x * w, to.y * h, (float) button.getHeight() * 2.0f / 23.0f);
}
} // namespace Sorvik::juce_ext
