#include "dsp/delay/FilteredPingPongDelayEffect.h"

#include "AllocationCounter.h"
#include "sorvik/src/dsp/filters/FilterMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using P = Sorvik::DelayEffectParameter;
using Sorvik::ProcessingMode;

/** The effect with the mode timer and the mode hook in reach. */
class TestDelay : public Sorvik::FilteredPingPongDelayEffect<float>
{
public:
    using Sorvik::AudioProcessor::modeTimerPeriod;
    using Sorvik::AudioProcessor::pendingSecondaryMode;
    using Sorvik::FilteredPingPongDelayEffect<float>::processingModeWillChange;
};

constexpr int blockSize = 512;

std::unique_ptr<TestDelay> preparedDelay (float rate, int maximumBlockSize = blockSize)
{
    auto delay = std::make_unique<TestDelay>();
    delay->setSampleRate (rate);
    delay->setMaximumBlockSize (maximumBlockSize);
    delay->reset();
    return delay;
}

void setPlain (TestDelay& delay, int index, float plainValue)
{
    ASSERT_TRUE (delay.setParameterPlainValue (index, plainValue).succeeded);
}

/** Echoes only: dry 0, wet 1. */
void echoesOnly (TestDelay& delay, float feedback)
{
    setPlain (delay, P::DryLevel, 0.0f);
    setPlain (delay, P::WetLevel, 1.0f);
    setPlain (delay, P::Feedback, feedback);
}

enum class Layout
{
    Mono,
    MonoToStereo,
    Stereo
};

struct Stereo
{
    std::vector<float> left, right;
};

/** Runs the inputs through the layout's float entry in blocks; a mono output lands in `left`. */
Stereo render (TestDelay& delay, Layout layout, const std::vector<float>& inL, const std::vector<float>& inR,
               int block = blockSize)
{
    const auto length = (int) inL.size();
    Stereo out { std::vector<float> (inL.size()), std::vector<float> (inL.size()) };

    for (int start = 0; start < length; start += block)
    {
        const auto n = std::min (block, length - start);
        const auto* l = inL.data() + start;
        const auto* r = inR.data() + start;
        auto* outL = out.left.data() + start;
        auto* outR = out.right.data() + start;

        if (layout == Layout::Mono)
            delay.runMono (l, outL, n);
        else if (layout == Layout::MonoToStereo)
            delay.runMonoToStereo (l, outL, outR, n);
        else
            delay.runStereo (l, r, outL, outR, n);
    }

    return out;
}

std::vector<float> sine (double frequency, double rate, int length, int burstLength, float amplitude = 1.0f)
{
    std::vector<float> x ((std::size_t) length);

    for (int n = 0; n < std::min (length, burstLength); ++n)
        x[(std::size_t) n] = amplitude * (float) std::sin (2.0 * std::numbers::pi * frequency / rate * n);

    return x;
}

std::vector<double> toDouble (const std::vector<float>& x)
{
    return std::vector<double> (x.begin(), x.end());
}

/** Least-squares phasor of the sinusoid at w in y[first .. last): y ≈ Im (phasor · e^{jwn}). */
std::complex<double> fittedPhasor (const std::vector<float>& y, double w, int first, int last)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;

    for (int n = first; n < last; ++n)
    {
        const double s = std::sin (w * n), c = std::cos (w * n);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y[(std::size_t) n] * s;
        yc += y[(std::size_t) n] * c;
    }

    const double determinant = ss * cc - sc * sc;
    return { (ys * cc - yc * sc) / determinant, (yc * ss - ys * sc) / determinant };
}

double energy (const std::vector<float>& x, int first, int last)
{
    double sum = 0.0;

    for (int n = first; n < last; ++n)
        sum += (double) x[(std::size_t) n] * x[(std::size_t) n];

    return sum;
}

