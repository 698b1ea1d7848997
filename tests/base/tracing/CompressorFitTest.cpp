/*
 * Runs known compressor settings through the compressor model and checks that the fits find them
 * again in the resulting recording. recordGear makes the recording and lets the dataset align it.
 * fitStaticCurve then writes threshold, ratio, knee and gain into the manager, and
 * fitDynamicResponse is handed that same manager, so the static fit has to run first. Two smaller
 * tests cover the arithmetic around the fits: turning solver values into curve values, and
 * choosing between two dynamic runs.
 */
#include "tracing/CompressorFit.h"
#include "capture/CompressorModelRunner.h"
#include "capture/TracingDataset.h"
#include "tracing/TracingManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Sorvik;

namespace
{
capture::FloatArray arrayOf (std::initializer_list<float> values)
{
    capture::FloatArray a = capture::FloatArray::from_shape ({ values.size() });
    std::copy (values.begin(), values.end(), a.begin());
    return a;
}

struct Gear
{
    const char* name;
    float threshold, ratio, knee, outGain, attack, release;
};

// Hard and soft knee, fast and slow.
const Gear gears[] = {
    { "hard knee, fast", -24.0f, 4.0f, 0.0f, 3.0f, 1.0f, 40.0f },
    { "soft knee, fast", -18.0f, 3.0f, 10.0f, -2.0f, 2.0f, 60.0f },
    { "soft knee, slow", -30.0f, 6.0f, 6.0f, 6.0f, 25.0f, 400.0f },
};

CompressorFitParameters parametersOf (const Gear& g)
{
    CompressorFitParameters p;
    p.threshold = g.threshold;
    p.ratio = g.ratio;
    p.knee = g.knee;
    p.outGain = g.outGain;
    // A gear has one attack and one release time, so both members of each pair start from the same
    // value.
    p.attackFb = p.attackFf = g.attack;
    p.releaseFb = p.releaseFf = g.release;
    p.tau = 20.0f;
    p.slopeScale = 1.0f;
    return p;
}

/** The test signal's reference section through the compressor model, delayed, then aligned by the dataset. */
TracingDataset recordGear (const Gear& gear, float sampleRate)
{
    auto data = buildStaticCurveData (StaticCurveSettings::defaults (sampleRate));
    const std::vector<float> reference (data.referenceSignal.begin(), data.referenceSignal.end());
    auto record = std::make_unique<CompressorModelCoefficients> (
        CompressorModelCoefficients::fromParameters (parametersOf (gear), sampleRate, gear.outGain));
    std::vector<float> processed, gain;
    runCompressorModel (record, reference, processed, gain);

    // 1234 zeros in front stand for the latency of a real recording; the alignment in setRecording
    // has to find and remove them.
    std::vector<float> recording (1234, 0.0f);
    recording.insert (recording.end(), processed.begin(), processed.end());
    // One second of zeros at the end keeps material available after the alignment has skipped the
    // delay.
    recording.resize (recording.size() + static_cast<std::size_t> (sampleRate), 0.0f);
    EXPECT_TRUE (data.setRecording (recording.data(), recording.size()));
    return data;
}
} // namespace

TEST (CompressorFit, StaticSolutionConversion)
{
    const struct
    {
        // Solver values in the order threshold, ratio parameter, knee as a share of the
        // threshold's magnitude, gain. The ratio is 1 / (1 - 2r): in the first row 1 / (1 - 0.75)
        // = 4, and the knee is 20 × 0.5 = 10. At r = 0.5 the divisor would be zero, so the last
        // two rows expect r moved slightly away from 0.5, down in one and up in the other.
        capture::FloatArray x;
        float threshold, ratio, knee, outGain;
    } cases[] = {
        { arrayOf ({ -20.0f, 0.375f, 0.5f, 3.0f }), -20.0f, 4.0f, 10.0f, 3.0f },
        { arrayOf ({ 0.0f, 0.25f, 0.7f, -1.0f }), 0.0f, 2.0f, 0.0f, -1.0f },  // threshold 0: knee 0
        { arrayOf ({ -10.0f, 0.0f, 0.1f, 0.0f }), -10.0f, 1.0f, 1.0f, 0.0f }, // ratio parameter 0: ratio 1
        { arrayOf ({ -10.0f, 0.5f, 0.1f, 0.0f }), -10.0f, 1.0f / (1.0f - (0.49999991f + 0.49999991f)), 1.0f, 0.0f },
        { arrayOf ({ -10.0f, 0.50000006f, 0.1f, 0.0f }), -10.0f, 1.0f / (1.0f - (0.50000012f + 0.50000012f)), 1.0f,
          0.0f },
    };
    for (const auto& c : cases)
    {
        const auto v = staticCurveValuesFromSolution (c.x);
        // Threshold and gain pass through unchanged and are compared exactly; ratio and knee are
        // computed, so they may differ by rounding.
        EXPECT_EQ (v.threshold, c.threshold);
        EXPECT_FLOAT_EQ (v.ratio, c.ratio);
        EXPECT_FLOAT_EQ (v.knee, c.knee);
        EXPECT_EQ (v.outGain, c.outGain);
    }
    // The nudged poles: about 5.6 million and about -4.2 million, never infinite.
    EXPECT_NEAR (staticCurveValuesFromSolution (cases[3].x).ratio, 5.6e6f, 0.1e6f);
    EXPECT_NEAR (staticCurveValuesFromSolution (cases[4].x).ratio, -4.2e6f, 0.1e6f);
}

