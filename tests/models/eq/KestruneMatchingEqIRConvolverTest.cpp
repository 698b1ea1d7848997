#include "models/eq/KestruneMatchingEqIRConvolver.h"

#include "dsp/fft/SpectralFunctions.h"

#include "AllocationCounter.h"
#include "MutexLockCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
using Convolver = Sorvik::KestruneMatchingEqIRConvolver<float>;

constexpr int blockSize = 128;

std::vector<float> impulse (int length, float height = 1.0f)
{
    std::vector<float> samples (static_cast<std::size_t> (length), 0.0f);
    samples[0] = height;
    return samples;
}

// Two equal taps: |H(f)| = |cos(pi f / rate)|, -3.01 dB at a quarter of the rate. Placed later in the curve they
// keep that magnitude; only the phase changes, which a rebuild for another rate replaces by the minimum phase.
std::vector<float> twoTapAverage (int length, int start = 0)
{
    std::vector<float> samples (static_cast<std::size_t> (length), 0.0f);
    samples[(std::size_t) start] = 0.5f;
    samples[(std::size_t) start + 1] = 0.5f;
    return samples;
}

// A flat magnitude with a linear phase.
std::vector<float> delayedImpulse (int length, int delay)
{
    std::vector<float> samples (static_cast<std::size_t> (length), 0.0f);
    samples[(std::size_t) delay] = 1.0f;
    return samples;
}

// Rate and block size as the chain sets them, then one silent block, so the engines they publish are taken.
void prepare (Convolver& convolver, float rate)
{
    convolver.setSampleRate (rate);
    convolver.setMaximumBlockSize (blockSize);

    std::vector<float> silence (blockSize, 0.0f);
    convolver.runMono (silence.data(), silence.data(), blockSize);
}

void expectNear (const std::vector<float>& actual, const std::vector<float>& expected, float tolerance = 1.0e-6f)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR (actual[i], expected[i], tolerance) << i;
}

void runBlocks (Convolver& convolver, std::vector<float>& signal)
{
    for (std::size_t start = 0; start < signal.size(); start += blockSize)
    {
        const auto count = static_cast<int> (std::min<std::size_t> (blockSize, signal.size() - start));
        convolver.runMono (signal.data() + start, signal.data() + start, count);
    }
}

/** Gain in dB of a sine through the convolver, measured over whole periods of the second half of one second,
    long after the kernel's onset. The frequency must divide the rate. */
double sineGainDb (Convolver& convolver, double frequency)
{
    const auto rate = static_cast<double> (convolver.getSampleRate());
    const auto length = static_cast<std::size_t> (rate);
    std::vector<float> signal (length);

    for (std::size_t i = 0; i < length; ++i)
        signal[i] =
            static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * frequency * static_cast<double> (i) / rate));

    runBlocks (convolver, signal);

    double re = 0.0, im = 0.0;

    for (auto i = length / 2; i < length; ++i)
    {
        const auto phase = 2.0 * std::numbers::pi * frequency * static_cast<double> (i) / rate;
        re += signal[i] * std::cos (phase);
        im += signal[i] * std::sin (phase);
    }

    const auto amplitude = 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (length - length / 2);
    return 20.0 * std::log10 (amplitude / 0.5);
}

double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}

/** Magnitude of the DFT bin nearest 440 Hz of a curve of n samples at rate, in double precision. */
double binMagnitudeAt440 (const float* x, int n, double rate)
{
    const auto k = std::floor (440.0 * n / rate + 0.5);
    double re = 0.0, im = 0.0;

    for (int i = 0; i < n; ++i)
    {
        re += x[i] * std::cos (2.0 * std::numbers::pi * k * i / n);
        im += x[i] * std::sin (2.0 * std::numbers::pi * k * i / n);
    }

    return std::sqrt (re * re + im * im);
}

