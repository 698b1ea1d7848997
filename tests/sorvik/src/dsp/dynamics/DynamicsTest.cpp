/*
 * Checks the dynamics processors against results worked out by hand or in closed form, not against
 * recorded output. The detector tests pin down the one-pole smoothing step, and the compressor,
 * limiter and shaper tests then reuse coefficientFor for their own time constants. Expected
 * compressor and limiter levels come from staticCurveDb, a hard-knee curve in decibels. Settings
 * go in first, then a known signal runs through, and output, gain and public state fields are
 * compared. Inputs are deterministic, and the processors are built inside each test, so tests
 * share no state.
 */
#include "dsp/dynamics/Compressor.h"
#include "dsp/dynamics/EnvelopeDetector.h"
#include "dsp/dynamics/EnvelopeShaper.h"
#include "dsp/dynamics/Limiter.h"

#include "AllocationCounter.h"
#include "sorvik/src/dsp/filters/FilterMeasurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using kestrune::test::fittedAmplitude;
using kestrune::test::toDb;
using Sorvik::Compressor;
using Sorvik::EnvelopeDetector;
using Sorvik::EnvelopeShaper;
using Sorvik::Limiter;

constexpr double pi = std::numbers::pi;

/** c = 1 − e^(−1000 / (t × rate)), the smoothing coefficient of a time in ms. */
double coefficientFor (double milliseconds, double rate)
{
    // The product of milliseconds and rate is a thousand times the time constant in samples, hence
    // the 1000. For 10 ms at 44100 Hz the exponent is -1/441, which gives 0.0022650.
    return 1.0 - std::exp (-1000.0 / (milliseconds * rate));
}

double fromDb (double decibels)
{
    // Amplitude decibels: 20 dB is a factor of ten, so -20 gives 0.1 and 0 gives exactly 1.
    return std::pow (10.0, decibels / 20.0);
}

std::vector<double> constant (int numSamples, double value)
{
    return std::vector<double> ((size_t) numSamples, value);
}

std::vector<double> sine (int numSamples, double frequency, double rate, double amplitude)
{
    std::vector<double> x ((size_t) numSamples);

    // The phase is computed from n each time instead of being summed, so rounding does not build
    // up over long signals.
    for (int n = 0; n < numSamples; ++n)
        x[(size_t) n] = amplitude * std::sin (2.0 * pi * frequency * n / rate);

    return x;
}

std::vector<double> noise (int numSamples, double amplitude, unsigned seed)
{
    // The fixed seed makes a given call return the same samples each time, so a failure can be
    // repeated.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-amplitude, amplitude);
    std::vector<double> x ((size_t) numSamples);

    for (auto& sample : x)
        sample = distribution (generator);

    return x;
}

//==============================================================================
TEST (EnvelopeDetector, TenMillisecondsAt44100)
{
    EnvelopeDetector<double> detector;
    // The time is a plain assignment, so it goes in before setSampleRate, after which the
    // coefficient must reflect both values.
    detector.time = 10.0;
    detector.setSampleRate (44100.0f);

    // The tolerance is half a unit in the last digit written. One step from 1 towards 0 then
    // leaves 1 - 0.0022650 = 0.997735.
    EXPECT_NEAR (detector.coefficient, 0.0022650, 5e-8);

    detector.setState (1.0);
    EXPECT_NEAR (detector.process (0.0), 0.997735, 5e-7);
}