//==============================================================================
TEST (PingPongDelay, StartsFromItsParameters)
{
    TestDelay delay;

    EXPECT_EQ (delay.getComponentName(), "Filtered Ping Pong Delay");
    EXPECT_EQ (delay.getNumParameters(), 14);
    EXPECT_EQ (delay.getDelaySamples(), 22050); // 500.005 ms at 44100 Hz
    EXPECT_FLOAT_EQ (delay.getFeedback(), 0.5f);
    EXPECT_FLOAT_EQ (delay.getDryLevel(), 1.0f);
    EXPECT_FLOAT_EQ (delay.getWetLevel(), 0.5f);
    EXPECT_TRUE (delay.isPingPong());
    EXPECT_FALSE (delay.isTempoSynced());
    EXPECT_FLOAT_EQ (delay.getHighPassDesign (1).frequency, 10.0f);
    EXPECT_FLOAT_EQ (delay.getLowPassDesign (1).frequency, 22000.0f);
    EXPECT_EQ (delay.getHighPassDesign (0).type, (int) Sorvik::BiquadType::HighPass);
    EXPECT_EQ (delay.getLowPassDesign (0).type, (int) Sorvik::BiquadType::LowPass);
    EXPECT_FLOAT_EQ (delay.getLfo (0).rate, 0.1f);
    EXPECT_EQ (delay.getLfo (1).shape, Sorvik::LfoShape::Sine);
    EXPECT_EQ (delay.getMaximumModulation(), 9);
    EXPECT_EQ (delay.modeTimerPeriod.load(), 1764000); // 20 echoes of 500 ms, four times over
    EXPECT_EQ (delay.pendingSecondaryMode.load(), ProcessingMode::Bypass);
}

TEST (PingPongDelay, DelayTimeInSamplesFollowsTheRate)
{
    // Plain delays round to the nearest sample, and a rate change carries the delay over as a duration.
    struct Case
    {
        float rate, normalisedTime;
        int expectedSamples;
        float nextRate;
        int expectedAfterRateChange;
    };
    const Case cases[] = {
        { 44100.0f, 0.5f, 22050, 48000.0f, 24000 }, // 500.005 ms
        { 48000.0f, 0.5f, 24000, 96000.0f, 48000 }, { 96000.0f, 1.0f, 96000, 44100.0f, 44100 },
        { 44100.0f, 0.25f, 11025, 22050.0f, 5513 }, // 250.0075 ms: 11025.33, then 5512.5 from 11025 samples
        { 44100.0f, 0.0f, 1, 96000.0f, 2 },         // 0.01 ms is no sample at all: held at 1
    };

    for (const auto& c : cases)
    {
        auto delay = preparedDelay (c.rate);
        delay->setParameterValue (P::DelayTime, c.normalisedTime);
        EXPECT_EQ (delay->getDelaySamples(), c.expectedSamples) << c.normalisedTime << " at " << c.rate;

        delay->setSampleRate (c.nextRate);
        EXPECT_EQ (delay->getDelaySamples(), c.expectedAfterRateChange) << c.normalisedTime << " to " << c.nextRate;
        EXPECT_EQ (delay->getLine (1).getDelay(), c.expectedAfterRateChange);
    }

    // Round trips between rates do not drift.
    auto delay = preparedDelay (44100.0f);
    setPlain (*delay, P::DelayTime, 500.0f);

    for (const auto rate : { 48000.0f, 96000.0f, 44100.0f, 48000.0f, 44100.0f })
        delay->setSampleRate (rate);

    EXPECT_EQ (delay->getDelaySamples(), 22050);
}

TEST (PingPongDelay, SynchronisedDelayIsTheNoteAtTheTempo)
{
    // 60000 / tempo · 4 · note ms; the note is entry (int) (21 v) of the table, the last one at v = 1.
    struct Case
    {
        float rate, tempo, delayTempo;
        int expectedSamples;
    };
    const Case cases[] = {
        { 44100.0f, 120.0f, 0.5f, 22050 },    // 1/4: 500 ms
        { 44100.0f, 120.0f, 1.0f, 264600 },   // 3 whole notes: 6000 ms
        { 44100.0f, 120.0f, 0.999f, 264600 }, // entry 20 as well
        { 48000.0f, 120.0f, 0.0f, 2000 },     // 1/48: 41.67 ms
        { 48000.0f, 90.0f, 0.3f, 10667 },     // 1/12: 222.22 ms
        { 44100.0f, 140.0f, 0.75f, 50400 },   // 2/3: 1142.86 ms
        { 96000.0f, 60.0f, 0.6f, 128000 },    // entry 12, 1/3: 1333.33 ms
        { 44100.0f, 20.0f, 1.0f, 1587600 },   // the slowest tempo the lines are sized for: 36 s
        { 44100.0f, 10.0f, 1.0f, 1587600 },   // slower tempos are timed at it
        { 44100.0f, 0.0f, 0.5f, 132300 },     // so is a host that reports no tempo (1/4 at 20: 3 s)
        { 44100.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 132300 },
    };

    for (const auto& c : cases)
    {
        auto delay = preparedDelay (c.rate);
        delay->setParameterValue (P::DelayTempo, c.delayTempo);
        delay->setParameterValue (P::BpmSync, 1.0f);
        delay->setTempo (c.tempo);
        EXPECT_TRUE (delay->isTempoSynced());
        EXPECT_EQ (delay->getDelaySamples(), c.expectedSamples) << c.tempo << " bpm, " << c.delayTempo;
    }
}