//==============================================================================
TEST (KestruneMatchingEqIRConvolver, StartsAsATransparentMonoProcessorHoldingA4096SampleUnitImpulse)
{
    Convolver convolver;

    EXPECT_EQ (convolver.getComponentName(), "KestruneMatchingEqIRConvolver");
    EXPECT_EQ (convolver.getNumParameters(), 0);
    EXPECT_EQ (convolver.getSampleRate(), 96000.0f);
    EXPECT_EQ (convolver.getMaximumBlockSize(), 128);
    EXPECT_EQ (convolver.getNumInputChannels(), 1);
    EXPECT_EQ (convolver.getNumOutputChannels(), 1);
    EXPECT_EQ (convolver.getOutputGain(), 1.0f);
    EXPECT_EQ (convolver.getStoredCurveRate(), 96000.0f);
    ASSERT_EQ (convolver.getStoredCurveLength(), 4096);
    EXPECT_EQ (std::vector<float> (convolver.getStoredCurve(), convolver.getStoredCurve() + 4096), impulse (4096));
    EXPECT_EQ (convolver.getEngineInUse().getImpulseResponseLength(), 64);

    std::vector<float> signal { 0.25f, -1.0f, 0.5f, 0.0f, 0.125f };
    const auto input = signal;
    convolver.runMono (signal.data(), signal.data(), static_cast<int> (signal.size()));
    expectNear (signal, input);
}

TEST (KestruneMatchingEqIRConvolver, AFlatCurvePassesASineUnchanged)
{
    struct Case
    {
        float runningRate;
        float curveRate;
        double frequency;
        int delay;
        double tolerance;
    };

    // At the running rate the curve is used as it is; at another it is rebuilt as a minimum-phase response (a
    // unit impulse stays one at every rate). A curve made at a lower rate ends at that rate's Nyquist frequency,
    // and the rebuild ripples by about a hundredth of a dB an octave below that edge.
    const Case cases[] = {
        { 96000.0f, 96000.0f, 1000.0, 0, 0.01 },    { 96000.0f, 96000.0f, 12000.0, 0, 0.01 },
        { 96000.0f, 48000.0f, 1000.0, 0, 0.01 },    { 96000.0f, 48000.0f, 12000.0, 0, 0.01 },
        { 48000.0f, 96000.0f, 1000.0, 0, 0.01 },    { 48000.0f, 44100.0f, 6000.0, 0, 0.01 },
        { 96000.0f, 96000.0f, 3000.0, 100, 0.01 },  { 96000.0f, 48000.0f, 1000.0, 100, 0.01 },
        { 96000.0f, 48000.0f, 12000.0, 100, 0.02 }, { 48000.0f, 96000.0f, 1000.0, 100, 0.01 },
        { 48000.0f, 96000.0f, 12000.0, 100, 0.01 }, { 48000.0f, 44100.0f, 6000.0, 100, 0.01 },
    };

    for (const auto& c : cases)
    {
        Convolver convolver;
        prepare (convolver, c.runningRate);
        const auto curve = delayedImpulse (4096, c.delay);
        ASSERT_TRUE (convolver.loadCurve (curve.data(), 4096, c.curveRate));
        EXPECT_NEAR (sineGainDb (convolver, c.frequency), 0.0, c.tolerance)
            << c.curveRate << " Hz curve at " << c.runningRate << " Hz, " << c.frequency << " Hz, delay " << c.delay;
    }
}

