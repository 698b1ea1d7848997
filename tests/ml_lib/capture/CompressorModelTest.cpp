/*
 * Checks the compressor model stage by stage: squared input is smoothed, turned into a dB level,
 * mapped through a static curve with a knee to a target gain, and followed by a rate-limited gain
 * smoother. Hand-worked values pin single stages, while referenceModel supplies the expected
 * output for a long signal. Both smoother states live in the coefficient record and advance with
 * each call, so runs that are compared start from separate copies of a fresh record, and
 * consecutive calls on one record must join without a seam.
 */
#include "capture/CompressorModel.h"
#include "capture/CompressorModelRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Sorvik;

namespace
{
// Attack and release times, in milliseconds, each set both their feedback and feed-forward parts,
// so one number describes each direction.
CompressorFitParameters makeParameters (float threshold, float ratio, float knee, float attack, float release,
                                        float tau)
{
    CompressorFitParameters p;
    p.threshold = threshold;
    p.ratio = ratio;
    p.knee = knee;
    p.attackFb = p.attackFf = attack;
    p.releaseFb = p.releaseFf = release;
    p.tau = tau;
    p.slopeScale = 1.0f;
    return p;
}

// A signal with level jumps and silence, so every stage of the model moves.
std::vector<float> makeProgramme (std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // Stretches of 3000 samples cycle through loud, soft and silent: 0 to 2999 at 0.9, 3000 to
        // 5999 at 0.05, 6000 to 8999 at 0.
        const float level = (i / 3000) % 3 == 0 ? 0.9f : ((i / 3000) % 3 == 1 ? 0.05f : 0.0f);
        x[i] = level * (0.7f * std::sin (0.05f * static_cast<float> (i)) + 0.3f * noise (rng));
    }
    return x;
}

// The model's arithmetic written plainly, one sample at a time, as the reference for the vectorised block.
void referenceModel (CompressorModelCoefficients& c, const std::vector<float>& in, std::vector<float>& out,
                     std::vector<float>& gain)
{
    const float q = c.slope * c.slopeScale;
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        c.detectorState = c.detectorState * (1.0f - c.detectorCoeff) + (c.detectorCoeff * in[i]) * in[i];
        // 3.0103 × log2 equals 10 × log10, and the floor of 1e-10 holds silence at -100 dB instead
        // of minus infinity.
        const float level = 3.0103f * std::log2 (c.detectorState > 1e-10f ? c.detectorState : 1e-10f);
        const float e = (c.thresholdDb - level) * q;
        float target = e > 0.0f ? 0.0f : e;
        // The soft knee applies strictly inside its width, and a width of 0.1 dB or less skips it,
        // which also keeps the division below away from 0.
        if (c.kneeDb > 0.1f && c.kneeDb * -0.5f + c.thresholdDb < level && level < 0.5f * c.kneeDb + c.thresholdDb)
        {
            // Distance from the knee's lower end. At the threshold with a 6 dB knee and 4:1, a = 3
            // and the target is 3 × -1.5 / 6 × 0.75 = -0.5625 dB.
            const float a = (level - c.thresholdDb) + 0.5f * c.kneeDb;
            target = ((a * (a * -0.5f)) / c.kneeDb) * q;
        }
        const float d = target - c.gainStateDb;
        // A rise in gain is release, a fall is attack. Each step has a fixed part and a part that
        // grows with the present reduction (release) or with the distance left (attack).
        const float r =
            d > 0.0f ? c.releaseFfStep - c.gainStateDb * c.releaseFbCoeff : c.attackFfStep - d * c.attackFbCoeff;
        // The smaller of distance and step is taken, so the gain lands on its target and does not
        // overshoot.
        c.gainStateDb += std::fabs (d) < std::fabs (r) ? d : r;
        gain[i] = std::exp2 (0.1660964f * c.gainStateDb);
        out[i] = (in[i] * gain[i]) * std::exp2 (c.outputGainDb * 0.1660964f);
    }
}