TEST (PingPongDelay, TempoOnlyRetimesASynchronisedDelay)
{
    auto delay = preparedDelay (44100.0f);
    setPlain (*delay, P::DelayTime, 100.0f);
    delay->setParameterValue (P::DelayTempo, 0.5f);

    delay->setTempo (60.0f);
    EXPECT_EQ (delay->getDelaySamples(), 4410);

    delay->setParameterValue (P::BpmSync, 1.0f);
    EXPECT_EQ (delay->getDelaySamples(), 44100); // a quarter at 60 bpm

    delay->setTempo (120.0f);
    EXPECT_EQ (delay->getDelaySamples(), 22050);

    delay->setParameterValue (P::DelayTime, 0.9f); // ignored while synchronised
    EXPECT_EQ (delay->getDelaySamples(), 22050);

    delay->setParameterValue (P::BpmSync, 0.0f);
    EXPECT_EQ (delay->getDelaySamples(), 39690); // 900.001 ms
}

//==============================================================================
TEST (PingPongDelay, EchoesDecayByTheFeedbackAndBounceBetweenSides)
{
    // A 1 kHz burst, echoes 100 ms apart. Echo k is the feedback to the power k (the filters at 10 Hz and 22 kHz
    // leave 1 kHz alone) and, in ping-pong, lands on the left for even k and on the right for odd k. Echoes are
    // tapped once the write has advanced the line, so the first one leaves one sample before the delay is up and
    // every later one a whole delay after it.
    enum class Sides
    {
        MonoOutput,
        Alternating,
        Both,
        LeftOnly
    };
    struct Case
    {
        const char* name;
        bool pingPong;
        Layout layout;
        float leftInput, rightInput, feedback;
        Sides sides;
        float scale;
    };
    const Case cases[] = {
        { "mono", true, Layout::Mono, 1.0f, 0.0f, 0.5f, Sides::MonoOutput, 1.0f },
        { "ping-pong, mono in", true, Layout::MonoToStereo, 1.0f, 0.0f, 0.5f, Sides::Alternating, 1.0f },
        { "ping-pong, right in", true, Layout::Stereo, 0.0f, 1.0f, 0.7f, Sides::Alternating, 1.0f },
        { "ping-pong, both in", true, Layout::Stereo, 0.5f, 0.25f, 0.9f, Sides::Alternating, 0.75f },
        { "parallel, mono in", false, Layout::MonoToStereo, 1.0f, 0.0f, 0.9f, Sides::Both, 1.0f },
        { "parallel, left in", false, Layout::Stereo, 1.0f, 0.0f, 0.5f, Sides::LeftOnly, 1.0f },
    };

    constexpr double rate = 44100.0, frequency = 1000.0;
    constexpr int delaySamples = 4410, burst = 2048, numEchoes = 5;
    const int length = delaySamples * (numEchoes + 1) + burst;
    const double w = 2.0 * std::numbers::pi * frequency / rate;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto delay = preparedDelay ((float) rate);
        echoesOnly (*delay, c.feedback);
        delay->setParameterValue (P::PingPong, c.pingPong ? 1.0f : 0.0f);
        setPlain (*delay, P::DelayTime, 100.0f);
        ASSERT_EQ (delay->getDelaySamples(), delaySamples);

        const auto out = render (*delay, c.layout, sine (frequency, rate, length, burst, c.leftInput),
                                 sine (frequency, rate, length, burst, c.rightInput));
        const auto left = toDouble (out.left), right = toDouble (out.right);

        for (int k = 0; k < numEchoes; ++k)
        {
            const int first = delaySamples - 1 + k * delaySamples + 256, last = first + burst - 256 - 64;
            const auto expected = c.scale * std::pow (c.feedback, k);
            const bool onLeft = c.sides != Sides::Alternating || k % 2 == 0;
            const bool onRight = c.sides == Sides::Both || (c.sides == Sides::Alternating && k % 2 == 1);

            EXPECT_NEAR (kestrune::test::fittedAmplitude (left, w, first, last), onLeft ? expected : 0.0,
                         onLeft ? 2.0e-3 * expected : 1.0e-3)
                << "echo " << k << " left";

            if (c.layout != Layout::Mono)
            {
                EXPECT_NEAR (kestrune::test::fittedAmplitude (right, w, first, last), onRight ? expected : 0.0,
                             onRight ? 2.0e-3 * expected : 1.0e-3)
                    << "echo " << k << " right";
            }
        }

        // Nothing comes out before the first echo is due.
        EXPECT_EQ (energy (out.left, 0, delaySamples - 1), 0.0);
        EXPECT_EQ (energy (out.right, 0, delaySamples - 1), 0.0);
    }
}