TEST (KestruneMatchingEqIRConvolver, ACurveOfKnownShapeIsHeardAsThatShape)
{
    struct Case
    {
        float runningRate;
        float curveRate;
        double frequency;
        double expectedDb;
        double tolerance;
    };

    // Two equal taps made at rate r: |cos(pi f / r)|. Rebuilt at another rate the magnitude stays that of the
    // curve's own rate.
    const Case cases[] = {
        { 96000.0f, 96000.0f, 12000.0, decibels (std::cos (std::numbers::pi / 8.0)), 0.001 },
        { 96000.0f, 96000.0f, 24000.0, decibels (std::cos (std::numbers::pi / 4.0)), 0.001 },
        { 96000.0f, 96000.0f, 1000.0, decibels (std::cos (std::numbers::pi / 96.0)), 0.001 },
        { 96000.0f, 48000.0f, 6000.0, decibels (std::cos (std::numbers::pi / 8.0)), 0.01 },
        { 96000.0f, 48000.0f, 12000.0, decibels (std::cos (std::numbers::pi / 4.0)), 0.01 },
        { 48000.0f, 96000.0f, 12000.0, decibels (std::cos (std::numbers::pi / 8.0)), 0.01 },
    };

    for (const auto& c : cases)
    {
        Convolver convolver;
        prepare (convolver, c.runningRate);
        const auto curve = twoTapAverage (4096, 100);
        ASSERT_TRUE (convolver.loadCurve (curve.data(), 4096, c.curveRate));
        EXPECT_NEAR (sineGainDb (convolver, c.frequency), c.expectedDb, c.tolerance)
            << c.curveRate << " Hz curve at " << c.runningRate << " Hz, " << c.frequency << " Hz";
    }
}

TEST (KestruneMatchingEqIRConvolver, ACurveAtTheRunningRateIsUsedSampleForSample)
{
    Convolver convolver;
    prepare (convolver, 96000.0f);

    std::vector<float> curve (300, 0.0f);
    curve[0] = 0.5f;
    curve[7] = -0.25f;
    curve[299] = 0.125f;
    ASSERT_TRUE (convolver.loadCurve (curve.data(), 300, 96000.0f));

    std::vector<float> signal = impulse (1024);
    runBlocks (convolver, signal);

    for (std::size_t i = 0; i < signal.size(); ++i)
        EXPECT_NEAR (signal[i], i < curve.size() ? curve[i] : 0.0f, 1.0e-6f) << i;
}

TEST (KestruneMatchingEqIRConvolver, ACurveAtAnotherRateIsRebuiltWithItsMagnitudeAndItsGainAt440Hz)
{
    Convolver convolver;
    prepare (convolver, 96000.0f);

    // A decaying, uneven curve made at 44100 Hz.
    std::vector<float> curve (1000);

    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] =
            static_cast<float> (std::exp (-0.01 * static_cast<double> (i)) * std::cos (0.3 * static_cast<double> (i)));

    ASSERT_TRUE (convolver.loadCurve (curve.data(), 1000, 44100.0f));

    std::vector<float> silence (blockSize, 0.0f);
    convolver.runMono (silence.data(), silence.data(), blockSize);

    const auto expectedLength = static_cast<int> (std::ceil (96000.0f * 1000.0f / 44100.0f));
    std::vector<float> rebuilt (static_cast<std::size_t> (expectedLength));
    Sorvik::resampleMagnitudeResponse (curve.data(), 1000, rebuilt.data(), expectedLength);

    const auto& engine = convolver.getEngineInUse();
    ASSERT_LE (engine.getImpulseResponseLength(), expectedLength);
    ASSERT_GE (engine.getImpulseResponseLength(), 64);

    // The engine holds the rebuilt curve times one gain; that gain brings the 440 Hz bins to the same level.
    const auto gain = engine.getImpulseResponse()[0] / rebuilt[0];

    for (int i = 0; i < engine.getImpulseResponseLength(); ++i)
        EXPECT_NEAR (engine.getImpulseResponse()[i], rebuilt[(std::size_t) i] * gain, 1.0e-5f) << i;

    const auto scaled = [&]
    {
        std::vector<float> copy (rebuilt);
        for (auto& x : copy)
            x *= gain;
        return copy;
    }();

    EXPECT_NEAR (binMagnitudeAt440 (scaled.data(), expectedLength, 96000.0f),
                 binMagnitudeAt440 (curve.data(), 1000, 44100.0f), 1.0e-3);

    // The curve is kept as it came.
    EXPECT_EQ (convolver.getStoredCurveLength(), 1000);
    EXPECT_EQ (convolver.getStoredCurveRate(), 44100.0f);
    EXPECT_EQ (std::vector<float> (convolver.getStoredCurve(), convolver.getStoredCurve() + 1000), curve);
}

