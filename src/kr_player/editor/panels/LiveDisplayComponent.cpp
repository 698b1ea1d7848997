/*
 * Animates a line picture: each timer tick asks for a repaint, and paint first lets the derived
 * display advance one frame, then strokes the glow and the main line over it. The models therefore
 * move once per paint, including repaints the timer did not cause. The protected helpers start the
 * lines, turn levels into heights and add the columns' points.
 */
#include "LiveDisplayComponent.h"

#include "PluginProcessor.h"

#include <cmath>

namespace
{
const juce::Colour lineColour { 0xff956a53 };
}

LiveDisplayComponent::LiveDisplayComponent (KestruneProfilerAudioProcessor& processorToUse, int periodMs)
    : processor (processorToUse)
{
    setSize (208, 82);
    startTimer (periodMs);
}

LiveDisplayComponent::~LiveDisplayComponent() = default;

void LiveDisplayComponent::timerCallback()
{
    repaint();
}

void LiveDisplayComponent::resized()
{
    // One height per pixel column. A path point takes three floats, its marker, x and y, hence
    // three per column plus a little spare.
    columnY.assign ((size_t) juce::jmax (0, getWidth()), 0.0f);
    mainLine.preallocateSpace (3 * getWidth() + 8);
    glowLine.preallocateSpace (3 * getWidth() + 8);
}

float LiveDisplayComponent::parameterValue (int index) const
{
    // JUCE's array returns null for an index out of range, which then reads as 0.
    const auto* parameter = processor.getParameters()[index];
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

void LiveDisplayComponent::beginLines()
{
    const auto middle = std::floor (static_cast<float> (getHeight()) / 2.0f);
    mainLine.clear();
    glowLine.clear();
    mainLine.startNewSubPath (0.0f, middle);
    glowLine.startNewSubPath (1.0f, middle);
}

float LiveDisplayComponent::heightOf (float v) const
{
    // At height 82, v = 1 gives 1, v = 0 gives 41 and v = -1 gives 81; levels beyond that range
    // are not clamped.
    const auto h = static_cast<float> (getHeight());
    return (v + 1.0f) * (2.0f - h) * 0.5f + (h - 1.0f);
}

void LiveDisplayComponent::addPoint (int x, float y, int firstDrawnColumn)
{
    if (x < 0 || x >= (int) columnY.size())
        return;

    // The height is stored even for columns left of the drawn part, so getColumnHeights covers
    // them too.
    columnY[(size_t) x] = y;

    if (x >= firstDrawnColumn)
    {
        mainLine.lineTo (static_cast<float> (x), y);
        glowLine.lineTo (static_cast<float> (x), y);
    }
}

void LiveDisplayComponent::paint (juce::Graphics& g)
{
    advanceFrame();
    g.setColour (lineColour.withAlpha (static_cast<juce::uint8> (0x26)));
    g.strokePath (glowLine, juce::PathStrokeType (2.0f));
    g.setColour (lineColour);
    g.strokePath (mainLine, juce::PathStrokeType (1.0f));
}