TEST (PingPongDelay, DryAndWetLevelsMixTheInputWithTheEcho)
{
    // The output is dry × input + wet × echo: against the echo measured alone, as phasors of a 1 kHz sine.
    constexpr double w = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
    const auto x = sine (1000.0, 44100.0, 12000, 12000);

    auto outputPhasors = [&] (float dry, float wet)
    {
        auto delay = preparedDelay (44100.0f);
        setPlain (*delay, P::DryLevel, dry);
        setPlain (*delay, P::WetLevel, wet);
        setPlain (*delay, P::Feedback, 0.0f);
        setPlain (*delay, P::DelayTime, 100.0f);
        const auto out = render (*delay, Layout::Mono, x, x);
        return std::pair (fittedPhasor (out.left, w, 0, 4409), fittedPhasor (out.left, w, 6000, 12000));
    };

    const auto echo = outputPhasors (0.0f, 1.0f).second;
    const auto [beforeEcho, withEcho] = outputPhasors (0.25f, 0.75f);

    EXPECT_NEAR (std::abs (echo), 1.0, 1.0e-3);
    EXPECT_NEAR (std::abs (beforeEcho - 0.25), 0.0, 1.0e-6);
    EXPECT_NEAR (std::abs (withEcho - (0.25 + 0.75 * echo)), 0.0, 1.0e-6);
}

TEST (PingPongDelay, EchoFiltersShapeBothSides)
{
    // Steady sines through a 10 ms echo with no feedback: the output is the echo through the low-pass and then
    // the high-pass. Targets are the analog second-order Butterworth magnitudes the matched designs follow.
    struct Case
    {
        float rate, highPassHz, lowPassHz;
        double frequency, expectedDb, toleranceDb;
    };
    const Case cases[] = {
        { 44100.0f, 1000.0f, 22000.0f, 1000.0, -3.0103, 0.1 }, { 44100.0f, 10.0f, 1000.0f, 1000.0, -3.0103, 0.1 },
        { 48000.0f, 10.0f, 1000.0f, 1000.0, -3.0103, 0.1 },    { 44100.0f, 1000.0f, 22000.0f, 100.0, -40.0002, 0.3 },
        { 44100.0f, 10.0f, 1000.0f, 100.0, -0.0002, 0.05 },    { 44100.0f, 500.0f, 5000.0f, 1581.14, -0.0864, 0.05 },
    };

    for (const auto& c : cases)
    {
        auto delay = preparedDelay (c.rate);
        echoesOnly (*delay, 0.0f);
        delay->setParameterValue (P::PingPong, 0.0f);
        setPlain (*delay, P::DelayTime, 10.0f);
        setPlain (*delay, P::HpfFrequency, c.highPassHz);
        setPlain (*delay, P::LpfFrequency, c.lowPassHz);

        const int length = (int) c.rate;
        const auto w = 2.0 * std::numbers::pi * c.frequency / c.rate;
        const auto x = sine (c.frequency, c.rate, length, length);
        const auto out = render (*delay, Layout::MonoToStereo, x, x);
        const auto input = kestrune::test::fittedAmplitude (toDouble (x), w, length / 2, length);

        for (const auto* side : { &out.left, &out.right })
            EXPECT_NEAR (kestrune::test::toDb (kestrune::test::fittedAmplitude (toDouble (*side), w, length / 2, length)
                                               / input),
                         c.expectedDb, c.toleranceDb)
                << c.frequency << " Hz, high-pass " << c.highPassHz << ", low-pass " << c.lowPassHz << " at " << c.rate;
    }
}