TEST (KestruneMatchingEqIRConvolver, ARateChangeRebuildsTheStoredCurveForTheNewRate)
{
    Convolver convolver;
    prepare (convolver, 96000.0f);
    const auto curve = twoTapAverage (4096, 100);
    ASSERT_TRUE (convolver.loadCurve (curve.data(), 4096, 96000.0f));

    convolver.setSampleRate (48000.0f);

    EXPECT_EQ (convolver.getStoredCurveLength(), 4096);
    EXPECT_EQ (convolver.getStoredCurveRate(), 96000.0f);
    EXPECT_NEAR (sineGainDb (convolver, 12000.0), decibels (std::cos (std::numbers::pi / 8.0)), 0.01);
    EXPECT_LE (convolver.getEngineInUse().getImpulseResponseLength(), 2048);

    // Back at the curve's own rate it is rebuilt again, not restored: the minimum phase moves the taps to the
    // front.
    convolver.setSampleRate (96000.0f);
    std::vector<float> silence (blockSize, 0.0f);
    convolver.runMono (silence.data(), silence.data(), blockSize);
    EXPECT_GT (std::abs (convolver.getEngineInUse().getImpulseResponse()[0]), 0.1f);
    EXPECT_NEAR (sineGainDb (convolver, 24000.0), decibels (std::cos (std::numbers::pi / 4.0)), 0.01);
}

TEST (KestruneMatchingEqIRConvolver, ResetToDefaultKernelPassesTheSignalThroughAgain)
{
    Convolver convolver;
    prepare (convolver, 48000.0f);
    const auto curve = twoTapAverage (256);
    ASSERT_TRUE (convolver.loadCurve (curve.data(), 256, 96000.0f));

    convolver.resetToDefaultKernel();

    EXPECT_EQ (convolver.getStoredCurveLength(), 64);
    EXPECT_EQ (convolver.getStoredCurveRate(), 48000.0f);
    EXPECT_EQ (std::vector<float> (convolver.getStoredCurve(), convolver.getStoredCurve() + 64), impulse (64));

    std::vector<float> signal (1000);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin (0.01f * static_cast<float> (i * i));
    const auto input = signal;

    runBlocks (convolver, signal);
    expectNear (signal, input);
}

TEST (KestruneMatchingEqIRConvolver, ANewKernelIsTakenAtTheStartOfTheNextBlock)
{
    Convolver convolver;
    prepare (convolver, 96000.0f);

    std::vector<float> block (blockSize, 0.25f);
    convolver.runMono (block.data(), block.data(), blockSize);
    expectNear (block, std::vector<float> (blockSize, 0.25f));

    const auto half = impulse (64, 0.5f);
    ASSERT_TRUE (convolver.loadCurve (half.data(), 64, 96000.0f));

    // Published, but the engine in use stays until the audio thread's next block begins.
    EXPECT_TRUE (convolver.hasPendingEngine());
    EXPECT_EQ (convolver.getEngineInUse().getImpulseResponse()[0], 1.0f);

    std::vector<float> next (blockSize, 0.25f);
    convolver.runMono (next.data(), next.data(), blockSize);
    EXPECT_FALSE (convolver.hasPendingEngine());
    EXPECT_EQ (convolver.getEngineInUse().getImpulseResponse()[0], 0.5f);
    expectNear (next, std::vector<float> (blockSize, 0.125f));
}

