/*
 * Each timer tick asks for a repaint, and paint calls advanceFrame before it strokes the lines.
 * That step copies the current parameters into the model, fills values with one processed sine
 * cycle and maps them to a height per pixel column. Since paint itself runs the model, a repaint
 * from any other cause also moves its state on.
 */
#include "ModuleLoFiAnalyzerComponent.h"

#include "PluginProcessor.h"
#include "models/orvanta/Kestrune/LofiModulationModel.h"

#include <cmath>

namespace
{
constexpr int qualityIndex = 212;
constexpr int bitsIndex = 214;
constexpr int resolutionIndex = 215;
constexpr int typeIndex = 216;
const juce::Colour lineColour { 0xff956a53 };

float parameterValue (KestruneProfilerAudioProcessor& processor, int index)
{
    const auto* parameter = processor.getParameters()[index];
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}
} // namespace

ModuleLoFiAnalyzerComponent::ModuleLoFiAnalyzerComponent (KestruneProfilerAudioProcessor& processorToUse)
    : model (std::make_unique<Sorvik::LofiModulationModel>())
    , processor (processorToUse)
{
    setSize (208, 82);
    startTimer (75);
}

// Defined here because the header only forward-declares the model, and unique_ptr needs the
// complete type to delete it.
ModuleLoFiAnalyzerComponent::~ModuleLoFiAnalyzerComponent() = default;

void ModuleLoFiAnalyzerComponent::timerCallback()
{
    repaint();
}

void ModuleLoFiAnalyzerComponent::resized()
{
    columnY.assign ((size_t) juce::jmax (0, getWidth()), 0.0f);
    // A path stores three floats for each point, a marker, x and y, so this leaves room for one
    // point per column and a few extra.
    mainLine.preallocateSpace (3 * getWidth() + 8);
    glowLine.preallocateSpace (3 * getWidth() + 8);
}

void ModuleLoFiAnalyzerComponent::advanceFrame()
{
    const auto quality = parameterValue (processor, qualityIndex);
    // Maps 0 to 1 onto 2 to 16 bits, cutting off the fraction: 0.5 gives 9.
    const auto bits = static_cast<int> (parameterValue (processor, bitsIndex) * 14.0f + 2.0f);
    model->bits = bits;
    model->noiseAmplitude = 2.0 * model->ditherScale / std::exp2 (bits);
    model->noiseLevel = parameterValue (processor, resolutionIndex);
    // The three shapes sit at 0, 0.5 and 1, as the lo-fi module reads them.
    model->noiseType = static_cast<std::uint64_t> (
        std::lround (2.0f * juce::jlimit (0.0f, 1.0f, parameterValue (processor, typeIndex))));
    // Quality 0 holds each value for 20 steps and 0.5 for 10. The lower limit of 1 keeps the
    // modulo below valid.
    const auto hold = juce::jmax (1, static_cast<int> (quality * -19.8f + 20.8f));

    for (int i = 0; i < numValues; ++i)
    {
        const auto s = std::sin (static_cast<double> (i) / numValues * juce::MathConstants<double>::twoPi);
        // Every step goes through the model, even when its result is not kept, so the model sees
        // the whole cycle whatever the hold length.
        const auto y = static_cast<float> (model->process (false, s));

        if (i % hold == 0)
            heldValue = y;

        values[(size_t) i] = heldValue;
    }

    const auto w = getWidth();
    const auto h = static_cast<float> (getHeight());
    const auto middle = std::floor (h / 2.0f);
    mainLine.clear();
    glowLine.clear();
    mainLine.startNewSubPath (0.0f, middle);
    glowLine.startNewSubPath (1.0f, middle);

    for (int x = 0; x < w && x < (int) columnY.size(); ++x)
    {
        // At a width of 416, column 3 gives p = 1.5, the mean of values 1 and 2.
        const auto p = static_cast<float> (x) * numValues / static_cast<float> (w);
        const auto i = static_cast<int> (p);
        const auto f = p - static_cast<float> (i);
        // Past the last value the line heads for 0.
        const auto next = i + 1 < numValues ? values[(size_t) i + 1] : 0.0f;
        const auto v = juce::jlimit (-1.0f, 1.0f, (1.0f - f) * values[(size_t) i] + f * next);
        // Maps 1 to y = 1, 0 to h / 2 and -1 to h - 1; at height 82 these are 1, 41 and 81.
        const auto y = (v + 1.0f) * (2.0f - h) * 0.5f + (h - 1.0f);
        columnY[(size_t) x] = y;
        mainLine.lineTo (static_cast<float> (x), y);
        glowLine.lineTo (static_cast<float> (x), y);
    }
}

void ModuleLoFiAnalyzerComponent::paint (juce::Graphics& g)
{
    advanceFrame();
    g.setColour (lineColour.withAlpha (static_cast<juce::uint8> (0x26)));
    g.strokePath (glowLine, juce::PathStrokeType (2.0f));
    g.setColour (lineColour);
    g.strokePath (mainLine, juce::PathStrokeType (1.0f));
}