//==============================================================================
TEST (PingPongDelay, ModulationPullsTheTapInByInterpolation)
{
    // The square LFO holds +1 for its first half cycle (5 s at 0.1 Hz), which pulls the tap in by depth × 9 samples
    // at 44100 Hz. Against the unmodulated echo, a linearly interpolated tap between the two neighbouring samples
    // multiplies a 1 kHz sine by ((1 - f) e^{-jw(i-1)} + f e^{-jwi}) e^{jw(D-1)}, with i + f the modulated delay.
    const float depths[] = { 0.25f, 0.5f, 1.0f, 0.0f };
    constexpr double rate = 44100.0;
    constexpr int delaySamples = 200, length = 22050;
    const double w = 2.0 * std::numbers::pi * 1000.0 / rate;
    const auto x = sine (1000.0, rate, length, length);

    auto echoPhasor = [&] (float depth)
    {
        auto delay = preparedDelay ((float) rate);
        echoesOnly (*delay, 0.0f);
        delay->setParameterValue (P::ModulationType, 0.2f);
        EXPECT_EQ (delay->getLfo (0).shape, Sorvik::LfoShape::Square);
        setPlain (*delay, P::ModulationDepth, depth);
        delay->setDelaySamples (delaySamples);
        return fittedPhasor (render (*delay, Layout::Mono, x, x).left, w, 2000, length);
    };

    const auto unmodulated = echoPhasor (0.0f);

    for (const auto depth : depths)
    {
        const double m = delaySamples - depth * 9.0;
        const double i = std::floor (m), f = m - i;
        const auto expected = ((1.0 - f) * std::polar (1.0, -w * (i - 1.0)) + f * std::polar (1.0, -w * i))
                              * std::polar (1.0, w * (delaySamples - 1.0));

        EXPECT_NEAR (std::abs (echoPhasor (depth) / unmodulated - expected), 0.0, 1.0e-4) << "depth " << depth;
    }
}

TEST (PingPongDelay, StereoLanesGiveTheBitsOfMonoRuns)
{
    // Side by side (no bouncing) the channels share nothing, so the stereo path, whose two echo taps filter in
    // the lanes of one pair, must give each channel exactly what the sample-by-sample mono path gives it. The
    // signal runs past the end of the rings: the stereo path moves through them in runs between wrap points.
    std::mt19937 generator (57);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    const int length = preparedDelay (48000.0f)->getLine (0).getReservedCapacity() + 1500;
    std::vector<float> inL ((std::size_t) length), inR ((std::size_t) length);

    for (int n = 0; n < length; ++n)
    {
        inL[(std::size_t) n] = 0.6f * (float) std::sin (0.031 * n + 0.00002 * n * n) + 0.2f * uniform (generator);
        inR[(std::size_t) n] = 0.5f * uniform (generator);
    }

    struct Case
    {
        float feedback, modulationDepth;
    };
    const Case cases[] = { { 0.0f, 0.0f }, { 0.7f, 0.0f }, { 0.0f, 0.8f }, { 0.7f, 0.8f } };

    for (const int block : { 1, 7, 64, 512 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (::testing::Message()
                          << "block " << block << ", feedback " << c.feedback << ", depth " << c.modulationDepth);
            auto configure = [&]
            {
                auto delay = preparedDelay (48000.0f, block);
                setPlain (*delay, P::DryLevel, 0.5f);
                setPlain (*delay, P::WetLevel, 0.8f);
                setPlain (*delay, P::Feedback, c.feedback);
                delay->setParameterValue (P::PingPong, 0.0f);
                delay->setDelaySamples (97);
                setPlain (*delay, P::HpfFrequency, 120.0f);
                setPlain (*delay, P::LpfFrequency, 5000.0f);
                setPlain (*delay, P::ModulationRate, 3.0f);
                setPlain (*delay, P::ModulationDepth, c.modulationDepth);
                return delay;
            };

            auto stereo = configure();
            auto monoLeft = configure();
            auto monoRight = configure();
            const auto both = render (*stereo, Layout::Stereo, inL, inR, block);
            EXPECT_EQ (both.left, render (*monoLeft, Layout::Mono, inL, inL, block).left);
            EXPECT_EQ (both.right, render (*monoRight, Layout::Mono, inR, inR, block).left);
        }
    }
}

TEST (PingPongDelay, ModulationTypePicksTheShape)
{
    struct Case
    {
        float value;
        int shape;
    };
    const Case cases[] = { { 0.0f, 0 }, { 0.19f, 0 }, { 0.2f, 1 }, { 0.45f, 2 },
                           { 0.6f, 3 }, { 0.8f, 4 },  { 1.0f, 4 }, { -0.5f, 0 } };
    TestDelay delay;

    for (const auto& c : cases)
    {
        delay.setParameterValue (P::ModulationType, c.value);
        EXPECT_EQ (delay.getLfo (0).shape, c.shape) << c.value;
        EXPECT_EQ (delay.getLfo (1).shape, c.shape) << c.value;
    }
}