// Runs the same step through each way of feeding the detector. After n samples the remaining
// distance is (1 - c)^n, and with n equal to one time constant that is exactly 1/e whatever the
// rate.
TEST (EnvelopeDetector, StepResponsesFollowTheTimeConstantThroughEveryEntry)
{
    struct Case
    {
        double milliseconds;
        float rate;
    };
    // N = t × rate / 1000 whole samples in each case: one time constant.
    const Case cases[] = { { 10.0, 48000.0f }, { 10.0, 44100.0f }, { 200.0, 96000.0f }, { 0.5, 96000.0f } };

    // SCOPED_TRACE prints these as numbers, so the order here is the key to reading a failure: 0
    // is Sample, 4 is SampleRectified.
    enum class Entry
    {
        Sample,
        Block,
        BlockRectified,
        Analyse,
        SampleRectified
    };

    for (const auto& c : cases)
    {
        // Gives 480, 441, 19200 and 48 samples for the four cases. Rounding rather than truncating
        // keeps a product that lands just under a whole number from losing a sample, which would
        // break the 1e-9 match.
        const int n = (int) std::lround (c.milliseconds * c.rate / 1000.0);
        const double expectedRise = 1.0 - std::exp (-1.0);

        for (auto entry :
             { Entry::Sample, Entry::Block, Entry::BlockRectified, Entry::Analyse, Entry::SampleRectified })
        {
            SCOPED_TRACE (::testing::Message()
                          << c.milliseconds << " ms at " << c.rate << " Hz, entry " << (int) entry);
            // A new detector for each entry, because the expected rise of 0.632 assumes a start
            // from zero.
            EnvelopeDetector<double> detector;
            detector.time = c.milliseconds;
            detector.setSampleRate (c.rate);
            EXPECT_NEAR (detector.coefficient, coefficientFor (c.milliseconds, c.rate), 1e-15);

            // The rectifying entries see a negative step; all must rise towards +1.
            const bool rectifying = entry != Entry::Sample && entry != Entry::Block;
            const auto step = constant (n, rectifying ? -1.0 : 1.0);
            std::vector<double> out ((size_t) n);

            switch (entry)
            {
                case Entry::Sample:
                    for (int k = 0; k < n; ++k)
                        out[(size_t) k] = detector.process (step[(size_t) k]);
                    break;
                case Entry::Block:
                    detector.processBlock (step.data(), out.data(), n);
                    break;
                case Entry::BlockRectified:
                    detector.processBlockRectified (step.data(), out.data(), n);
                    break;
                case Entry::Analyse:
                    // This entry has no output buffer, so its final state is copied into the last
                    // output slot for the shared check below.
                    detector.analyseBlockRectified (step.data(), n);
                    out.back() = detector.state;
                    break;
                case Entry::SampleRectified:
                    for (int k = 0; k < n; ++k)
                        out[(size_t) k] = detector.processRectified (step[(size_t) k]);
                    break;
            }

            EXPECT_NEAR (out.back(), expectedRise, 1e-9);
            // Exact equality: the value handed out is the stored state itself, not a separately
            // rounded copy.
            EXPECT_EQ (detector.state, out.back());

            // And the fall back from there with silence.
            const auto silence = constant (n, 0.0);
            // The fall uses processBlock whichever entry made the rise, so it also shows that the
            // entries share one state. It starts at 0.632 and loses the same factor again: 0.632 ×
            // 0.368 = 0.233.
            detector.processBlock (silence.data(), out.data(), n);
            EXPECT_NEAR (out.back(), (1.0 - std::exp (-1.0)) * std::exp (-1.0), 1e-9);
        }
    }
}

// The two-argument process works on a state owned by the caller and must leave the detector's own
// at 0.25. At 1 ms and 48 kHz the coefficient is 0.0206, so one step towards zero takes the
// external value from 1 to 0.9794, which is also the return value.
TEST (EnvelopeDetector, ExternalStateLeavesItsOwnAloneAndResetClears)
{
    EnvelopeDetector<double> detector (48000.0f, 1.0);
    detector.setState (0.25);

    double external = 1.0;
    const double c = coefficientFor (1.0, 48000.0);
    EXPECT_DOUBLE_EQ (detector.process (external, 0.0), 1.0 - c);
    EXPECT_DOUBLE_EQ (external, 1.0 - c);
    EXPECT_EQ (detector.state, 0.25);

    detector.reset();
    EXPECT_EQ (detector.state, 0.0);
}

//==============================================================================
Compressor<double> makeCompressor (double threshold, double inverseRatio, double attack, double release, float rate)
{
    // The reset comes last, so the compressor is returned at unity gain with every setting in
    // place. The ratio is passed inverted: 0.25 means 4:1.
    Compressor<double> compressor;
    compressor.setSampleRate (rate);
    compressor.setThreshold (threshold);
    compressor.setInverseRatio (inverseRatio);
    compressor.setAttackRelease (attack, release);
    compressor.reset();
    return compressor;
}