float toDb (float linear)
{
    return 20.0f * std::log10 (linear);
}
} // namespace

TEST (CompressorModel, CoefficientsFromParameters)
{
    const auto c = CompressorModelCoefficients::fromParameters (makeParameters (-20, 4, 6, 5, 50, 10), 48000.0f, 2.0f);
    // 10 ms at 48 kHz is 480 samples, and 1 - exp(-1/480) = 0.0020812. The 5 ms attack spans 240
    // samples, giving -1/240 and -10/240; the 50 ms release has 1/2400 and 10/2400.
    EXPECT_NEAR (c.detectorCoeff, 0.0020812f, 1e-7f);
    EXPECT_NEAR (c.attackFbCoeff, -0.0041667f, 1e-7f);
    EXPECT_NEAR (c.attackFfStep, -0.0416667f, 1e-7f);
    EXPECT_NEAR (c.releaseFbCoeff, 0.00041667f, 1e-8f);
    EXPECT_NEAR (c.releaseFfStep, 0.0041667f, 1e-7f);
    EXPECT_FLOAT_EQ (c.slope, 0.75f);
    EXPECT_EQ (c.outputGainDb, 2.0f);
    EXPECT_EQ (c.gainStateDb, 0.0f);
    EXPECT_EQ (c.detectorState, 0.0f);

    // A detector time of 0 follows input² with no smoothing.
    EXPECT_EQ (CompressorModelCoefficients::fromParameters (makeParameters (-20, 4, 6, 5, 50, 0), 48000.0f, 0.0f)
                   .detectorCoeff,
               1.0f);
}

TEST (CompressorModel, SilenceStaysAtUnityGain)
{
    auto c = CompressorModelCoefficients::fromParameters (makeParameters (-20, 4, 6, 5, 50, 10), 48000.0f, 0.0f);
    const std::vector<float> in (1000, 0.0f);
    std::vector<float> out (1000, 1.0f), gain (1000, 0.0f);
    processCompressorBlock (c, in.data(), out.data(), gain.data(), in.size());

    for (std::size_t i = 0; i < in.size(); ++i)
    {
        // Exact equality holds because the -100 dB floor is below the knee: the target is 0, the
        // distance is 0, and exp2 of 0 is 1.
        ASSERT_EQ (gain[i], 1.0f) << i;
        ASSERT_EQ (out[i], 0.0f) << i;
    }
    EXPECT_EQ (c.gainStateDb, 0.0f);
    EXPECT_EQ (c.detectorState, 0.0f);
}

TEST (CompressorModel, StaticCurveWithSoftKnee)
{
    // Detector without smoothing and a smoother that lands on its target in one sample show the static curve.
    struct Case
    {
        float levelDb, knee, targetDb;
    };
    // Worked for -21.5 dB: 1.5 dB above the knee's lower end of -23 dB gives 1.5 × -0.75 / 6 ×
    // 0.75 = -0.140625 dB. Above the knee the straight line applies: -10 dB is 10 dB over the
    // threshold and gives -10 × 0.75 = -7.5 dB.
    const Case cases[] = {
        { -23.0f, 6.0f, 0.0f },       { -21.5f, 6.0f, -0.140625f }, { -20.0f, 6.0f, -0.5625f },
        { -18.5f, 6.0f, -1.265625f }, { -17.0f, 6.0f, -2.25f },     { -10.0f, 6.0f, -7.5f },
        { -18.5f, 0.1f, -1.125f }, // a knee of 0.1 dB leaves the hard knee alone
    };
    for (const auto& test : cases)
    {
        // An attack or release of 1e-6 ms allows steps of over 200000 dB per sample, so the
        // smoother takes the whole distance at once.
        auto c = CompressorModelCoefficients::fromParameters (makeParameters (-20, 4, test.knee, 1e-6f, 1e-6f, 0),
                                                              48000.0f, 0.0f);
        const float amplitude = std::pow (10.0f, test.levelDb / 20.0f);
        // A constant input has a mean square equal to its squared amplitude, so its level is
        // levelDb without a sine's 3 dB offset.
        const std::vector<float> in (16, amplitude);
        std::vector<float> out (16), gain (16);
        processCompressorBlock (c, in.data(), out.data(), gain.data(), in.size());
        EXPECT_NEAR (toDb (gain[15]), test.targetDb, 2e-4f) << test.levelDb << " dB, knee " << test.knee;
    }
}

