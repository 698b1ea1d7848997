/*
 * Checks the test signal that is played and the alignment of its recording. buildStaticCurveData
 * lays out a reference of silence, a marker click, level steps and a dynamic section; setRecording
 * then finds the delay, cuts out both sections and measures each step, and on failure leaves no
 * measured levels. makeRecording imitates a recording by shifting and scaling the reference and
 * adding noise. Expected delays build on filterDelay, which measures the constant shift of the
 * filters, so the tests need no exact filter model.
 */
#include "capture/TracingDataset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <random>

using namespace Sorvik;

namespace
{
// Seven levels lie 5 dB apart, each 0.25 s or 4000 samples long. At 16 kHz a 960 Hz period is
// 16.67 samples, so periods do not line up with samples.
StaticCurveSettings smallSettings (float sampleRate = 16000.0f)
{
    StaticCurveSettings s;
    s.sampleRate = sampleRate;
    s.numPoints = 7;
    s.scalingConstantMinDb = -30.0f;
    s.scalingConstantMaxDb = 0.0f;
    s.minTimePerLevel = 0.25f;
    s.freqToTest = 960.0f;
    return s;
}

// The reference signal as a recording: placed at an offset (negative cuts its start), scaled, with noise.
std::vector<float> makeRecording (const TracingDataset& data, int offset, float gain, float noiseLevel,
                                  std::size_t tail)
{
    const auto& ref = data.referenceSignal;
    // The sum is signed because the offset may be negative; it must not cut more than the whole
    // reference, or the length would wrap.
    const auto length = static_cast<std::size_t> (static_cast<long> (ref.size()) + offset) + tail;
    std::vector<float> recording (length, 0.0f);
    for (std::size_t i = 0; i < ref.size(); ++i)
    {
        const long at = static_cast<long> (i) + offset;
        if (at >= 0 && at < static_cast<long> (length))
            recording[static_cast<std::size_t> (at)] = gain * ref[i];
    }
    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, noiseLevel);
    for (auto& sample : recording)
        sample += noise (rng);
    return recording;
}

// The recording is band-passed before it is correlated with the plain reference, so the delay found includes the
// filters' group delay: the delay of the reference itself, recorded with no latency.
int filterDelay (const StaticCurveSettings& settings)
{
    auto data = buildStaticCurveData (settings);
    const auto recording = makeRecording (data, 0, 1.0f, 0.0f, 20000);
    data.setRecording (recording.data(), recording.size());
    return data.delay;
}
} // namespace

TEST (TracingDataset, DefaultProfileSettings)
{
    const auto defaults = StaticCurveSettings::defaults (48000.0f);
    EXPECT_EQ (defaults.numPoints, 31);
    EXPECT_EQ (defaults.scalingConstantMinDb, -60.0f);
    EXPECT_EQ (defaults.scalingConstantMaxDb, 0.0f);
    EXPECT_EQ (defaults.minTimePerLevel, 0.5f);
    EXPECT_EQ (defaults.freqToTest, 960.0f);

    // A profile's own values win; a missing or mistyped key keeps the default.
    const auto fromProfile = StaticCurveSettings::fromProfile (
        nlohmann::json { { "num_points", 5 }, { "freq_to_test", "loud" }, { "min_time_per_level", 1.5 } }, 44100.0f);
    EXPECT_EQ (fromProfile.numPoints, 5);
    EXPECT_EQ (fromProfile.freqToTest, 960.0f);
    EXPECT_EQ (fromProfile.minTimePerLevel, 1.5f);
    EXPECT_EQ (fromProfile.sampleRate, 44100.0f);
}

