#include "VectorVerticalMeter.h"

#include <cmath>

namespace Sorvik::juce_ext
{
VectorVerticalMeter::VectorVerticalMeter (juce::Colour backgroundColour, int numberOfSteps, const juce::String& name)
    : juce::Component (name)
    , background (backgroundColour)
    , step (1.0f / (float) juce::jmax (1, numberOfSteps))
{
}

void VectorVerticalMeter::setNumberOfSteps (int numberOfSteps)
{
    step = 1.0f / (float) juce::jmax (1, numberOfSteps);
    repaint();
}

juce::Rectangle<int> VectorVerticalMeter::stripFor (float proportion) const
{
    const auto height = juce::roundToInt (proportion * (float) getHeight());
    return topDown ? juce::Rectangle<int> (0, 0, getWidth(), height)
                   : juce::Rectangle<int> (0, getHeight() - height, getWidth(), height);
}

void VectorVerticalMeter::setLevel (float newLevel)
{
    const auto wasOver = level > 1.0f;
    level = newLevel;
    const auto snapped = juce::jlimit (0.0f, 1.0f, std::round (newLevel / step) * step);

    if (wasOver != (level > 1.0f))
    {
        lit = snapped;
        repaint();
        return;
    }

    if (snapped == lit)
        return;

    const auto changed = stripFor (juce::jmax (snapped, lit)).getUnion (stripFor (juce::jmin (snapped, lit)));
    lit = snapped;
    repaint (changed);
}

void VectorVerticalMeter::paint (juce::Graphics& g)
{
    g.setColour (background);
    g.fillRect (getLocalBounds());

    if (level > 1.0f)
    {
        g.setColour (overRangeColour);
        g.fillRect (getLocalBounds());
        return;
    }

    g.setColour (litColour);
    g.fillRect (stripFor (lit));
}
} // namespace Sorvik::juce_ext
