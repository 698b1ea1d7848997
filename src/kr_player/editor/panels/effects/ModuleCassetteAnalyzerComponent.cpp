/*
 * Draws the wave column by column from the current parameter values. advanceFrame turns them into
 * depths and rates, refreshes the noise table, then adds up for each column a slow and a fast sine
 * and the noise, and hands the height to the base class. The warble state lives in members, so it
 * carries on from one repaint to the next.
 */
#include "ModuleCassetteAnalyzerComponent.h"

#include "models/character/CassetteModulationModel.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int driveIndex = 219;
constexpr int wowIndex = 221;
constexpr int flutterIndex = 222;
constexpr int warbleIndex = 223;
} // namespace

ModuleCassetteAnalyzerComponent::ModuleCassetteAnalyzerComponent (KestruneProfilerAudioProcessor& processorToUse)
    : LiveDisplayComponent (processorToUse, 33)
    , warbleModel (std::make_unique<Sorvik::CassetteModulationModel>())
{
    warbleModel->setSampleRate (48000.0);
    warbleModel->counter = 0;
    warbleModel->holdLength = 2000;
}

// Defined here because the header only forward-declares the model, and unique_ptr needs the
// complete type to delete it.
ModuleCassetteAnalyzerComponent::~ModuleCassetteAnalyzerComponent() = default;

float ModuleCassetteAnalyzerComponent::nextNoiseRow()
{
    // Unsigned overflow wraps, and an odd seed times an odd factor stays odd, so the sequence
    // cannot get stuck at zero.
    noiseSeed *= 663608941u;
    // The top 23 bits become the mantissa of a float from 2 up to 4; less 3 and halved by
    // noiseScale, that gives -0.5 up to 0.5.
    const auto bits = (noiseSeed >> 9) | 0x40000000u;
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return (value - 3.0f) * noiseScale + noiseOffset;
}

void ModuleCassetteAnalyzerComponent::regenerateNoise()
{
    noiseCounter = 0;
    for (auto& row : noiseRows)
        row = nextNoiseRow();

    for (auto& entry : noise)
    {
        const auto next = (noiseCounter + 1) & 0xffff;
        const auto changed = noiseCounter ^ next;

        // Row k is redrawn when bit k of the counter flips, so higher rows change more rarely: the
        // step from 3 to 4 flips bits 0 to 2 and redraws rows 0 to 2.
        for (int k = 0; k < (int) noiseRows.size(); ++k)
            if (((changed >> k) & 1) != 0)
                noiseRows[(size_t) k] = nextNoiseRow();

        noiseCounter = next;
        auto sum = 0.0f;
        for (const auto row : noiseRows)
            sum += row;
        entry = noiseShift + noiseAmount * 2.3f * sum / 10.0f;
    }
}

void ModuleCassetteAnalyzerComponent::advanceFrame()
{
    const auto drive = parameterValue (driveIndex);
    const auto wow = parameterValue (wowIndex);
    const auto flutter = parameterValue (flutterIndex);
    wowDepth = 0.5f * wow;
    wowRate = 0.05f + 5.95f * wow;
    flutterDepth = 0.5f * flutter;
    flutterRate = 10.0f + 10.0f * flutter;
    warbleOn = parameterValue (warbleIndex) != 0.0f;

    if (frameCount > (std::uint64_t) noiseLength)
    {
        frameCount = 0;
    }
    else
    {
        regenerateNoise();
        ++frameCount;
    }

    const auto w = getWidth();
    beginLines();

    for (int j = 0; j < w; ++j)
    {
        const auto angle = static_cast<float> (j) / static_cast<float> (w) * juce::MathConstants<float>::twoPi;
        // Taken with the warble off too, so the model moves on by one value per column whatever
        // the switch says.
        const auto g = static_cast<float> (warbleModel->nextValue());
        float x = 0.0f;

        if (warbleOn)
        {
            warbleSmoothed = 0.0f;
            warbleWasOn = true;
            x = g;
        }
        else if (warbleWasOn)
        {
            // Fades the warble out instead of cutting it: the smoothed value shrinks by about 0.05
            // percent a column, leaving some 90 percent after 208 columns.
            x = warbleDecay * warbleSmoothed;
            std::fill (warbleModel->smoother.stages.begin(), warbleModel->smoother.stages.end(), 0.0);
        }

        warbleSmoothed = (1.0f - warbleSmoothing) * warbleSmoothed + warbleSmoothing * x;

        // Rates are cycles across the width. Warble bends the wow rate alone, so it does not show
        // while wow is 0.
        auto v = std::sin ((5.0f * warbleSmoothed + wowRate) * angle) * wowDepth
                 + std::sin (flutterRate * angle) * flutterDepth;
        // Wider than the buffer, columns share its entries instead of reading past its end.
        const auto entry = w > noiseLength ? j * noiseLength / w : j;
        v = juce::jlimit (-1.0f, 1.0f, noise[(size_t) entry] * 0.15f * drive + v * (9.0f * drive + 1.0f));
        // Column 0's value is not drawn: both lines start at mid height.
        addPoint (j, heightOf (v), 1);
    }
}