TEST (TracingDataset, SignalLengthsAndPositions)
{
    // At 0.5 s per level both rates hold 480 whole periods of 960 Hz a step, and the dynamic
    // signal is 8 s plus its leading sample.
    struct Case
    {
        float sampleRate;
        std::size_t stepSamples, dynamicSamples;
    };
    for (const auto& test : { Case { 48000.0f, 24000, 384001 }, Case { 44100.0f, 22050, 352801 } })
    {
        const auto data = buildStaticCurveData (StaticCurveSettings::defaults (test.sampleRate));
        const auto s = static_cast<std::size_t> (test.sampleRate);
        EXPECT_EQ (data.staticTestSignal.size(), 31 * test.stepSamples) << test.sampleRate;
        EXPECT_EQ (data.dynamicTestSignal.size(), test.dynamicSamples) << test.sampleRate;
        // Outside the two sections there are 14 s and one sample: 6 s + 1 before the steps, 5 s
        // between the sections and 3 s after the dynamic one.
        EXPECT_EQ (data.referenceSignal.size(), 14 * s + 1 + data.staticTestSignal.size() + test.dynamicSamples);
        EXPECT_EQ (data.staticStart, static_cast<std::int32_t> (6 * s + 1));
        EXPECT_EQ (data.dynamicStart, static_cast<std::int32_t> (11 * s + 1 + data.staticTestSignal.size()));

        // The marker click, and the two sections where the positions say.
        EXPECT_FLOAT_EQ (data.referenceSignal[3 * s], 0.8f);
        EXPECT_EQ (data.referenceSignal[static_cast<std::size_t> (data.staticStart) + test.stepSamples / 4 * 0 + 7],
                   data.staticTestSignal[7]);
        EXPECT_EQ (data.referenceSignal[static_cast<std::size_t> (data.dynamicStart) + 1000],
                   data.dynamicTestSignal[1000]);
    }
}

TEST (TracingDataset, StaticStepsAndDynamicSegments)
{
    const auto data = buildStaticCurveData (StaticCurveSettings::defaults (48000.0f));
    const std::size_t step = 24000;
    const auto levels = staticStepLevels (data.settings);
    ASSERT_EQ (levels.size(), 31u);
    EXPECT_EQ (levels[0], -60.0f);
    EXPECT_EQ (levels[15], -30.0f);
    EXPECT_EQ (levels[30], 0.0f);

    for (std::size_t k = 0; k < 31; ++k)
    {
        // Every step starts at phase 0 and peaks a quarter period (12.5 samples at 960 Hz) in.
        float peak = 0.0f;
        for (std::size_t i = k * step; i < (k + 1) * step; ++i)
            peak = std::max (peak, std::fabs (data.staticTestSignal[i]));
        // The true peak falls between samples 12 and 13; the samples beside it reach cos(π/50) =
        // 0.998, or -0.017 dB, which the tolerance of 0.02 covers.
        EXPECT_NEAR (20.0f * std::log10 (peak), levels[k], 0.02f) << k;
        EXPECT_NEAR (data.staticTestSignal[k * step], 0.0f, 1e-6f) << k;
    }

    // The dynamic signal starts at 0 and holds each segment's level.
    EXPECT_EQ (data.dynamicTestSignal[0], 0.0f);
    const float segmentLevels[] = { -0.5f, -12.0f, -0.5f, -36.0f, -6.0f, -9.0f, -0.5f, -14.0f };
    std::size_t start = 1;
    for (int segment = 0; segment < 8; ++segment)
    {
        // Even segments last 0.5 s and odd ones 1.5 s: 4 × 24000 + 4 × 72000 = 384000 samples
        // after the leading zero.
        const std::size_t length = segment % 2 == 0 ? 24000 : 72000;
        float peak = 0.0f;
        for (std::size_t i = start; i < start + length; ++i)
            peak = std::max (peak, std::fabs (data.dynamicTestSignal[i]));
        EXPECT_NEAR (20.0f * std::log10 (peak), segmentLevels[segment], 0.02f) << segment;
        start += length;
    }

    // Evaluation points: a quarter period plus one sample into every period (50 samples at 960 Hz).
    ASSERT_EQ (data.evaluationIndices.size(), 7680u);
    // 12.5 + 1 = 13.5 is truncated to index 13, and 384000 / 50 = 7680 periods give as many
    // points.
    EXPECT_EQ (data.evaluationIndices[0], 13u);
    EXPECT_EQ (data.evaluationIndices[1], 63u);
    EXPECT_EQ (data.evaluationIndices.back(), 13u + 50u * 7679u);
    ASSERT_EQ (data.evaluationPositions.size(), 7680u);
    // The position keeps the fraction dropped from the index and is divided by the signal's
    // length.
    EXPECT_FLOAT_EQ (data.evaluationPositions[0], 13.5f / 384001.0f);
}