/** Gain in dB of the hard-knee curve for a level in dB. */
double staticCurveDb (double level, double threshold, double inverseRatio)
{
    // Only the part above the threshold is reduced. At level 0, threshold -10 and inverse ratio
    // 0.25 that is -(10) × 0.75 = -7.5 dB. A level exactly on the threshold gives 0 from either
    // branch, so the curve has no jump.
    return level > threshold ? -(level - threshold) * (1.0 - inverseRatio) : 0.0;
}

TEST (Compressor, SteadyFullScaleKeyAtMinusTenDecibelsFourToOne)
{
    auto compressor = makeCompressor (-10.0, 0.25, 2.0, 200.0, 44100.0f);
    EXPECT_NEAR (compressor.thresholdLinear, 0.316227766, 1e-9);

    // A full-scale 1 kHz square: its magnitude, and so its level, never changes.
    const int length = 44100;
    std::vector<double> x ((size_t) length), y ((size_t) length);

    for (int n = 0; n < length; ++n)
        x[(size_t) n] = (n / 22) % 2 == 0 ? 1.0 : -1.0;

    compressor.processBlock (x.data(), y.data(), length);

    // The envelope is held in decibels above the threshold, not as a linear level: 0 - (-10) = 10.
    // Three quarters of it is removed, and -7.5 dB is a factor of 0.4217.
    EXPECT_NEAR (compressor.envelope, 10.0, 1e-9);
    EXPECT_NEAR (compressor.getGain(), 0.4217, 5e-5);
    EXPECT_NEAR (toDb (compressor.getGain()), -7.5, 1e-8);
    EXPECT_NEAR (y.back(), x.back() * compressor.getGain(), 1e-15);
}

// The fifth case lies below its threshold and must come out unchanged; the others range from 2:1
// to 1000:1.
TEST (Compressor, SineSettlesOnTheStaticCurve)
{
    struct Case
    {
        double level, threshold, inverseRatio;
    };
    const Case cases[] = { { 0.0, -10.0, 0.25 },   { -6.0, -20.0, 0.5 },   { 0.0, -30.0, 0.1 },
                           { -3.0, -12.0, 0.001 }, { -20.0, -10.0, 0.25 }, { 6.0, -6.0, 0.25 } };
    const double rate = 48000.0;

    for (double frequency : { 1000.0, 750.0 }) // 48 and 64 samples a cycle: the sampled peak is the true peak
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (::testing::Message() << frequency << " Hz at " << c.level << " dBFS, threshold "
                                               << c.threshold << ", inverse ratio " << c.inverseRatio);
            // The very short attack catches each peak and the long release holds it until the
            // next. At 1 kHz the peaks of the rectified sine are 0.5 ms apart, a thousandth of the
            // release time, so the gain sags by only about 0.1 percent of the overshoot, well
            // inside the 0.1 dB tolerance.
            auto compressor = makeCompressor (c.threshold, c.inverseRatio, 0.1, 500.0, (float) rate);
            const int length = (int) rate;
            const auto x = sine (length, frequency, rate, fromDb (c.level));
            std::vector<double> y ((size_t) length);
            compressor.processBlock (x.data(), y.data(), length);

            const double w = 2.0 * pi * frequency / rate;
            // Only the last 4800 samples are measured, after the gain has settled. They hold whole
            // cycles, 100 at 1 kHz and 75 at 750 Hz, and dividing by the input's amplitude over
            // the same span leaves the applied gain.
            const double measured =
                toDb (fittedAmplitude (y, w, length - 4800, length) / fittedAmplitude (x, w, length - 4800, length));
            EXPECT_NEAR (measured, staticCurveDb (c.level, c.threshold, c.inverseRatio), 0.1);
        }
    }
}