TEST (KestruneMatchingEqIRConvolver, OfSeveralKernelsPublishedBetweenTwoBlocksTheLastIsTaken)
{
    Convolver convolver;
    prepare (convolver, 96000.0f);

    for (const auto height : { 0.5f, 2.0f, -1.0f, 0.75f, 3.0f })
    {
        const auto curve = impulse (64, height);
        ASSERT_TRUE (convolver.loadCurve (curve.data(), 64, 96000.0f));
    }

    std::vector<float> block (blockSize, 0.25f);
    convolver.runMono (block.data(), block.data(), blockSize);
    expectNear (block, std::vector<float> (blockSize, 0.75f));
}

TEST (KestruneMatchingEqIRConvolver, ProcessingAndTakingANewKernelAllocateNothing)
{
    Convolver convolver;
    prepare (convolver, 96000.0f);
    const auto curve = twoTapAverage (4096);
    std::vector<float> block (blockSize, 0.25f);

    for (int round = 0; round < 4; ++round)
    {
        ASSERT_TRUE (convolver.loadCurve (curve.data(), 4096, round % 2 == 0 ? 96000.0f : 44100.0f));

        const kestrune::test::AllocationCounter counter;

        for (int b = 0; b < 8; ++b)
            convolver.runMono (block.data(), block.data(), blockSize);

        EXPECT_EQ (counter.total(), 0u) << round;
    }
}

// A loader publishing kernel after kernel while blocks run: every block is convolved with one whole kernel, never
// a half-built one, and never an older one than the block before it took. Run it under ThreadSanitizer too.
TEST (KestruneMatchingEqIRConvolver, BlocksRunWhileKernelsArriveOnAnotherThread)
{
    Convolver convolver;
    prepare (convolver, 96000.0f);

    constexpr int kernels = 200;
    constexpr int blocks = 2000;

    std::thread loader (
        [&]
        {
            for (int k = 1; k <= kernels; ++k)
            {
                const auto curve = impulse (64, static_cast<float> (k));
                convolver.loadCurve (curve.data(), 64, 96000.0f);
            }
        });

    float lastHeight = 1.0f;
    int inconsistent = 0, backwards = 0;

    for (int b = 0; b < blocks; ++b)
    {
        std::vector<float> block (blockSize, 0.25f);
        convolver.runMono (block.data(), block.data(), blockSize);

        const auto height = std::round (block[0] / 0.25f);

        for (const auto sample : block)
            if (std::abs (sample - 0.25f * height) > 1.0e-4f * height)
                ++inconsistent;

        if (height < lastHeight)
            ++backwards;

        lastHeight = height;
    }

    loader.join();

    EXPECT_EQ (inconsistent, 0);
    EXPECT_EQ (backwards, 0);

    std::vector<float> block (blockSize, 0.25f);
    convolver.runMono (block.data(), block.data(), blockSize);
    EXPECT_NEAR (block[blockSize / 2], 0.25f * kernels, 1.0e-3f);
}

TEST (KestruneMatchingEqIRConvolver, TheOutputGainScalesEveryOutputSample)
{
    Convolver convolver;
    prepare (convolver, 96000.0f);
    convolver.setOutputGain (0.5f);

    std::vector<float> block (blockSize, 0.25f);
    convolver.runMono (block.data(), block.data(), blockSize);
    expectNear (block, std::vector<float> (blockSize, 0.125f));
}

