#include "BackButton.h"

namespace Sorvik::juce_ext
{
BackButton::BackButton (const juce::String& name)
    : juce::Button (name)
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xffe3e3e3));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xff030303));
}

void BackButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto side = (float) juce::jmin (getWidth(), getHeight());
    const auto area = getLocalBounds().toFloat().withSizeKeepingCentre (side, side).reduced (side * 0.3f);
    auto colour = findColour (juce::TextButton::buttonColourId);

    if (highlighted || down)
        colour = colour.brighter (0.2f);

    juce::Path chevron;
    chevron.startNewSubPath (area.getCentreX() + area.getWidth() * 0.2f, area.getY());
    chevron.lineTo (area.getCentreX() - area.getWidth() * 0.3f, area.getCentreY());
    chevron.lineTo (area.getCentreX() + area.getWidth() * 0.2f, area.getBottom());

    g.setColour (colour);
    g.strokePath (chevron, juce::PathStrokeType (juce::jmax (1.0f, side * 0.08f), juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}
} // namespace Sorvik::juce_ext