TEST (Compressor, AttackAndReleaseStepResponsesFollowTheirTimeConstants)
{
    struct Case
    {
        double attack, release;
        float rate;
        double releaseKey; // the key after the step down: below the threshold, or silence
    };
    // Whole numbers of samples per time constant.
    const Case cases[] = { { 2.0, 200.0, 48000.0f, fromDb (-40.0) },
                           { 10.0, 50.0, 44100.0f, 0.0 },
                           { 0.5, 100.0, 96000.0f, fromDb (-21.0) } };
    const double threshold = -20.0, inverseRatio = 0.25, level = 0.0;
    // The overshoot is 20 dB, so full reduction is 0.75 × 20 = 15 dB. The expected values below
    // are fractions of that, since the smoothing runs on decibels and not on linear gain.
    const double overshoot = level - threshold;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.attack << " / " << c.release << " ms at " << c.rate << " Hz");
        auto compressor = makeCompressor (threshold, inverseRatio, c.attack, c.release, c.rate);
        EXPECT_EQ (compressor.getGain(), 1.0);

        // Attack: a step from silence to the level, one attack time long.
        const int attackSamples = (int) std::lround (c.attack * c.rate / 1000.0);
        const auto up = constant (attackSamples, fromDb (level));
        std::vector<double> out ((size_t) attackSamples), gains ((size_t) attackSamples);
        compressor.processBlock (up.data(), out.data(), gains.data(), attackSamples);

        // The first sample is reduced by exactly one attack step.
        const double ca = coefficientFor (c.attack, c.rate);
        // The gain already acts on the sample that causes it. For 2 ms at 48 kHz the coefficient
        // is 0.01036, so the first sample is turned down by about 0.155 dB.
        EXPECT_NEAR (toDb (gains[0]), -(1.0 - inverseRatio) * overshoot * ca, 1e-9);
        // One attack time reaches 63.2 percent of the 15 dB, about 9.48 dB.
        EXPECT_NEAR (toDb (gains.back()), -(1.0 - inverseRatio) * overshoot * (1.0 - std::exp (-1.0)), 1e-6);

        // Settle, then release: the key steps below the threshold for one release time.
        const auto hold = constant ((int) c.rate, fromDb (level));
        std::vector<double> held (hold.size());
        compressor.processBlock (hold.data(), held.data(), (int) hold.size());
        EXPECT_NEAR (toDb (compressor.getGain()), staticCurveDb (level, threshold, inverseRatio), 1e-6);

        const int releaseSamples = (int) std::lround (c.release * c.rate / 1000.0);
        const auto down = constant (releaseSamples, c.releaseKey);
        // A separate signal is needed because the key falls to silence in one case; a self-keyed
        // output would then be zero and show nothing of the gain.
        const auto signal = constant (releaseSamples, 0.5);
        std::vector<double> released ((size_t) releaseSamples), releaseGains ((size_t) releaseSamples);
        compressor.processBlock (down.data(), signal.data(), released.data(), releaseGains.data(), releaseSamples);
        // The release heads for zero overshoot, however far the key lies below the threshold. A
        // key 1 dB under it and a silent key must both leave 15/e, about 5.52 dB.
        EXPECT_NEAR (toDb (releaseGains.back()), -(1.0 - inverseRatio) * overshoot * std::exp (-1.0), 1e-6);
        EXPECT_EQ (compressor.getGain(), releaseGains.back());
        EXPECT_NEAR (released.back(), 0.5 * compressor.getGain(), 1e-15);
    }
}