TEST (KestruneMatchingEqIRConvolver, MalformedCurvesAreRefusedAndChangeNothing)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    const auto good = impulse (64, 0.5f);
    auto withNaN = good;
    withNaN[3] = nan;
    auto withInfinity = good;
    withInfinity[5] = -infinity;
    const std::vector<float> tooLong (static_cast<std::size_t> (Convolver::maximumCurveLength) + 1, 0.0f);
    const std::vector<float> nearFloatMaximum (8, 3.0e38f);
    auto pastTheGainBound = impulse (64, 0.5f);
    pastTheGainBound[10] = static_cast<float> (Convolver::maximumCurveGain);

    struct Case
    {
        const char* label;
        const float* data;
        int count;
        float rate;
    };

    const Case cases[] = {
        { "no data", nullptr, 64, 96000.0f },
        { "no samples", good.data(), 0, 96000.0f },
        { "negative count", good.data(), -4, 96000.0f },
        { "rate NaN", good.data(), 64, nan },
        { "rate zero", good.data(), 64, 0.0f },
        { "rate negative", good.data(), 64, -48000.0f },
        { "rate infinite", good.data(), 64, infinity },
        { "a NaN sample", withNaN.data(), 64, 96000.0f },
        { "an infinite sample", withInfinity.data(), 64, 44100.0f },
        { "too long", tooLong.data(), Convolver::maximumCurveLength + 1, 96000.0f },
        // Valid as delivered, but rebuilt at the running rate it would hold far too many samples.
        { "rebuilt too long", good.data(), 64, 1.0e-3f },
        // Finite samples whose transforms overflow: the output turned into NaN.
        { "samples near the float maximum", nearFloatMaximum.data(), 8, 96000.0f },
        { "samples near the float maximum, another rate", nearFloatMaximum.data(), 8, 48000.0f },
        { "magnitudes summing past the gain bound", pastTheGainBound.data(), 64, 96000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        Convolver convolver;
        prepare (convolver, 96000.0f);

        EXPECT_FALSE (convolver.loadCurve (c.data, c.count, c.rate));
        EXPECT_FALSE (convolver.hasPendingEngine());
        EXPECT_EQ (convolver.getStoredCurveRate(), 96000.0f);

        std::vector<float> block (blockSize, 0.25f);
        convolver.runMono (block.data(), block.data(), blockSize);
        EXPECT_NEAR (block[blockSize - 1], 0.25f, 1.0e-6f);
    }
}

TEST (KestruneMatchingEqIRConvolver, ACurveWithNothingAt440HzKeepsItsRebuiltLevel)
{
    Convolver convolver;
    prepare (convolver, 96000.0f);

    // Alternating taps: all energy at the Nyquist frequency, nothing at 440 Hz.
    std::vector<float> curve (64, 0.0f);
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = i % 2 == 0 ? 0.25f : -0.25f;

    ASSERT_TRUE (convolver.loadCurve (curve.data(), 64, 48000.0f));

    std::vector<float> block (blockSize, 0.0f);
    block[0] = 1.0f;
    convolver.runMono (block.data(), block.data(), blockSize);

    for (const auto sample : block)
        EXPECT_TRUE (std::isfinite (sample));
}
} // namespace

namespace
{
/** I0 by its power series, summed until a term adds no more than 1e-15. */
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; term > 1.0e-15 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }

    return sum;
}

// The undersampling wrappers' kernel: 129 taps, Kaiser window (type 11, beta = 3 pi). The centre is 0.5 with a
// window value of 1, every even distance from it is exactly 0, the odd ones are the ideal half-band's
// (-1)^((d - 1) / 2) / (d pi) times the window, mirrored on both sides.
TEST (KestruneMatchingEqIRConvolver, HalfBandKernelCentreZerosAndWindow)
{
    std::vector<float> h (129);
    Convolver::designHalfBandKernel (h.data(), 129, 11);

    const double beta = 3.0 * std::numbers::pi;
    EXPECT_EQ (h[64], 0.5f);

    for (int d = 1; d <= 64; ++d)
    {
        const double x = d / 64.0;
        const double window = besselI0 (beta * std::sqrt (1.0 - x * x)) / besselI0 (beta);
        const double ideal = d % 2 == 0 ? 0.0 : std::sin (d * std::numbers::pi / 2.0) / (d * std::numbers::pi);
        const auto expected = static_cast<float> (ideal * window);

        ASSERT_EQ (h[(std::size_t) (64 + d)], h[(std::size_t) (64 - d)]) << d;

        if (d % 2 == 0)
            ASSERT_EQ (h[(std::size_t) (64 + d)], 0.0f) << d;
        else
            ASSERT_NEAR (h[(std::size_t) (64 + d)], expected, 1.0e-7 + 1.0e-6 * std::abs (expected)) << d;
    }

    // A half-band passes DC whole and gives half at a quarter of the rate.
    double dc = 0.0, quarter = 0.0;
    for (int i = 0; i < 129; ++i)
    {
        dc += h[(std::size_t) i];
        quarter += h[(std::size_t) i] * std::cos (std::numbers::pi / 2.0 * (i - 64));
    }
    EXPECT_NEAR (dc, 1.0, 1.0e-4);
    EXPECT_NEAR (quarter, 0.5, 1.0e-6);

    // Seven taps, rectangular window (type 13): the ideal values themselves.
    std::vector<float> small (7);
    Convolver::designHalfBandKernel (small.data(), 7, 13);
    const auto third = static_cast<float> (-1.0 / (3.0 * std::numbers::pi));
    const auto first = static_cast<float> (1.0 / std::numbers::pi);
    EXPECT_EQ (small, (std::vector<float> { third, 0.0f, first, 0.5f, first, 0.0f, third }));
}