TEST (TracingDataset, DegenerateSettings)
{
    auto single = smallSettings();
    single.numPoints = 1;
    const auto one = buildStaticCurveData (single);
    ASSERT_EQ (staticStepLevels (single).size(), 1u);
    // A single point takes the lower end of the range; there is no spacing to divide by.
    EXPECT_EQ (staticStepLevels (single)[0], -30.0f);
    EXPECT_EQ (one.staticTestSignal.size(), 4000u);

    // Less than half a period per level rounds to no period at all: the static section is empty.
    auto empty = smallSettings();
    // 0.0004 s × 960 Hz = 0.384 periods, which rounds to 0. The 5 s pause between the sections
    // remains.
    empty.minTimePerLevel = 0.0004f;
    const auto none = buildStaticCurveData (empty);
    EXPECT_EQ (none.staticTestSignal.size(), 0u);
    EXPECT_EQ (none.dynamicStart - none.staticStart, 5 * 16000);
}

//==============================================================================
TEST (TracingAlignment, TheFiltersGroupDelayIsPartOfTheDelay)
{
    // Two Q = 10 band-passes delay the envelope by about 2 × 2Q / ω0 at the test frequency.
    const auto settings = smallSettings();
    // 40 / (2π × 960) s at 16 kHz is about 106 samples, and the 10 % tolerance allows about 11
    // either way.
    const double analytic = 2.0 * 2.0 * 10.0 / (2.0 * M_PI * settings.freqToTest) * settings.sampleRate;
    EXPECT_NEAR (filterDelay (settings), analytic, 0.1 * analytic);
}

TEST (TracingAlignment, FindsTheDelayAndMeasuresTheSteps)
{
    const int filtersDelay = filterDelay (smallSettings());
    struct Case
    {
        int offset;
        float gain;
    };
    // Late, cut at the start (the recording begins inside the first silence), and with the level halved.
    for (const auto& test : { Case { 12345, 1.0f }, Case { -16000, 1.0f }, Case { 777, 0.5f } })
    {
        auto data = buildStaticCurveData (smallSettings());
        double progress = -1.0;
        data.progress = &progress;
        const auto recording = makeRecording (data, test.offset, test.gain, 1e-4f, 20000);

        ASSERT_TRUE (data.setRecording (recording.data(), recording.size())) << test.offset;
        EXPECT_EQ (data.delay, test.offset + filtersDelay);
        EXPECT_EQ (progress, 1.0);
        // The test signal's loudest step is a full-scale sine: recorded at unity it counts as clipping.
        EXPECT_EQ (data.clipped, test.gain == 1.0f);
        // Headroom is the peak's distance below full scale: 0 dB at unity and 6.02 dB at half
        // level.
        EXPECT_NEAR (data.headroomDb, -20.0 * std::log10 (test.gain), 0.05);
        EXPECT_EQ (data.recordedStatic.size(), data.staticTestSignal.size());
        EXPECT_EQ (data.recordedDynamic.size(), data.dynamicTestSignal.size());
        EXPECT_EQ (data.recordedEnvelope.size(), data.evaluationIndices.size());

        // The band-pass is unity at the test frequency: each step measures its own level plus the gain.
        const auto expected = staticStepLevels (data.settings);
        ASSERT_EQ (data.measuredLevels.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k)
        {
            EXPECT_EQ (data.inputLevels[k], expected[k]);
            EXPECT_NEAR (data.measuredLevels[k], expected[k] + 20.0f * std::log10 (test.gain), 0.1f) << k;
        }
    }
}