// Sample, block, keyed and self-keyed calls must agree bit for bit with a reference run through
// computeGain, so the comparisons carry no tolerance. A change to the order of arithmetic in one
// entry alone can fail here.
TEST (Compressor, EveryEntryComputesTheSameGains)
{
    const int length = 2048;
    // An amplitude of 2 takes the key well over the -12 dB threshold, about 0.251 linear, while
    // quieter samples fall below it, so both attack and release are exercised.
    const auto key = noise (length, 2.0, 3);
    const auto input = sine (length, 440.0, 44100.0, 0.5);

    auto reference = makeCompressor (-12.0, 0.2, 1.0, 30.0, 44100.0f);
    std::vector<double> expectedOut ((size_t) length), expectedGain ((size_t) length);

    for (int n = 0; n < length; ++n)
        expectedOut[(size_t) n] = reference.computeGain (&expectedGain[(size_t) n], key[(size_t) n], input[(size_t) n]);

    // Self-keyed entries see the key as their signal too.
    std::vector<double> selfOut ((size_t) length);
    for (int n = 0; n < length; ++n)
        selfOut[(size_t) n] = key[(size_t) n] * expectedGain[(size_t) n];

    // NumEntries bounds the loop and must stay last. A new entry needs a case in one of the two
    // switches and, if it takes a separate key, a place in the keyed condition; without a case its
    // output stays at zero and the comparison fails.
    enum Entry
    {
        SampleSelf,
        SampleKeyed,
        SampleGainSelf,
        SampleGainKeyed,
        BlockSelf,
        BlockKeyed,
        BlockGainsSelf,
        BlockGainsKeyed,
        NumEntries
    };

    for (int entry = 0; entry < NumEntries; ++entry)
    {
        SCOPED_TRACE (entry);
        auto compressor = makeCompressor (-12.0, 0.2, 1.0, 30.0, 44100.0f);
        const bool keyed =
            entry == SampleKeyed || entry == SampleGainKeyed || entry == BlockKeyed || entry == BlockGainsKeyed;
        // Self-keyed entries receive the key as their only input, so their gains match the
        // reference even though their output differs.
        const auto& in = keyed ? input : key;
        const auto& expected = keyed ? expectedOut : selfOut;
        // The gains start at -1, which a gain converted from decibels cannot be, so a slot left
        // unwritten shows up in the comparison.
        std::vector<double> out ((size_t) length), gains ((size_t) length, -1.0);
        double lastGain = -1.0;

        // Only the sample entries do anything in this loop; the block entries fall through to the
        // default and run once in the switch that follows.
        for (int n = 0; n < length; ++n)
        {
            const size_t i = (size_t) n;

            switch (entry)
            {
                case SampleSelf:
                    out[i] = compressor.processSample (in[i]);
                    break;
                case SampleKeyed:
                    out[i] = compressor.processSample (key[i], in[i]);
                    break;
                case SampleGainSelf:
                    out[i] = compressor.processSample (&lastGain, in[i]);
                    break;
                case SampleGainKeyed:
                    out[i] = compressor.processSample (&lastGain, key[i], in[i]);
                    break;
                default:
                    break;
            }
        }

        switch (entry)
        {
            case BlockSelf:
                compressor.processBlock (in.data(), out.data(), length);
                break;
            case BlockKeyed:
                compressor.processBlock (key.data(), in.data(), out.data(), length);
                break;
            case BlockGainsSelf:
                compressor.processBlock (in.data(), out.data(), gains.data(), length);
                break;
            case BlockGainsKeyed:
                compressor.processBlock (key.data(), in.data(), out.data(), gains.data(), length);
                break;
            default:
                break;
        }

        EXPECT_EQ (out, expected);
        EXPECT_EQ (compressor.getGain(), expectedGain.back());

        if (entry == SampleGainSelf || entry == SampleGainKeyed)
        {
            EXPECT_EQ (lastGain, expectedGain.back());
        }

        if (entry == BlockGainsSelf || entry == BlockGainsKeyed)
        {
            EXPECT_EQ (gains, expectedGain);
        }
    }
}

TEST (Compressor, SettingsAndRateChangesKeepTheirTimes)
{
    auto compressor = makeCompressor (-18.0, 0.5, 3.0, 300.0, 44100.0f);
    EXPECT_EQ (compressor.getThreshold(), -18.0);
    EXPECT_EQ (compressor.getAttack(), 3.0);
    EXPECT_EQ (compressor.getRelease(), 300.0);

    // The times in milliseconds stay as set while both coefficients are worked out again for the
    // new rate. Without that, a 3 ms attack would shrink to about 1.4 ms at 96 kHz.
    compressor.setSampleRate (96000.0f);
    EXPECT_EQ (compressor.getAttack(), 3.0);
    EXPECT_DOUBLE_EQ (compressor.attack.coefficient, coefficientFor (3.0, 96000.0));
    EXPECT_DOUBLE_EQ (compressor.release.coefficient, coefficientFor (300.0, 96000.0));

    // A time set after the rate change uses the new rate.
    compressor.setAttack (1.0);
    EXPECT_DOUBLE_EQ (compressor.attack.coefficient, coefficientFor (1.0, 96000.0));

    // Reset: gain 1, and a key below the threshold leaves the signal alone.
    compressor.processSample (1.0);
    EXPECT_LT (compressor.getGain(), 1.0);
    compressor.reset();
    EXPECT_EQ (compressor.getGain(), 1.0);
    EXPECT_EQ (compressor.envelope, 0.0);
    // 0.1 is -20 dB, 2 dB under the threshold, so the gain stays exactly 1 and the sample returns
    // unaltered.
    EXPECT_EQ (compressor.processSample (0.1), 0.1);
    // A key of zero has no finite level in decibels, yet it must still give unity gain and pass
    // the 0.7 through.
    EXPECT_EQ (compressor.processSample (0.0, 0.7), 0.7);
}