TEST (CompressorFit, TheRunWithoutSmoothingWinsATie)
{
    // The shorter solution has no smoothing value. The result puts 0 in its place at index 4,
    // moves the last value to index 5 and appends the sample rate, so both solutions end in the
    // same seven-value layout.
    const auto five = arrayOf ({ 1.0f, 2.0f, 3.0f, 4.0f, 1.5f });
    const auto six = arrayOf ({ 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 1.2f });
    EXPECT_EQ (chooseDynamicRun (five, 2.0f, six, 2.0f, 48000.0f),
               (DynamicFitResult { 1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 1.5f, 48000.0f }));
    // The longer solution wins only with a strictly smaller error, here 1 against 2.
    EXPECT_EQ (chooseDynamicRun (five, 2.0f, six, 1.0f, 44100.0f),
               (DynamicFitResult { 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 1.2f, 44100.0f }));
    // An infinite error loses to a finite one; the 9 at index 4 shows that the longer solution was
    // taken.
    EXPECT_EQ (chooseDynamicRun (five, std::numeric_limits<float>::infinity(), six, 1.0f, 1.0f)[4], 9.0f);
}

TEST (CompressorFit, TheStaticFitRecoversTheCurve)
{
    // The measurement reads peaks while the model detects mean square: a sine's peak sits 3.0103 dB above its mean
    // square, so the fitted threshold is the gear's plus 3.0103 dB, with the same ratio, knee width and gain.
    for (const float rate : { 44100.0f, 48000.0f })
        for (const auto& gear : gears)
        {
            SCOPED_TRACE (std::string (gear.name) + " at " + std::to_string (rate));
            const auto data = recordGear (gear, rate);
            TracingManager manager;
            // A fixed seed makes the random search repeatable, so the tolerances below do not pass
            // or fail by chance.
            manager.mOptions.fitSeed = 7;
            fitStaticCurve (manager, data);
            const auto& p = manager.mParameters;
            // For the first gear the expected threshold is -24 + 3.0103 = -20.99 dB.
            EXPECT_NEAR (p.threshold, gear.threshold + 3.0103f, 0.5f);
            // The tolerance grows with the ratio: 0.4 for a ratio of 4, 0.6 for a ratio of 6.
            EXPECT_NEAR (p.ratio, gear.ratio, 0.1f * gear.ratio);
            // The steps lie 2 dB apart: a knee narrower than that puts no step inside it and fits anywhere up to it.
            EXPECT_NEAR (p.knee, gear.knee, 2.5f);
            EXPECT_NEAR (p.outGain, gear.outGain, 0.3f);
        }
}

TEST (CompressorFit, TheDynamicFitReproducesTheRecordedSection)
{
    // Few generations keep the test short; the model must still come much closer than the start values do.
    const std::pair<const Gear*, float> cases[] = { { &gears[0], 44100.0f },
                                                    { &gears[1], 48000.0f },
                                                    { &gears[2], 48000.0f } };
    for (const auto& [g, rate] : cases)
    {
        const auto& gear = *g;
        SCOPED_TRACE (std::string (gear.name) + " at " + std::to_string (rate));
        const auto data = recordGear (gear, rate);
        TracingManager manager;
        manager.mOptions.fitSeed = 11;
        manager.mOptions.dynamicGenerations = 20;
        fitStaticCurve (manager, data);

        std::atomic<double> progress { 0.0 };
        const auto fitted = fitDynamicResponse (data.dynamicTestSignal, data.recordedDynamic, data.evaluationIndices,
                                                manager, progress, rate);
        EXPECT_EQ (fitted[6], rate);

        // The recording's energy, summed over the same indices the objective is given. Dividing by
        // it turns the error into a share of the signal, so one limit serves quiet and loud gears
        // alike.
        float energy = 0.0f;
        for (const auto i : data.evaluationIndices)
            energy += data.recordedDynamic[i] * data.recordedDynamic[i];
        // Holds addresses only: the dataset, the manager and the rate must outlive both calls of
        // the objective.
        const DynamicFitData d { &data.dynamicTestSignal, &data.recordedDynamic, &manager, &rate,
                                 &data.evaluationIndices };
        // A plain starting point in the layout of the fitted result, with 0 at index 4 and the
        // rate last, so both are scored by the same function on the same data.
        const float start = dynamicResponseObjective ({ 10.0f, 50.0f, 10.0f, 50.0f, 0.0f, 1.0f, rate }, d);
        const float error = dynamicResponseObjective (fitted, d);
        std::cout << gear.name << ": relative error " << error / energy << ", at the start " << start / energy << "\n";
        EXPECT_LT (error, start);
        EXPECT_LT (error / energy, 0.01f);
    }
}