// A curve delivered at another rate is rebuilt with ceil (N R / Rk) samples and the delivered curve's gain at the
// DFT bin nearest 440 Hz, for rates up and down.
TEST (KestruneMatchingEqIRConvolver, ACurveAtAnotherRateKeepsItsGainAt440Hz)
{
    struct Case
    {
        float curveRate, runningRate;
        int length;
    };

    const Case cases[] = {
        { 44100.0f, 96000.0f, 1000 },  { 96000.0f, 48000.0f, 4096 }, { 48000.0f, 44100.0f, 2048 },
        { 192000.0f, 96000.0f, 4096 }, { 48000.0f, 96000.0f, 3000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.curveRate) + " -> " + std::to_string (c.runningRate));
        Convolver convolver;
        prepare (convolver, c.runningRate);

        // A low shelf of about +6 dB below a few hundred hertz on a decaying tail: uneven, with weight at 440 Hz.
        std::vector<float> curve ((std::size_t) c.length, 0.0f);
        for (int i = 0; i < c.length; ++i)
            curve[(std::size_t) i] =
                (i == 0 ? 1.0f : 0.0f) + static_cast<float> (0.02 * std::exp (-0.02 * i * 48000.0 / c.curveRate));

        ASSERT_TRUE (convolver.loadCurve (curve.data(), c.length, c.curveRate));
        std::vector<float> silence (blockSize, 0.0f);
        convolver.runMono (silence.data(), silence.data(), blockSize);

        const auto& engine = convolver.getEngineInUse();
        const auto expectedLength = (int) std::ceil ((float) c.length * c.runningRate / c.curveRate);
        ASSERT_LE (engine.getImpulseResponseLength(), std::max (expectedLength, 64));

        // The engine holds the rebuilt curve cut after its last sample of 1e-6 or more; the cut tail is below
        // that, so the bin of the full length is the one to compare.
        std::vector<float> rebuilt ((std::size_t) expectedLength, 0.0f);
        std::copy (engine.getImpulseResponse(),
                   engine.getImpulseResponse() + std::min (engine.getImpulseResponseLength(), expectedLength),
                   rebuilt.begin());

        const auto given = binMagnitudeAt440 (curve.data(), c.length, c.curveRate);
        EXPECT_NEAR (binMagnitudeAt440 (rebuilt.data(), expectedLength, c.runningRate), given, 2.0e-3 * given);
    }
}
} // namespace

