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

void CloseButtonX::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto side = (float) juce::jmin (getWidth(), getHeight());
    const auto area = getLocalBounds().toFloat().withSizeKeepingCentre (side, side).reduced (side * 0.3f);
    auto colour = findColour (juce::TextButton::buttonColourId);

    if (highlighted || down)
        colour = colour.brighter (0.2f);

    g.setColour (colour);
    g.drawLine ({ area.getTopLeft(), area.getBottomRight() }, juce::jmax (1.0f, side * 0.08f));
    g.drawLine ({ area.getBottomLeft(), area.getTopRight() }, juce::jmax (1.0f, side * 0.08f));
}
} // namespace Sorvik::juce_ext