TEST (PingPongDelay, ModulationRangeIsAFixedDurationAtEveryRate)
{
    // 0.2 ms to the nearest sample, however many rate changes came before.
    struct Case
    {
        std::vector<float> rates;
        int expected;
    };
    const Case cases[] = {
        { { 44100.0f }, 9 },
        { { 48000.0f }, 10 },
        { { 96000.0f }, 19 },
        { { 48000.0f, 44100.0f, 48000.0f, 44100.0f, 48000.0f, 44100.0f }, 9 },
        { { 22050.0f, 192000.0f }, 38 },
    };

    for (const auto& c : cases)
    {
        TestDelay delay;

        for (const auto rate : c.rates)
            delay.setSampleRate (rate);

        EXPECT_EQ (delay.getMaximumModulation(), c.expected) << c.rates.back();
        EXPECT_FLOAT_EQ (delay.getLfo (0).sampleRate, c.rates.back());
    }
}

TEST (PingPongDelay, ModulationNeverTapsBehindTheNewestSample)
{
    // A five-sample delay pulled in by half the swing asks for a tap at 0.5 samples, which would blend in the
    // oldest sample of the line; the tap stops at the newest sample, so the echo is the input itself.
    auto delay = preparedDelay (44100.0f);
    echoesOnly (*delay, 0.0f);
    delay->setParameterValue (P::ModulationType, 0.2f);
    setPlain (*delay, P::ModulationDepth, 0.5f);
    delay->setDelaySamples (5);

    const auto x = sine (1000.0, 44100.0, 4096, 4096);
    const auto out = render (*delay, Layout::Mono, x, x);
    const double w = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
    EXPECT_NEAR (kestrune::test::fittedAmplitude (toDouble (out.left), w, 1024, 4096), 1.0, 2.0e-3);
}

//==============================================================================
TEST (PingPongDelay, TailTimerCoversTheAudibleEchoes)
{
    // Echoes until the wet level times (0.99 · feedback)^k falls to 1e-6, four delays each, at most 120 s.
    struct Case
    {
        float rate, delayMs, feedback, wet;
        int expectedPeriod;
    };
    const Case cases[] = {
        { 44100.0f, 500.0f, 0.5f, 0.5f, 1764000 }, // 20 echoes: 40 s
        { 44100.0f, 500.0f, 0.0f, 0.5f, 176400 },  // 2 echoes: 4 s
        { 44100.0f, 500.0f, 0.5f, 0.0f, 88200 },   // no wet signal: one delay, 2 s
        { 48000.0f, 250.0f, 0.25f, 1.0f, 528000 }, // 11 echoes: 11 s
        { 44100.0f, 500.0f, 1.0f, 1.0f, 5292000 }, // 1376 echoes, capped at 120 s
        { 44100.0f, 900.0f, 1.2f, 1.0f, 5292000 }, // growing echoes end at the cap too
    };

    for (const auto& c : cases)
    {
        auto delay = preparedDelay (c.rate);
        setPlain (*delay, P::DelayTime, c.delayMs);
        setPlain (*delay, P::WetLevel, c.wet);
        delay->setParameterValue (P::Feedback, c.feedback);

        EXPECT_EQ (delay->modeTimerPeriod.load(), c.expectedPeriod)
            << c.delayMs << " ms, feedback " << c.feedback << ", wet " << c.wet;
        EXPECT_EQ (delay->pendingSecondaryMode.load(), ProcessingMode::Bypass);
    }
}

TEST (PingPongDelay, SwitchedOffWithSpilloverRingsOutThenBypasses)
{
    // 10 ms, no feedback, wet 1: 2 echoes of 441 samples, four times over, is a tail of 80 ms = 3528 samples. The
    // switch to Bypass comes at the end of the first block that reaches it.
    struct Case
    {
        int block, blocksUntilBypass;
    };
    const Case cases[] = { { 512, 7 }, { 441, 8 }, { 1000, 4 }, { 32, 111 } };

    for (const auto& c : cases)
    {
        auto delay = preparedDelay (44100.0f, 1024);
        setPlain (*delay, P::DelayTime, 10.0f);
        setPlain (*delay, P::Feedback, 0.0f);
        setPlain (*delay, P::WetLevel, 1.0f);
        setPlain (*delay, P::TailSpillover, 1.0f);
        ASSERT_EQ (delay->modeTimerPeriod.load(), 3528);

        // An impulse just before switching off: its echo is due after the switch.
        std::vector<float> impulse ((std::size_t) c.block), silence ((std::size_t) c.block);
        impulse.back() = 1.0f;
        render (*delay, Layout::MonoToStereo, impulse, impulse, c.block);

        delay->setParameterValue (P::Status, 0.0f);
        ASSERT_EQ (delay->getSecondaryMode(), ProcessingMode::Tail);

        double echoEnergy = 0.0;

        for (int k = 1; k < c.blocksUntilBypass; ++k)
        {
            const auto out = render (*delay, Layout::MonoToStereo, silence, silence, c.block);
            echoEnergy += energy (out.left, 0, c.block);
            ASSERT_EQ (delay->getSecondaryMode(), ProcessingMode::Tail) << "block " << k << " of " << c.block;
        }

        render (*delay, Layout::MonoToStereo, silence, silence, c.block);
        EXPECT_EQ (delay->getSecondaryMode(), ProcessingMode::Bypass) << "block size " << c.block;
        EXPECT_GT (echoEnergy, 0.1) << "the echo rang out in the tail";

        // Bypassed, the input passes untouched.
        const auto x = sine (1000.0, 44100.0, c.block, c.block);
        const auto out = render (*delay, Layout::MonoToStereo, x, x, c.block);
        EXPECT_EQ (out.left, x);
        EXPECT_EQ (out.right, x);
    }
}

