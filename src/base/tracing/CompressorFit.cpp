/*
 * Fits a compressor model to captured measurements by differential evolution, in two stages. The
 * static stage searches four values and writes them into the manager's parameters. The dynamic
 * stage then scores each candidate by running the model with those static values over the test
 * signal, so the static stage has to come first and its values must not change while the dynamic
 * runs work. The dynamic values come back as an array, and setDynamicValues puts them into a
 * parameter set, both for candidates and for a caller.
 */
#include "CompressorFit.h"

#include "TracingManager.h"
#include "capture/DifferentialEvolution.h"
#include "capture/StaticCurveObjective.h"
#include "capture/TracingDataset.h"

#include <xtensor/xio.hpp>

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>

namespace Sorvik
{
namespace
{
capture::FloatArray arrayOf (std::initializer_list<float> values)
{
    capture::FloatArray a = capture::FloatArray::from_shape ({ values.size() });
    std::copy (values.begin(), values.end(), a.begin());
    return a;
}

DifferentialEvolutionSettings staticSettings (const TracingManager& manager, std::uint64_t run)
{
    DifferentialEvolutionSettings s;
    // The order is the one staticCurveValuesFromSolution reads: threshold, ratio parameter, knee
    // factor, output gain.
    s.lowerBounds = arrayOf ({ -40.0f, 0.0f, 0.005f, -18.0f });
    s.upperBounds = arrayOf ({ 0.0f, 1.0f, 1.0f, 18.0f });
    s.generations = manager.mOptions.staticGenerations;
    s.cancel = &manager.mCancelRequested;
    // Each run gets its own seed, yet the whole fit can be repeated: a fitSeed of 7 gives the ten
    // runs seeds 7 to 16.
    if (manager.mOptions.fitSeed.has_value())
        s.seed = *manager.mOptions.fitSeed + run;
    return s;
}

DifferentialEvolutionSettings dynamicSettings (TracingManager& manager, std::atomic<double>& progress, bool withTau)
{
    DifferentialEvolutionSettings s;
    // With tau the vector has six values, tau at index 4 and the slope scale at 5; without it the
    // slope scale moves up to index 4. The two objectives below rely on these positions, and both
    // bounds need the same length.
    s.lowerBounds = withTau ? arrayOf ({ 0.005f, 0.01f, 0.005f, 0.01f, 0.0001f, 1.0f })
                            : arrayOf ({ 0.005f, 0.01f, 0.005f, 0.01f, 1.0f });
    s.upperBounds = withTau ? arrayOf ({ 100000.0f, 100000.0f, 100000.0f, 100000.0f, 1000.0f, 1.9f })
                            : arrayOf ({ 100000.0f, 100000.0f, 100000.0f, 100000.0f, 1.9f });
    s.populationSize = 75;
    s.generations = manager.mOptions.dynamicGenerations;
    s.checkFrequency = 20;
    s.tolerance = 0.001;
    s.printLevel = 1;
    s.parallel = true;
    s.progress = &progress;
    s.cancel = &manager.mCancelRequested;
    // The offsets 100 and 101 keep these seeds apart from those of the static runs, which add 0 to
    // 9.
    if (manager.mOptions.fitSeed.has_value())
        s.seed = *manager.mOptions.fitSeed + (withTau ? 101 : 100);
    return s;
}

float fiveValueObjective (const capture::FloatArray& x, capture::FloatArray*, void* data)
{
    const auto& d = *static_cast<const DynamicFitData*> (data);
    // Tau is held at 0 and the fifth searched value goes to the slope scale's place, so both
    // searches share one objective.
    return dynamicResponseObjective ({ x[0], x[1], x[2], x[3], 0.0f, x[4], *d.sampleRate }, d);
}

float sixValueObjective (const capture::FloatArray& x, capture::FloatArray*, void* data)
{
    const auto& d = *static_cast<const DynamicFitData*> (data);
    return dynamicResponseObjective ({ x[0], x[1], x[2], x[3], x[4], x[5], *d.sampleRate }, d);
}

DifferentialEvolutionResult timedRun (float (*objective) (const capture::FloatArray&, capture::FloatArray*, void*),
                                      DynamicFitData& data, const DifferentialEvolutionSettings& settings)
{
    const auto start = std::chrono::steady_clock::now();
    auto result = minimiseByDifferentialEvolution (objective, &data, settings);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    std::cout << "optim::de took: " << took << "ms\n"
              << "de: solution to optimi:\n"
              << result.solution << "\n"
              << "de: final obj fn: " << result.value << "\n";
    return result;
}
} // namespace

StaticCurveValues staticCurveValuesFromSolution (const capture::FloatArray& x)
{
    float c = x[1];
    // The ratio 1 / (1 - 2c) has its pole at c = 0.5. A value of exactly 0.5 is caught here and
    // goes to the lower side, where the ratio is finite at about 5.6 million; the second test then
    // no longer applies.
    if (0.49999991f < c && c <= 0.5f)
        c = 0.49999991f;
    if (0.5f <= c && c < 0.50000012f)
        c = 0.50000012f;
    // A parameter of 0.375 gives a ratio of 4, and one of 0.75 gives -2. The knee scales with the
    // threshold's distance from 0 dB: factor 0.1 at -20 dB gives 2.
    return { x[0], 1.0f / (1.0f - (c + c)), x[2] * (-x[0]), x[3] };
}

void fitStaticCurve (TracingManager& manager, const TracingDataset& dataset)
{
    StaticCurveFitData data { &dataset.inputLevels, &dataset.measuredLevels };
    float best = std::numeric_limits<float>::infinity();
    // Stands when a cancel comes before the first run, and is then written to the parameters like
    // any result: threshold -10, ratio 4, knee 1, gain 0.
    capture::FloatArray bestVector = arrayOf ({ -10.0f, 0.375f, 0.1f, 0.0f });

    for (std::uint64_t run = 0; run < 10 && ! manager.mCancelRequested.load (std::memory_order_relaxed); ++run)
    {
        const auto result =
            minimiseByDifferentialEvolution (staticCurveObjective, &data, staticSettings (manager, run));
        if (result.value < best)
        {
            best = result.value;
            bestVector = result.solution;
        }
    }
    std::cout << "de: solution to optimi:\n" << bestVector << "\n";

    const auto values = staticCurveValuesFromSolution (bestVector);
    manager.mParameters.threshold = values.threshold;
    manager.mParameters.ratio = values.ratio;
    manager.mParameters.knee = values.knee;
    manager.mParameters.outGain = values.outGain;
}

void setDynamicValues (CompressorFitParameters& parameters, const DynamicFitResult& values)
{
    parameters.attackFb = values[0];
    parameters.releaseFb = values[1];
    parameters.attackFf = values[2];
    parameters.releaseFf = values[3];
    parameters.tau = values[4];
    parameters.slopeScale = values[5];
    parameters.fitSampleRate = values[6];
}

DynamicFitResult chooseDynamicRun (const capture::FloatArray& five, float fiveScore, const capture::FloatArray& six,
                                   float sixScore, float sampleRate)
{
    if (fiveScore <= sixScore)
        return { five[0], five[1], five[2], five[3], 0.0f, five[4], sampleRate };
    return { six[0], six[1], six[2], six[3], six[4], six[5], sampleRate };
}

DynamicFitResult fitDynamicResponse (const capture::FloatArray& testSignal, const capture::FloatArray& recordedSection,
                                     const std::vector<std::uint64_t>& evaluationIndices, TracingManager& manager,
                                     std::atomic<double>& progress, float sampleRate)
{
    // Holds only pointers, some to this call's own arguments; that works because both runs finish
    // before the method returns.
    DynamicFitData data { &testSignal, &recordedSection, &manager, &sampleRate, &evaluationIndices };
    const auto first = timedRun (fiveValueObjective, data, dynamicSettings (manager, progress, false));
    const auto second = timedRun (sixValueObjective, data, dynamicSettings (manager, progress, true));
    return chooseDynamicRun (first.solution, first.value, second.solution, second.value, sampleRate);
}

float dynamicResponseObjective (const DynamicFitResult& p, const DynamicFitData& data)
{
    const auto& fitted = data.manager->mParameters;
    // Candidates may be scored at the same time, so each changes its own copy and leaves the
    // manager's parameters alone.
    CompressorFitParameters candidate = fitted;
    setDynamicValues (candidate, p);
    auto coefficients = CompressorModelCoefficients::fromParameters (candidate, p[6], fitted.outGain);

    const auto& input = *data.testSignal;
    const std::size_t n = input.size();
    capture::FloatArray output = capture::FloatArray::from_shape ({ n });
    std::vector<float> scratch (16384);
    for (std::size_t offset = 0; offset < n; offset += 16384)
    {
        // The last block may be shorter: 40000 samples go through as 16384, 16384 and 7232. The
        // scratch buffer holds one full block, so the two sizes must change together.
        const std::size_t count = std::min<std::size_t> (16384, n - offset);
        processCompressorBlock (coefficients, input.data() + offset, output.data() + offset, scratch.data(), count);
    }

    // Two band-passes of Q 10 around 960 Hz, as the recorded section has been filtered.
    bandPassTwice (output, 960.0f, p[6]);

    const auto& recorded = *data.recordedSection;
    float e = 0.0f;
    for (const auto i : *data.evaluationIndices)
    {
        // An index beyond either signal makes the candidate's error infinite instead of reading
        // past the end.
        if (i >= n || i >= recorded.size())
            return std::numeric_limits<float>::infinity();
        // Comparing magnitudes ignores polarity: an output of -0.5 against a recorded 0.5 adds
        // nothing, while 0.6 against -0.5 adds 0.01.
        const float difference = std::abs (output[i]) - std::abs (recorded[i]);
        e += difference * difference;
    }
    return e;
}
} // namespace Sorvik