namespace
{
// However the host cuts its audio the convolution is the same (to float rounding: the partitions' transforms
// differ), the blocks neither allocate nor lock, and a kernel whose first tap is its peak puts an impulse where
// the reported latency (0) says.
TEST (KestruneMatchingEqIRConvolver, BlocksOfAnySizeEqualOneLongBlockWithoutAllocatingOrLocking)
{
    constexpr int length = 20000;
    std::vector<float> curve (3000);
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = (i == 0 ? 0.8f : 0.0f) + 0.1f * std::exp (-0.003f * (float) i) * std::cos (0.07f * (float) i);

    std::vector<float> signal (length);
    for (int i = 0; i < length; ++i)
        signal[(std::size_t) i] = std::sin (0.013f * (float) i) * 0.5f + ((i * 7919) % 101 - 50) * 0.002f;

    Convolver whole, parts;

    for (auto* convolver : { &whole, &parts })
    {
        convolver->setSampleRate (96000.0f);
        ASSERT_TRUE (convolver->loadCurve (curve.data(), (int) curve.size(), 96000.0f));
    }

    whole.setMaximumBlockSize (length);
    parts.setMaximumBlockSize (512);

    auto one = signal;
    whole.runMono (one.data(), one.data(), length);

    auto many = signal;
    std::size_t allocations = 0, locks = 0;
    {
        const kestrune::test::AllocationCounter allocationCounter;
        const kestrune::test::MutexLockCounter lockCounter;
        const int sizes[] = { 1, 7, 64, 512 };

        for (int done = 0, k = 0; done < length; ++k)
        {
            const auto count = std::min (sizes[k % 4], length - done);
            parts.runMono (many.data() + done, many.data() + done, count);
            done += count;
        }

        allocations = allocationCounter.total();
        locks = lockCounter.locks();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);

    for (int i = 0; i < length; ++i)
        ASSERT_NEAR (many[(std::size_t) i], one[(std::size_t) i], 2.0e-6f) << i;

    std::vector<float> impulseBlock (512, 0.0f);
    impulseBlock[100] = 1.0f;
    parts.reset();
    parts.runMono (impulseBlock.data(), impulseBlock.data(), 512);
    const auto peak = std::max_element (impulseBlock.begin(), impulseBlock.end(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (parts.getLatency(), 0.0f);
    EXPECT_EQ (peak - impulseBlock.begin(), 100);
}
} // namespace

//==============================================================================
TEST (KestruneMatchingEqIRConvolver, WithoutACurveTheInputPassesExactlyAndACurveTakesOverAtItsBlock)
{
    Convolver convolver;
    prepare (convolver, 48000.0f);
    convolver.setOutputGain (0.5f);

    std::vector<float> signal (4 * blockSize);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin (0.01f * static_cast<float> (i * i)) * 0.75f;

    // The unit impulse skips the transforms: every sample is the input times the gain, to the bit, in place or
    // not.
    std::vector<float> out (signal.size());
    convolver.runMono (signal.data(), out.data(), static_cast<int> (signal.size()));
    auto inPlace = signal;
    convolver.runMono (inPlace.data(), inPlace.data(), static_cast<int> (inPlace.size()));

    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        ASSERT_EQ (out[i], signal[i] * 0.5f) << i;
        ASSERT_EQ (inPlace[i], signal[i] * 0.5f) << i;
    }

    // A curve that is not flat is convolved from its first block on: a two-tap average.
    const auto average = twoTapAverage (64);
    ASSERT_TRUE (convolver.loadCurve (average.data(), 64, 48000.0f));
    std::vector<float> averaged (signal.size());
    convolver.runMono (signal.data(), averaged.data(), static_cast<int> (signal.size()));

    EXPECT_NEAR (averaged[0], 0.5f * average[0] * signal[0], 1.0e-6f);
    for (std::size_t i = 1; i < signal.size(); ++i)
        ASSERT_NEAR (averaged[i], 0.5f * (average[0] * signal[i] + average[1] * signal[i - 1]), 1.0e-6f) << i;

    // And back to flat: exact again.
    convolver.resetToDefaultKernel();
    convolver.runMono (signal.data(), out.data(), static_cast<int> (signal.size()));
    for (std::size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ (out[i], signal[i] * 0.5f) << i;
}