TEST (TracingAlignment, SectionsMustLieInsideTheRecording)
{
    const int filtersDelay = filterDelay (smallSettings());
    struct Case
    {
        const char* what;
        int offset;
        long keepAfterDynamic; // samples kept after the dynamic section's end
        bool ok;
    };
    // The second case shows a strict limit: the index one past the section must itself lie inside
    // the recording. In the last case the steps begin at 96001 - 96202 = -201, and the filters'
    // delay of about 106 still leaves them before sample 0.
    const Case cases[] = {
        { "ends one sample after the dynamic section", 0, 1, true },
        { "ends with the dynamic section", 0, 0, false },
        { "starts after the static section began", -(6 * 16000 + 2) - 200, 1, false },
    };
    for (const auto& test : cases)
    {
        auto data = buildStaticCurveData (smallSettings());
        double progress = -1.0;
        data.progress = &progress;
        auto recording = makeRecording (data, test.offset, 1.0f, 0.0f, 0);
        // One past the dynamic section as alignment will find it, hence the offset and the
        // filters' delay on top of its place in the reference.
        const auto dynamicEnd =
            static_cast<long> (data.dynamicStart + static_cast<std::int32_t> (data.dynamicTestSignal.size()))
            + test.offset + filtersDelay;
        recording.resize (static_cast<std::size_t> (dynamicEnd + test.keepAfterDynamic));

        EXPECT_EQ (data.setRecording (recording.data(), recording.size()), test.ok) << test.what;
        EXPECT_EQ (progress == 1.0, test.ok) << test.what;
        if (test.ok && test.offset == 0)
        {
            EXPECT_EQ (data.recordedStatic[0],
                       data.recording[static_cast<std::size_t> (data.staticStart + filtersDelay)]);
        }
        // A refusal must leave nothing that could be mistaken for a measurement.
        if (! test.ok)
        {
            EXPECT_EQ (data.measuredLevels.size(), 0u) << test.what;
        }
    }
}

TEST (TracingAlignment, SilenceFailsWithInfiniteHeadroom)
{
    auto data = buildStaticCurveData (smallSettings());
    const std::vector<float> silent (data.referenceSignal.size() + 1000, 0.0f);
    EXPECT_FALSE (data.setRecording (silent.data(), silent.size()));
    // A peak of 0 gives -20 × log10(0), which is positive infinity.
    EXPECT_TRUE (std::isinf (data.headroomDb) && data.headroomDb > 0.0);
    // With nothing to correlate no lag stands out, and the delay is the lowest one, where the
    // signals overlap by one sample.
    EXPECT_EQ (data.delay, 1 - static_cast<std::int32_t> (data.referenceSignal.size()));
}

TEST (TracingAlignment, ClippingRule)
{
    struct Case
    {
        float a, b;
        bool clipped;
    };
    // Two neighbouring samples of the same sign have to reach a limit above 0.96 and no higher
    // than 0.97; a swing from 0.97 to -0.97 does not count.
    const Case cases[] = {
        { 0.96f, 0.96f, false },
        { 0.97f, 0.99f, true },
        { -0.97f, -0.98f, true },
        { 0.97f, -0.97f, false },
    };
    for (const auto& test : cases)
    {
        auto data = buildStaticCurveData (smallSettings());
        std::vector<float> recording (data.referenceSignal.size() + 100, 0.0f);
        recording[50] = test.a;
        recording[51] = test.b;
        // The return value is left unread: two lone samples hold no test signal, and the flag has
        // to be right either way.
        data.setRecording (recording.data(), recording.size());
        EXPECT_EQ (data.clipped, test.clipped) << test.a << ", " << test.b;
    }
}