TEST (Compressor, ProcessingDoesNotAllocate)
{
    auto compressor = makeCompressor (-10.0, 0.25, 2.0, 200.0, 48000.0f);
    const auto x = noise (512, 1.0, 5);
    std::vector<double> y (x.size()), gains (x.size());
    double gain = 0.0;

    // Created after the buffers and the noise, so that only the calls on the compressor are
    // counted. The setters are included as well as the processing entries.
    kestrune::test::AllocationCounter counter;
    compressor.processBlock (x.data(), y.data(), 512);
    compressor.processBlock (x.data(), x.data(), y.data(), 512);
    compressor.processBlock (x.data(), y.data(), gains.data(), 512);
    compressor.processBlock (x.data(), x.data(), y.data(), gains.data(), 512);
    compressor.processSample (&gain, 0.5);
    compressor.processSample (&gain, 0.5, 0.25);
    compressor.setSampleRate (44100.0f);
    compressor.setAttackRelease (1.0, 10.0);
    compressor.setThreshold (-3.0);
    EXPECT_EQ (counter.total(), 0u);
}

//==============================================================================
TEST (Limiter, NeverExceedsFullScaleOnWorstCaseMaterial)
{
    const double rate = 48000.0;
    const int length = (int) rate;

    std::vector<std::vector<double>> materials;
    materials.push_back (noise (length, 1.0, 11)); // full-scale noise
    materials.push_back (noise (length, 8.0, 12)); // 18 dB over full scale

    // Square bursts 12 dB over full scale: 5 ms on, 45 ms off, so every burst meets a recovered limiter.
    std::vector<double> bursts ((size_t) length, 0.0);
    for (int n = 0; n < length; ++n)
        if (n % 2400 < 240)
            bursts[(size_t) n] = (n / 24) % 2 == 0 ? 4.0 : -4.0;
    materials.push_back (bursts);

    // Single-sample spikes after silence, landing on block boundaries and just after them.
    std::vector<double> spikes ((size_t) length, 0.0);
    // The spacing is odd, so n alternates between even and odd and the ten spikes alternate in
    // sign.
    for (int n = 0; n < length; n += 4801)
        spikes[(size_t) n] = n % 2 == 0 ? 100.0 : -100.0;
    materials.push_back (spikes);

    // A logarithmic sweep at twice full scale.
    std::vector<double> sweep ((size_t) length);
    double phase = 0.0;
    for (int n = 0; n < length; ++n)
    {
        // The frequency rises from 20 Hz towards 20 kHz, passing about 632 Hz halfway. The phase
        // has to be accumulated because the frequency changes at every sample.
        phase += 2.0 * pi * 20.0 * std::pow (1000.0, (double) n / length) / rate;
        sweep[(size_t) n] = 2.0 * std::sin (phase);
    }
    materials.push_back (sweep);

    // The ceiling must hold after the output gain, which is set as a linear factor: 24 dB
    // multiplies by almost 16.
    for (double outputGainDb : { 0.0, 4.95, 24.0 })
    {
        for (size_t m = 0; m < materials.size(); ++m)
        {
            SCOPED_TRACE (::testing::Message() << "material " << m << ", output gain " << outputGainDb << " dB");
            Limiter<double> limiter;
            limiter.setSampleRate ((float) rate);
            limiter.outputGain = fromDb (outputGainDb);

            double peak = 0.0;
            const auto& x = materials[m];

            // Blocks of changing sizes, the way a host hands them over.
            for (size_t start = 0, size = 1; start < x.size(); start += size, size = size * 3 % 1021 + 1)
                for (size_t n = start; n < std::min (x.size(), start + size); ++n)
                    peak = std::max (peak, std::abs (limiter.process (x[n])));

            // No tolerance: even a rounding error above 1.0 counts as a failure.
            EXPECT_LE (peak, 1.0);
        }
    }
}

