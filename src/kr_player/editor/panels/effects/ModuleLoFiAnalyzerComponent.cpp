/*
 * Draws one sine cycle after it has passed through the quantiser. Each frame copies the current
 * parameters into the model, fills the value table from it, then stretches the table over the
 * component's width as a line. The model and the held value outlive the frame.
 */
#include "ModuleLoFiAnalyzerComponent.h"

#include "models/character/LofiModulationModel.h"

#include <cmath>

namespace
{
constexpr int qualityIndex = 212;
constexpr int bitsIndex = 214;
constexpr int resolutionIndex = 215;
constexpr int typeIndex = 216;
} // namespace

ModuleLoFiAnalyzerComponent::ModuleLoFiAnalyzerComponent (KestruneProfilerAudioProcessor& processorToUse)
    : LiveDisplayComponent (processorToUse, 75)
    , model (std::make_unique<Sorvik::LofiModulationModel>())
{
}

ModuleLoFiAnalyzerComponent::~ModuleLoFiAnalyzerComponent() = default;

void ModuleLoFiAnalyzerComponent::advanceFrame()
{
    const auto quality = parameterValue (qualityIndex);
    // Truncation gives whole bits: 0 gives 2, 0.5 gives 9 and 1 gives 16.
    const auto bits = static_cast<int> (parameterValue (bitsIndex) * 14.0f + 2.0f);
    model->bits = bits;
    model->noiseAmplitude = 2.0 * model->ditherScale / std::exp2 (bits);
    model->noiseLevel = parameterValue (resolutionIndex);
    // The three shapes sit at 0, 0.5 and 1, as the lo-fi module reads them.
    model->noiseType =
        static_cast<std::uint64_t> (std::lround (2.0f * juce::jlimit (0.0f, 1.0f, parameterValue (typeIndex))));
    // Quality 0 holds each value for 20 steps and 0.5 for 10; the lower limit keeps the modulo
    // below from dividing by zero.
    const auto hold = juce::jmax (1, static_cast<int> (quality * -19.8f + 20.8f));

    for (int i = 0; i < numValues; ++i)
    {
        // The model runs for held steps too, so its state advances 208 times a frame at any
        // quality.
        const auto s = std::sin (static_cast<double> (i) / numValues * juce::MathConstants<double>::twoPi);
        const auto y = static_cast<float> (model->process (false, s));

        if (i % hold == 0)
            heldValue = y;

        values[(size_t) i] = heldValue;
    }

    const auto w = getWidth();
    beginLines();

    for (int x = 0; x < w; ++x)
    {
        const auto p = static_cast<float> (x) * numValues / static_cast<float> (w);
        const auto i = static_cast<int> (p);
        const auto f = p - static_cast<float> (i);
        // Past the last value the line heads for 0.
        const auto next = i + 1 < numValues ? values[(size_t) i + 1] : 0.0f;
        const auto v = juce::jlimit (-1.0f, 1.0f, (1.0f - f) * values[(size_t) i] + f * next);
        addPoint (x, heightOf (v), 0);
    }
}