TEST (PingPongDelay, SwitchingOnAgainEndsTheTailAtOnce)
{
    auto delay = preparedDelay (44100.0f);
    setPlain (*delay, P::TailSpillover, 1.0f);
    std::vector<float> silence (blockSize);

    delay->setParameterValue (P::Status, 0.0f);
    ASSERT_EQ (delay->getSecondaryMode(), ProcessingMode::Tail);
    render (*delay, Layout::Stereo, silence, silence);

    delay->setParameterValue (P::Status, 1.0f);
    EXPECT_EQ (delay->getSecondaryMode(), ProcessingMode::Process);
}

TEST (PingPongDelay, SwitchingOffClearsTheEchoesUnlessTheyMaySpillOver)
{
    // Echoes fed before the switch either survive it (and ring on) or are gone for good.
    enum class Switch
    {
        StatusOff,
        PrimaryBypass,
        BypassAnnounced
    };
    struct Case
    {
        const char* name;
        Switch how;
        bool spillover;
        int expectedSecondaryMode;
        bool echoesSurvive;
    };
    const Case cases[] = {
        { "status off", Switch::StatusOff, false, ProcessingMode::Bypass, false },
        { "status off, spillover", Switch::StatusOff, true, ProcessingMode::Tail, true },
        { "primary bypass, spillover", Switch::PrimaryBypass, true, ProcessingMode::Process, false },
        { "primary bypass", Switch::PrimaryBypass, false, ProcessingMode::Process, false },
        { "bypass announced, spillover", Switch::BypassAnnounced, true, ProcessingMode::Tail, true },
        { "bypass announced", Switch::BypassAnnounced, false, ProcessingMode::Process, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto delay = preparedDelay (44100.0f);
        setPlain (*delay, P::TailSpillover, c.spillover ? 1.0f : 0.0f);
        setPlain (*delay, P::DelayTime, 20.0f);
        const auto x = sine (1000.0, 44100.0, blockSize, blockSize);
        render (*delay, Layout::Stereo, x, x);

        if (c.how == Switch::StatusOff)
            delay->setParameterValue (P::Status, 0.0f);
        else if (c.how == Switch::PrimaryBypass)
            delay->setProcessingMode (ProcessingMode::Bypass);
        else
            delay->processingModeWillChange (ProcessingMode::Bypass, false);

        EXPECT_EQ (delay->getSecondaryMode(), c.expectedSecondaryMode);

        delay->setProcessingMode (ProcessingMode::Process);
        delay->setSecondaryMode (ProcessingMode::Process);
        std::vector<float> silence (4 * blockSize);
        const auto out = render (*delay, Layout::Stereo, silence, silence);

        if (c.echoesSurvive)
            EXPECT_GT (energy (out.left, 0, 4 * blockSize) + energy (out.right, 0, 4 * blockSize), 1.0);
        else
            EXPECT_EQ (energy (out.left, 0, 4 * blockSize) + energy (out.right, 0, 4 * blockSize), 0.0);
    }
}

//==============================================================================
TEST (PingPongDelay, PlaybackNeverTouchesTheHeap)
{
    // Everything a host may do while playing: blocks in every layout and mode, tempo changes down to no tempo,
    // the longest synchronised delay, every parameter, and a tail running out into Bypass.
    auto delay = preparedDelay (48000.0f);
    const auto capacity = delay->getLine (0).getReservedCapacity();
    std::mt19937 generator (31);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> left (blockSize), right (blockSize), outL (blockSize), outR (blockSize);

    auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int n = 0; n < blockSize; ++n)
            {
                left[(std::size_t) n] = distribution (generator);
                right[(std::size_t) n] = distribution (generator);
            }

            delay->runStereo (left.data(), right.data(), outL.data(), outR.data(), blockSize);
            delay->runMonoToStereo (left.data(), outL.data(), outR.data(), blockSize);
            delay->runMono (left.data(), outL.data(), blockSize);
            delay->runStereo (outL.data(), outR.data(), outL.data(), outR.data(), blockSize);
        }
    };

    kestrune::test::AllocationCounter counter;

    play (4);
    delay->setParameterValue (P::BpmSync, 1.0f);
    delay->setParameterValue (P::DelayTempo, 1.0f);

    for (const auto tempo : { 120.0f, 20.0f, 10.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 300.0f, 33.3f })
    {
        delay->setTempo (tempo);
        play (1);
    }

    delay->setParameterValue (P::BpmSync, 0.0f);

    for (int index = P::DelayTime; index < P::Count; ++index)
    {
        for (const auto value : { 1.0f, 0.3f })
        {
            delay->setParameterValue (index, value);
            play (1);
        }
    }

    delay->setParameterValue (P::TailSpillover, 1.0f);
    delay->setParameterValue (P::Feedback, 0.0f);
    delay->setParameterValue (P::DelayTime, 0.01f);
    delay->setParameterValue (P::Status, 0.0f);
    play (20);
    const auto modeAfterTail = delay->getSecondaryMode();
    delay->setParameterValue (P::Status, 1.0f);
    delay->setProcessingMode (ProcessingMode::Bypass);
    delay->setProcessingMode (ProcessingMode::Process);
    play (1);

    EXPECT_EQ (counter.total(), 0u);
    EXPECT_EQ (modeAfterTail, ProcessingMode::Bypass);
    EXPECT_EQ (delay->getLine (0).getReservedCapacity(), capacity);
    EXPECT_EQ (delay->getLine (1).getReservedCapacity(), capacity);
}
} // namespace