TEST (CompressorModel, FirstAttackAndReleaseSteps)
{
    // From 0 dB toward -12 dB (a level of -4 dB against -20 dB at 4:1), 5 ms attack parts at 48 kHz.
    {
        auto c = CompressorModelCoefficients::fromParameters (makeParameters (-20, 4, 0, 5, 50, 0), 48000.0f, 0.0f);
        const float in = std::pow (10.0f, -4.0f / 20.0f);
        float out = 0, gain = 0;
        processCompressorBlock (c, &in, &out, &gain, 1);
        // The fixed part 10/240 = 0.0416667 plus the distance part 12/240 = 0.05 give 0.0916667 dB
        // downward.
        EXPECT_NEAR (c.gainStateDb, -0.0916667f, 1e-6f);
        EXPECT_NEAR (toDb (gain), -0.0916667f, 1e-5f);
    }
    // From -6 dB back toward 0 dB in silence, 50 ms release parts.
    {
        auto c = CompressorModelCoefficients::fromParameters (makeParameters (-20, 4, 0, 5, 50, 0), 48000.0f, 0.0f);
        c.gainStateDb = -6.0f;
        const float in = 0.0f;
        float out = 0, gain = 0;
        processCompressorBlock (c, &in, &out, &gain, 1);
        EXPECT_NEAR (c.gainStateDb - -6.0f, 0.0066667f, 1e-6f);
    }
}

TEST (CompressorModel, MatchesThePlainArithmeticAndAnyBlockSplit)
{
    const auto input = makeProgramme (40000, 7);
    for (const float outputGain : { 0.0f, 6.0f })
    {
        const auto fresh =
            CompressorModelCoefficients::fromParameters (makeParameters (-24, 3, 8, 3, 80, 5), 44100.0f, outputGain);

        auto reference = fresh;
        std::vector<float> refOut (input.size()), refGain (input.size());
        referenceModel (reference, input, refOut, refGain);

        auto whole = fresh;
        std::vector<float> out (input.size()), gain (input.size());
        processCompressorBlock (whole, input.data(), out.data(), gain.data(), input.size());

        auto split = fresh;
        std::vector<float> splitOut (input.size()), splitGain (input.size());
        for (const auto& [start, length] : { std::pair { 0, 16384 }, { 16384, 16384 }, { 32768, 7232 } })
            processCompressorBlock (split, input.data() + start, splitOut.data() + start, splitGain.data() + start,
                                    static_cast<std::size_t> (length));

        // Vectorised log2/exp2 may differ from the C library's in the last bits, nothing more.
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            ASSERT_NEAR (gain[i], refGain[i], 2e-5f * refGain[i]) << i;
            ASSERT_NEAR (out[i], refOut[i], 2e-5f * std::fabs (refOut[i]) + 1e-12f) << i;
            ASSERT_NEAR (splitGain[i], gain[i], 2e-6f * gain[i]) << i;
        }
        EXPECT_NEAR (split.gainStateDb, whole.gainStateDb, 1e-4f);
        EXPECT_NEAR (split.detectorState, whole.detectorState, 1e-6f * whole.detectorState);

        // Without output gain the last factor must be exactly 1, so out has to be the input times
        // the very gain returned.
        if (outputGain == 0.0f)
        {
            for (std::size_t i = 0; i < input.size(); ++i)
                ASSERT_EQ (out[i], input[i] * gain[i]) << i;
        }
    }
}