TEST (Limiter, SettlesOnTheCurveOfBothStages)
{
    // Full-scale and quieter squares: first stage −10 dB 4:1, then −10 dB 1000:1, then the output gain.
    struct Case
    {
        double level, outputGainDb;
    };
    const Case cases[] = { { 0.0, 0.0 }, { -4.0, 0.0 }, { -20.0, 6.0 }, { 0.0, 3.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.level << " dBFS, output gain " << c.outputGainDb << " dB");
        Limiter<double> limiter;
        limiter.setSampleRate (48000.0f);
        limiter.outputGain = fromDb (c.outputGainDb);

        double y = 0.0;
        // Two seconds at 48 kHz, twenty times the 100 ms release of the second stage, and the
        // square keeps the magnitude constant throughout.
        for (int n = 0; n < 96000; ++n)
            y = limiter.process ((n / 24) % 2 == 0 ? fromDb (c.level) : -fromDb (c.level));

        // The second stage sees the level the first one leaves. From 0 dB the first gives -7.5,
        // and the second takes 0.999 of the remaining 2.5 dB, ending at -9.9975. The -20 dB case
        // passes both untouched and ends at -14 with its 6 dB of output gain.
        const double afterFirst = c.level + staticCurveDb (c.level, -10.0, 0.25);
        const double afterSecond = afterFirst + staticCurveDb (afterFirst, -10.0, 0.001);
        EXPECT_NEAR (toDb (std::abs (y)), std::min (0.0, afterSecond + c.outputGainDb), 1e-3);
    }
}

TEST (Limiter, ResetAndRateReachBothStages)
{
    Limiter<double> limiter;
    limiter.setSampleRate (96000.0f);
    EXPECT_DOUBLE_EQ (limiter.first.attack.coefficient, coefficientFor (2.0, 96000.0));
    EXPECT_DOUBLE_EQ (limiter.second.release.coefficient, coefficientFor (100.0, 96000.0));

    Limiter<double> fresh;
    fresh.setSampleRate (96000.0f);

    // About 10 ms at full scale, five attack times of the first stage, so both stages are reducing
    // before the reset.
    for (int n = 0; n < 1000; ++n)
        limiter.process (1.0);

    limiter.reset();
    EXPECT_EQ (limiter.first.getGain(), 1.0);
    EXPECT_EQ (limiter.second.getGain(), 1.0);

    // Exact agreement with an unused limiter shows that no trace of the loud passage remains. 0.9
    // and 0.5 exceed the -10 dB threshold, so the gain moves during the comparison.
    for (double x : { 0.9, -0.2, 0.5 })
        EXPECT_EQ (limiter.process (x), fresh.process (x));
}

TEST (Limiter, ProcessingDoesNotAllocate)
{
    Limiter<double> limiter;
    const auto x = noise (512, 2.0, 13);
    double sum = 0.0;

    kestrune::test::AllocationCounter counter;
    for (double sample : x)
        sum += limiter.process (sample);
    limiter.setSampleRate (44100.0f);
    limiter.reset();
    EXPECT_EQ (counter.total(), 0u);
    // A single infinite or NaN sample would make the whole sum non-finite, so this one check
    // covers the entire run.
    EXPECT_TRUE (std::isfinite (sum));
}

//==============================================================================
EnvelopeShaper<double> makeShaper (double highPassCutoff, double rate)
{
    EnvelopeShaper<double> shaper;
    // The cutoff is assigned directly, so it is set before setSampleRate, and the reset then
    // clears the state.
    shaper.highPassCutoff = highPassCutoff;
    shaper.setSampleRate (rate);
    shaper.reset();
    return shaper;
}

TEST (EnvelopeShaper, ConstantInputSettlesToZeroAndTheEnvelopesToTheirBalance)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto shaper = makeShaper (4.5, rate);
        double y = 1.0;

        // The sign flips at every sample, but the rectified input is a steady 0.5, so the smoothed
        // level and both envelopes can come to rest.
        for (int n = 0; n < 2 * (int) rate; ++n)
            y = shaper.process (n % 2 == 0 ? 0.5 : -0.5);

        // The envelopes rest at different heights, near 0.458 and 0.399 at 44.1 kHz, and the high
        // pass removes that standing difference.
        EXPECT_NEAR (y, 0.0, 1e-9);
        EXPECT_NEAR (shaper.smoothed, 0.5, 1e-12);

        // Attack while below, release every sample: u × attack / (attack + release).
        const auto balance = [] (double u, double attack, double release) { return u * attack / (attack + release); };
        // At rest the attack step a × (u - e) equals the release step r × e, which gives this
        // formula. It holds to 1e-12 only if both steps start from the envelope value before the
        // sample; applying one after the other shifts the resting point.
        EXPECT_NEAR (shaper.fastEnvelope, balance (0.5, coefficientFor (1.0978, rate), coefficientFor (11.95, rate)),
                     1e-12);
        EXPECT_NEAR (shaper.slowEnvelope, balance (0.5, coefficientFor (3.0, rate), coefficientFor (11.95, rate)),
                     1e-12);
    }
}