TEST (PingPongDelay, FeedingRunsAheadOfTheirEchoesGivesTheBitsOfSampleBySample)
{
    // Unmodulated stereo echoes feed a run of both lines first and filter its echoes after, where that cannot
    // change a sample. Beside the loop that keeps each sample's feed and echo together: bouncing and side by side,
    // stereo and mono-to-stereo inputs, the shortest delays (a feed reading what the previous few wrote), a delay at
    // the capacity (the read index just ahead of the write index), feedback that keeps the lines busy, calls of
    // 7 to 512 and a signal long enough to wrap the rings.
    constexpr float rate = 48000.0f;
    const int capacity = preparedDelay (rate)->getLine (0).getReservedCapacity();
    const int length = capacity + 1500;
    std::mt19937 generator (91);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> inL ((std::size_t) length), inR ((std::size_t) length);

    for (int n = 0; n < length; ++n)
    {
        inL[(std::size_t) n] = 0.6f * (float) std::sin (0.031 * n + 0.00002 * n * n) + 0.2f * uniform (generator);
        inR[(std::size_t) n] = 0.5f * uniform (generator);
    }

    for (const bool bouncing : { true, false })
    {
        for (const auto layout : { Layout::Stereo, Layout::MonoToStereo })
        {
            for (const int delaySamples : { 1, 3, 4, 5, 97, capacity - 1 })
            {
                for (const float feedback : { 0.95f })
                {
                    for (const int block : { 7, 64, 512 })
                    {
                        SCOPED_TRACE (::testing::Message() << (bouncing ? "bouncing" : "side by side") << ", layout "
                                                           << (int) layout << ", delay " << delaySamples
                                                           << ", feedback " << feedback << ", block " << block);
                        auto configure = [&] (bool reference)
                        {
                            auto delay = preparedDelay (rate, block);
                            setPlain (*delay, P::DryLevel, 0.5f);
                            setPlain (*delay, P::WetLevel, 0.8f);
                            setPlain (*delay, P::Feedback, feedback);
                            delay->setParameterValue (P::PingPong, bouncing ? 1.0f : 0.0f);
                            delay->setDelaySamples (delaySamples);
                            setPlain (*delay, P::HpfFrequency, 120.0f);
                            setPlain (*delay, P::LpfFrequency, 3000.0f);
                            delay->setUsesReferenceKernels (reference);
                            return delay;
                        };

                        const auto runs = render (*configure (false), layout, inL, inR, block);
                        const auto together = render (*configure (true), layout, inL, inR, block);
                        ASSERT_EQ (0,
                                   std::memcmp (runs.left.data(), together.left.data(), sizeof (float) * inL.size()));
                        ASSERT_EQ (0,
                                   std::memcmp (runs.right.data(), together.right.data(), sizeof (float) * inL.size()));
                    }
                }
            }
        }
    }
}