TEST (CompressorModel, EmptyBlockLeavesTheStates)
{
    auto c = CompressorModelCoefficients::fromParameters (makeParameters (-20, 4, 6, 5, 50, 10), 48000.0f, 0.0f);
    // Non-zero states would show a reset, and the null pointers require that a length of 0 reads
    // and writes no samples.
    c.gainStateDb = -3.0f;
    c.detectorState = 0.25f;
    processCompressorBlock (c, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ (c.gainStateDb, -3.0f);
    EXPECT_EQ (c.detectorState, 0.25f);
}

//==============================================================================
TEST (CompressorModelRunner, ResultsDoNotDependOnTheBlocks)
{
    const auto parameters = makeParameters (-18, 5, 4, 2, 60, 8);
    // 16385 is one sample past 16384, leaving the shortest possible remainder after a block of
    // that size; 0 must leave the states as they were.
    for (const std::size_t length :
         { std::size_t { 0 }, std::size_t { 16384 }, std::size_t { 16385 }, std::size_t { 40000 } })
    {
        const auto input = makeProgramme (length, 3);
        const auto fresh = CompressorModelCoefficients::fromParameters (parameters, 48000.0f, 0.0f);

        auto onePass = fresh;
        std::vector<float> expectedOut (length), expectedGain (length);
        processCompressorBlock (onePass, input.data(), expectedOut.data(), expectedGain.data(), length);

        // The runner takes the heap record and leaves ownership here: its end states are read
        // after the call.
        auto record = std::make_unique<CompressorModelCoefficients> (fresh);
        std::vector<float> out (length + 100, 9.0f), gain; // longer and empty: both come back at the input's length
        runCompressorModel (record, input, out, gain);

        ASSERT_EQ (out.size(), length);
        ASSERT_EQ (gain.size(), length);
        for (std::size_t i = 0; i < length; ++i)
        {
            ASSERT_NEAR (gain[i], expectedGain[i], 2e-6f * expectedGain[i]) << length << " @ " << i;
            ASSERT_NEAR (out[i], expectedOut[i], 2e-6f * std::fabs (expectedOut[i]) + 1e-12f) << length << " @ " << i;
        }
        EXPECT_NEAR (record->gainStateDb, onePass.gainStateDb, 1e-4f);
        if (length == 0)
        {
            EXPECT_EQ (record->gainStateDb, 0.0f);
            EXPECT_EQ (record->detectorState, 0.0f);
        }
    }
}

TEST (CompressorModelRunner, ALaterCallContinuesFromTheEndStates)
{
    // Two calls with one record (two halves of a signal, or a second channel after the first) equal one call.
    const auto input = makeProgramme (30000, 11);
    // The cut at 12345 falls 345 samples after a loud stretch ends, while the gain is still
    // releasing, so a second call that reset the states would be plainly off.
    const std::vector<float> first (input.begin(), input.begin() + 12345);
    const std::vector<float> second (input.begin() + 12345, input.end());
    const auto fresh =
        CompressorModelCoefficients::fromParameters (makeParameters (-30, 8, 2, 1, 100, 3), 48000.0f, 0.0f);

    auto whole = std::make_unique<CompressorModelCoefficients> (fresh);
    std::vector<float> out, gain;
    runCompressorModel (whole, input, out, gain);

    auto halves = std::make_unique<CompressorModelCoefficients> (fresh);
    std::vector<float> out1, gain1, out2, gain2;
    runCompressorModel (halves, first, out1, gain1);
    runCompressorModel (halves, second, out2, gain2);

    for (std::size_t i = 0; i < second.size(); ++i)
        ASSERT_NEAR (gain2[i], gain[first.size() + i], 2e-6f * gain2[i]) << i;
    EXPECT_NEAR (halves->gainStateDb, whole->gainStateDb, 1e-4f);
    EXPECT_NEAR (halves->detectorState, whole->detectorState, 1e-6f * whole->detectorState);
}