// The fast envelope attacks sooner than the slow one, so their difference jumps up at the onset.
// By the end of the note the high pass has cancelled the standing difference; when the envelopes
// then fall to zero, the loss of it swings the output negative.
TEST (EnvelopeShaper, NoteGivesAPositiveOnsetAndANegativeEnd)
{
    const double rate = 48000.0;
    auto shaper = makeShaper (4.5, rate);
    const int noteLength = 24000;
    // A square burst: its magnitude is constant, so nothing but the onset and the end moves the envelopes.
    std::vector<double> note ((size_t) noteLength);
    for (int n = 0; n < noteLength; ++n)
        note[(size_t) n] = (n / 50) % 2 == 0 ? 0.5 : -0.5;
    std::vector<double> y ((size_t) (2 * noteLength));

    for (int n = 0; n < 2 * noteLength; ++n)
        y[(size_t) n] = shaper.process (n < noteLength ? note[(size_t) n] : 0.0);

    const auto peak = std::max_element (y.begin(), y.begin() + noteLength);
    EXPECT_GT (*peak, 0.01);
    EXPECT_LT (peak - y.begin(), (int) (0.02 * rate)); // within the first 20 ms of the note

    const auto trough = std::min_element (y.begin() + noteLength, y.end());
    EXPECT_LT (*trough, -0.01);
    EXPECT_LT (trough - (y.begin() + noteLength), (int) (0.02 * rate));
    EXPECT_NEAR (y.back(), 0.0, 1e-6);
}

// With a cutoff of zero the high pass must change nothing, which exposes the raw difference
// between the fast and slow envelopes at each sample.
TEST (EnvelopeShaper, ZeroCutOffPassesTheEnvelopeDifference)
{
    auto shaper = makeShaper (0.0, 44100.0);
    const auto x = noise (4096, 1.0, 17);

    for (double sample : x)
    {
        const double y = shaper.process (sample);
        ASSERT_NEAR (y, shaper.fastEnvelope - shaper.slowEnvelope, 1e-12);
    }
}

TEST (EnvelopeShaper, InputSmoothingFollowsItsTimeConstant)
{
    // One millisecond at 48 kHz is 48 samples: after them the smoothed step stands at 1 − 1 / e.
    auto shaper = makeShaper (4.5, 48000.0);
    shaper.smoothingTime = 1.0;
    // The helper has already set the rate with the former smoothing time, so it has to be set
    // again for the new time to take effect.
    shaper.setSampleRate (48000.0);

    // The input is negative while the expected level is positive, so this also shows that
    // rectification comes before smoothing.
    for (int n = 0; n < 48; ++n)
        shaper.process (-1.0);

    EXPECT_NEAR (shaper.smoothed, 1.0 - std::exp (-1.0), 1e-12);
}

TEST (EnvelopeShaper, ResetRestartsFromSilenceWithoutAllocating)
{
    auto shaper = makeShaper (4.5, 44100.0);
    auto fresh = makeShaper (4.5, 44100.0);
    const auto x = noise (512, 1.0, 19);

    // Both shapers and the noise exist by now, so only processing, reset and the rate change are
    // counted.
    kestrune::test::AllocationCounter counter;
    for (double sample : x)
        shaper.process (sample);
    shaper.reset();
    shaper.setSampleRate (44100.0);
    EXPECT_EQ (counter.total(), 0u);

    // The rate was set again after the reset, so these also check that setSampleRate leaves a
    // cleared state at zero.
    EXPECT_EQ (shaper.smoothed, 0.0);
    EXPECT_EQ (shaper.fastEnvelope, 0.0);
    EXPECT_EQ (shaper.slowEnvelope, 0.0);
    EXPECT_EQ (shaper.highPassOutput, 0.0);

    for (double sample : x)
        ASSERT_EQ (shaper.process (sample), fresh.process (sample));
}
} // namespace
