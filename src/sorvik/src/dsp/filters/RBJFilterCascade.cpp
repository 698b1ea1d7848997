/*
 * Spreads one group of settings over a chain of sections and runs them in series. Types up to the
 * notch share the work among `numStages` sections; the later types put it all in section 0.
 * Changed settings reach the sections only through an update call.
 */
#include "RBJFilterCascade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Sorvik
{
RBJFilterCascade::RBJFilterCascade() = default;

void RBJFilterCascade::setSampleRate (float newSampleRate)
{
    sampleRate = newSampleRate;

    for (auto& stage : stages)
        stage.setSampleRate (newSampleRate);

    // The loop above redesigned the sections with the settings of their last update; this brings
    // in the cascade's present ones.
    if (type > (int) RBJType::Notch)
        updateSingleStage();
    else
        updateStages();
}

void RBJFilterCascade::updateStages()
{
    // Out-of-range settings would index past the table or the sections; they are held to the nearest valid one.
    const int n = std::clamp (numStages, 0, maxStages);
    // Order 2 gives row 0, order 8 row 3 and order 16 row 7; an odd order takes the row of the
    // even one below, so 5 gives row 1.
    const int row = std::clamp ((int) (order * 0.5 - 1.0), 0, 7);
    const bool bandShaped = type == (int) RBJType::BandPass || type == (int) RBJType::Notch;
    // One section multiplies q by 1.414, two by 1.189; the test on n avoids dividing by zero.
    const double bandQ = n > 0 ? std::sqrt (std::pow (2.0, 1.0 / n)) * q : q;

    for (int i = 0; i < n; ++i)
    {
        auto& stage = stages[i];
        stage.type = type;
        stage.frequency = frequency;
        stage.gain = gain / n;
        // Decibels add along the chain, so -6 dB over three sections is -2 dB each.
        stage.outputGain = outputGain / n;
        stage.enabled = enabled;

        // The custom Q replaces only the first section's, and takes precedence over the band
        // formula too.
        if (i == 0 && useCustomQ)
            stage.q = customQ;
        else if (bandShaped)
            stage.q = bandQ;
        else
            stage.q = butterworthQTable[row][i];

        stage.updateCoefficients();
    }

    for (int i = n; i < maxStages; ++i)
        clearStage (stages[i]);
}

void RBJFilterCascade::updateSingleStage()
{
    auto& stage = stages[0];
    stage.type = type;
    stage.frequency = frequency;
    stage.q = q;
    stage.gain = gain;
    stage.outputGain = outputGain;
    stage.enabled = enabled;
    stage.updateCoefficients();

    for (int i = 1; i < maxStages; ++i)
        clearStage (stages[i]);

    // Going back to a chain of several sections needs `numStages` set again before `updateStages`.
    numStages = 1;
}

void RBJFilterCascade::process (const double* input, double* output, int numSamples) noexcept
{
    const int n = std::min (numStages, maxStages);

    // On this path the sections do not run, so their state waits unchanged for the next processed
    // block.
    if (! enabled || n <= 0)
    {
        if (input != output && numSamples > 0)
            std::memmove (output, input, sizeof (double) * (size_t) numSamples);

        return;
    }

    stages[0].processBlock (input, output, numSamples);

    for (int i = 1; i < n; ++i)
        stages[i].processBlock (output, output, numSamples);
}

void RBJFilterCascade::clearStage (Stage& stage)
{
    // Pass-through coefficients alone would still add the leftover state to the next two samples.
    stage.state.reset();
    stage.enabled = false;
    stage.updateCoefficients();
}
} // namespace Sorvik
