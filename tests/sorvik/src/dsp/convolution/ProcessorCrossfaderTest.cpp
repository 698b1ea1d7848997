#include "dsp/convolution/ProcessorCrossfader.h"
#include "dsp/delay/DelayMixer.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace
{
using Mixer = Sorvik::DelayMixer<float>;
using Crossfader = Sorvik::ProcessorCrossfader<Mixer, float>;

constexpr int capacity = 88200;

std::vector<float> run (Mixer& mixer, const std::vector<float>& input)
{
    std::vector<float> output (input.size());
    mixer.process (input.data(), output.data(), (int) input.size());
    return output;
}

std::vector<float> impulse (int length)
{
    std::vector<float> x ((std::size_t) length);
    x[0] = 1.0f;
    return x;
}

int peakIndex (const std::vector<float>& x)
{
    int peak = 0;

    for (int i = 1; i < (int) x.size(); ++i)
        if (std::abs (x[(std::size_t) i]) > std::abs (x[(std::size_t) peak]))
            peak = i;

    return peak;
}

//==============================================================================
TEST (DelayMixer, ParametersSetTheDelayInWholeSamples)
{
    struct Case
    {
        float rate;
        int type;
        float value;
        int expectedDelay;
        float expectedMs;
    };
    const Case cases[] = {
        { 44100.0f, Mixer::DelayMs, 100.0f, 4410, 100.0f },
        { 48000.0f, Mixer::DelayMs, 100.0f, 4800, 100.0f },
        { 44100.0f, Mixer::DelayMs, 0.01f, 0, 1000.0f / 44100.0f },      // no sample: held at 1 as a duration
        { 44100.0f, Mixer::DelaySamples, 4410.9f, 4410, 100.0f },        // samples are truncated
        { 44100.0f, Mixer::DelaySamples, 0.0f, 0, 1000.0f / 44100.0f },  //
        { 44100.0f, Mixer::DelayMs, 5000.0f, capacity - 2, 1999.9546f }, // limited to what the line holds
    };

    for (const auto& c : cases)
    {
        Mixer mixer (c.rate, capacity, 44100);
        mixer.setParameter (c.type, c.value);
        EXPECT_EQ (mixer.getLine().getDelay(), c.expectedDelay) << c.type << ": " << c.value;
        EXPECT_FLOAT_EQ (mixer.getParameter (Mixer::DelayMs), c.expectedMs) << c.type << ": " << c.value;
        EXPECT_FLOAT_EQ (mixer.getParameter (Mixer::DelaySamples), (float) std::max (c.expectedDelay, 1));
        EXPECT_EQ (mixer.getLine().getCapacity(), capacity); // never grown
    }

    Mixer mixer (44100.0f, capacity, 44100);
    mixer.setParameter (Mixer::Mix, 0.25f);
    EXPECT_FLOAT_EQ (mixer.getParameter (Mixer::Mix), 0.25f);
    EXPECT_FLOAT_EQ (mixer.getParameter (7), 0.0f);
}

TEST (DelayMixer, TapsDelayAnImpulseAndMixIt)
{
    // The integer tap plays the sample `delay` old; the interpolated one reads at `delay` counted after the write,
    // so it plays the sample delay − 1 old.
    struct Case
    {
        int step;
        int delay;
        float mix;
        int expectedPeak;
    };
    const Case cases[] = {
        { Mixer::IntegerTap, 100, 1.0f, 100 },
        { Mixer::InterpolatedTap, 100, 1.0f, 99 },
        { Mixer::IntegerTap, 1, 0.5f, 1 },
        { Mixer::InterpolatedTap, 4410, 0.5f, 4409 },
    };

    for (const auto& c : cases)
    {
        Mixer mixer (44100.0f, capacity, 44100);
        mixer.setSampleStep (c.step);
        mixer.setParameter (Mixer::DelaySamples, (float) c.delay);
        mixer.setParameter (Mixer::Mix, c.mix);
        auto y = run (mixer, impulse (8192));

        EXPECT_FLOAT_EQ (y[0], 1.0f - c.mix) << c.step << ", " << c.delay;
        EXPECT_FLOAT_EQ (y[(std::size_t) c.expectedPeak], c.mix) << c.step << ", " << c.delay;

        // Nothing anywhere else.
        y[0] = 0.0f;
        y[(std::size_t) c.expectedPeak] = 0.0f;
        EXPECT_EQ (y[(std::size_t) peakIndex (y)], 0.0f) << c.step << ", " << c.delay;
    }
}

TEST (DelayMixer, BlocksGiveTheBitsOfSampleBySample)
{
    // A short line, so that blocks wrap the ring many times, with delays from none to the longest it holds, taps
    // a hair off whole samples (milliseconds at 44.1 and 48 kHz), every mix and calls of 1 to 512 samples, in place
    // and not: each block call gives exactly what processSample gives sample by sample. The signal carries the
    // samples that decide whether a tap at mix 0 can be left unread (-0, subnormals, NaN, infinities, magnitudes on
    // either side of the largest tame one), and runs with subnormals flushed and kept, through a reset and a
    // hand-over of another line's state.
    constexpr int shortCapacity = 100;
    std::vector<float> input (3000);
    unsigned state = 7;

    for (auto& x : input)
    {
        state = state * 1664525u + 1013904223u;
        x = (float) (state >> 8) / (float) (1u << 24) - 0.5f;
    }

    const std::pair<std::size_t, float> awkward[] = {
        { 300, std::numeric_limits<float>::quiet_NaN() },
        { 340, std::numeric_limits<float>::quiet_NaN() }, // a whole tap back from where blocks of 64 start
        { 405, std::numeric_limits<float>::quiet_NaN() }, //
        { 470, std::numeric_limits<float>::quiet_NaN() }, //
        { 574, std::numeric_limits<float>::quiet_NaN() }, //
        { 640, -0.0f },
        { 641, -0.0f },
        { 900, 3.0e38f },
        { 901, -3.0e38f },
        { 1250, std::numeric_limits<float>::infinity() },
        { 1600, -1.0e-40f },
        { 1601, 1.0e-40f },
        { 1602, -0.0f },
        { 2200, 0x1.0p126f },
        { 2201, -0x1.0p126f },
        { 2500, 0x1.000002p126f },
        { 2710, -std::numeric_limits<float>::infinity() },
    };

    for (const auto& [index, value] : awkward)
        input[index] = value;

    // A hand-over brings samples that are not tame just behind the write index.
    std::vector<float> donorInput (input.rbegin(), input.rend());
    donorInput[donorInput.size() - 3] = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        float rate;
        int type;
        float value;
    };
    const Case cases[] = {
        { 44100.0f, Mixer::DelaySamples, 0.0f },   { 44100.0f, Mixer::DelaySamples, 1.0f },
        { 44100.0f, Mixer::DelaySamples, 2.0f },   { 44100.0f, Mixer::DelayMs, 1.0f },
        { 48000.0f, Mixer::DelayMs, 1.3f },        { 44100.0f, Mixer::DelaySamples, (float) shortCapacity - 2.0f },
        { 44100.0f, Mixer::DelaySamples, 500.0f },
    };
    const std::size_t resetAt = 1100, handOverAt = 2000;
    const struct RestoresMode
    {
        unsigned saved = _mm_getcsr();
        ~RestoresMode()
        {
            _mm_setcsr (saved);
        }
    } mode;
    const auto savedMode = mode.saved;

    for (const auto flushMode : { savedMode, savedMode | 0x8040u })
    {
        _mm_setcsr (flushMode);

        for (const auto& c : cases)
        {
            for (const float mix : { 0.0f, 0.3f, 1.0f })
            {
                for (const int call : { 1, 7, 64, 512 })
                {
                    SCOPED_TRACE (::testing::Message()
                                  << c.rate << " Hz, " << c.type << ": " << c.value << ", mix " << mix << ", calls of "
                                  << call << (flushMode != savedMode ? ", flushed" : ""));
                    Mixer perSample (c.rate, shortCapacity, 10), blocks (c.rate, shortCapacity, 10),
                        donor (c.rate, shortCapacity, 10);

                    for (auto* mixer : { &perSample, &blocks, &donor })
                    {
                        mixer->setSampleStep (Mixer::InterpolatedTap);
                        mixer->setParameter (c.type, c.value);
                        mixer->setParameter (Mixer::Mix, mix);
                    }

                    for (std::size_t i = 0; i < donorInput.size(); ++i)
                        donor.processSample (donorInput[i]);

                    auto interrupt = [&] (Mixer& mixer, std::size_t at)
                    {
                        if (at == resetAt)
                            mixer.reset();
                        else if (at == handOverAt)
                            mixer.copyState (donor);
                    };

                    std::vector<float> expected (input.size());

                    for (std::size_t i = 0; i < input.size(); ++i)
                    {
                        interrupt (perSample, i);

                        expected[i] = perSample.processSample (input[i]);
                    }

                    auto output = input;
                    const bool inPlace = call % 2 == 1;

                    for (std::size_t done = 0; done < input.size();)
                    {
                        const auto next = done < resetAt ? resetAt : (done < handOverAt ? handOverAt : input.size());
                        const auto n = (int) std::min<std::size_t> ((std::size_t) call, next - done);
                        blocks.process (inPlace ? output.data() + done : input.data() + done, output.data() + done, n);
                        done += (std::size_t) n;

                        interrupt (blocks, done);
                    }

                    ASSERT_EQ (0, std::memcmp (output.data(), expected.data(), output.size() * sizeof (float)));
                    EXPECT_EQ (blocks.getLine().getWriteIndex(), perSample.getLine().getWriteIndex());
                    EXPECT_EQ (blocks.getLine().getReadIndex(), perSample.getLine().getReadIndex());
                }
            }
        }
    }
}

TEST (DelayMixer, RateChangeKeepsDelayAndCapacityAsDurations)
{
    struct Case
    {
        float to;
        int expectedDelay;
        int minimumCapacity;
    };
    const Case cases[] = { { 48000.0f, 4800, 96000 }, { 96000.0f, 9600, 192000 }, { 22050.0f, 2205, capacity } };

    for (const auto& c : cases)
    {
        Mixer mixer (44100.0f, capacity, 44100);
        mixer.setParameter (Mixer::DelayMs, 100.0f);
        mixer.setSampleRate (c.to);
        EXPECT_EQ (mixer.getLine().getDelay(), c.expectedDelay) << c.to;
        EXPECT_GE (mixer.getLine().getCapacity(), c.minimumCapacity) << c.to;
        EXPECT_EQ (mixer.getMaximumDelay(), mixer.getLine().getCapacity() - 2);
    }
}

//==============================================================================
constexpr int delaySlotTypes[] = { Mixer::DelayMs, Mixer::DelaySamples };

/** Two interpolating mixers, fully wet, at the rate; fades copy the active line's history when asked. */
std::unique_ptr<Crossfader> makeCrossfader (float rate, float delayMs, bool copyState = true)
{
    auto* active = new Mixer (44100.0f, capacity, 44100);
    auto* standby = new Mixer (44100.0f, capacity, 44100);

    for (auto* mixer : { active, standby })
        mixer->setSampleStep (Mixer::InterpolatedTap);

    auto crossfader = std::make_unique<Crossfader> (active, standby, delaySlotTypes, 2);
    crossfader->setSampleRate (rate);
    crossfader->setEnabled (false); // the starting delay at once, without a fade
    crossfader->setParameter (Mixer::Mix, 1.0f);
    crossfader->setParameter (Mixer::DelayMs, delayMs);
    crossfader->setEnabled (true);
    crossfader->setCopyStateOnFade (copyState);
    return crossfader;
}

std::vector<float> process (Crossfader& crossfader, const std::vector<float>& input, int first, int count)
{
    std::vector<float> output ((std::size_t) count);
    crossfader.process (input.data() + first, output.data(), count);
    return output;
}

TEST (ProcessorCrossfader, CurvesBlendTheIncomingProcessorIn)
{
    // A step into the crossfader: the outgoing processor (a 1 s delay) still plays silence, the incoming one
    // (no delay) plays the step, so the output is the incoming weight w itself. At 40000 Hz the fade is 400
    // samples long, so samples 100, 200, 300 sit at progress 1/4, 1/2, 3/4. The rest of the call that ends the
    // fade keeps the weight at progress 1 (which the staircase never brings to 1); the next call plays the
    // incoming processor alone.
    struct Case
    {
        int curve;
        float w0, w25, w50, w75, wEnd;
    };
    const Case cases[] = {
        { 0, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f },
        { 1, 0.0f, 0.25f / 7.0f, 0.1f, 0.25f, 1.0f },
        { 2, 0.0f, 0.75f, 0.9f, 6.75f / 7.0f, 1.0f },
        { 3, 0.0f, 0.05f, 0.5f, 0.95f, 1.0f },
        { 4, 0.0f, 0.45f, 0.5f, 0.55f, 1.0f },
        { 5, 0.0f, 0.05f, 0.1f, 0.55f, 1.0f },
        { 6, 0.0f, 0.525f / 0.9f, 0.65f / 0.9f, 0.775f / 0.9f, 1.0f },
        { 7, 0.5f / 9.0f, 2.5f / 9.0f, 4.5f / 9.0f, 6.5f / 9.0f, 8.5f / 9.0f },
        { 12, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }, // unknown codes are linear
    };

    const std::vector<float> ones (1000, 1.0f);

    for (const auto& c : cases)
    {
        auto crossfader = makeCrossfader (40000.0f, 1000.0f, false);
        crossfader->setCurve (c.curve);
        crossfader->setParameter (Mixer::DelaySamples, 1.0f); // read at 1: the sample just written
        ASSERT_EQ (crossfader->getFadeLength(), 400);

        const auto w = process (*crossfader, ones, 0, 1000);
        EXPECT_NEAR (w[0], c.w0, 1e-6f) << "curve " << c.curve;
        EXPECT_NEAR (w[100], c.w25, 1e-5f) << "curve " << c.curve;
        EXPECT_NEAR (w[200], c.w50, 1e-5f) << "curve " << c.curve;
        EXPECT_NEAR (w[300], c.w75, 1e-5f) << "curve " << c.curve;
        EXPECT_NEAR (w[400], c.wEnd, 1e-6f) << "curve " << c.curve;
        EXPECT_NEAR (w[999], c.wEnd, 1e-6f) << "curve " << c.curve;
        EXPECT_FALSE (crossfader->isFading());
        EXPECT_FLOAT_EQ (process (*crossfader, ones, 0, 1)[0], 1.0f) << "curve " << c.curve;
    }
}

/** Input sine at f; a fully wet interpolating tap of delayMs plays it d − 1 samples late. */
struct SineCase
{
    float rate;
    int expectedFadeLength;
};

TEST (ProcessorCrossfader, DelayChangeFadesLinearlyFromTheOldTapToTheNewOverTenMilliseconds)
{
    // 100 ms to 200 ms on a 1125 Hz sine: the two taps are 112.5 cycles apart, in antiphase, so a linear fade
    // passes through silence halfway. Expected, sample by sample: (1 − w) old + w new, w = k / fade length.
    const SineCase cases[] = { { 44100.0f, 441 }, { 48000.0f, 480 }, { 96000.0f, 960 } };

    for (const auto& c : cases)
    {
        const int oldDelay = (int) std::lround (0.1 * c.rate) - 1;
        const int newDelay = (int) std::lround (0.2 * c.rate) - 1;
        const int changeAt = (int) c.rate / 2; // a call boundary, well after the old tap has filled
        const int length = changeAt + 4096;
        const double w0 = 2.0 * std::numbers::pi * 1125.0 / (double) c.rate;
        std::vector<float> input ((std::size_t) length);

        for (int n = 0; n < length; ++n)
            input[(std::size_t) n] = (float) std::sin (w0 * n);

        auto crossfader = makeCrossfader (c.rate, 100.0f);
        const auto before = process (*crossfader, input, 0, changeAt);
        crossfader->setParameter (Mixer::DelayMs, 200.0f);
        EXPECT_EQ (crossfader->getFadeLength(), c.expectedFadeLength);

        std::vector<float> after;

        for (int start = changeAt; start < length; start += 256)
        {
            const auto block = process (*crossfader, input, start, std::min (256, length - start));
            after.insert (after.end(), block.begin(), block.end());
        }

        auto sineAt = [&] (int n) { return n >= 0 ? std::sin (w0 * n) : 0.0; };

        for (int n = changeAt - 1000; n < changeAt; ++n)
            ASSERT_NEAR (before[(std::size_t) n], sineAt (n - oldDelay), 2e-4) << c.rate << " Hz, sample " << n;

        double halfwayLevel = 0.0;

        for (int k = 0; k < (int) after.size(); ++k)
        {
            const int n = changeAt + k;
            const double w = std::min ((double) k / c.expectedFadeLength, 1.0);
            const double expected = (1.0 - w) * sineAt (n - oldDelay) + w * sineAt (n - newDelay);
            ASSERT_NEAR (after[(std::size_t) k], expected, 2e-4) << c.rate << " Hz, " << k << " into the fade";

            if (std::abs (k - c.expectedFadeLength / 2) <= 2)
                halfwayLevel = std::max (halfwayLevel, (double) std::abs (after[(std::size_t) k]));
        }

        EXPECT_LT (halfwayLevel, 0.02) << c.rate << " Hz";
    }
}

TEST (ProcessorCrossfader, WithoutTheActiveHistoryTheNewTapStartsFromSilence)
{
    // Copying is what makes the new tap read the signal: a standby that was not running has nothing that old.
    const float rate = 44100.0f;
    std::vector<float> input (30000, 1.0f);
    auto crossfader = makeCrossfader (rate, 100.0f, false);
    process (*crossfader, input, 0, 20000);
    crossfader->setParameter (Mixer::DelayMs, 200.0f);
    const auto y = process (*crossfader, input, 20000, 2000);

    EXPECT_NEAR (y[0], 1.0f, 1e-6f);
    EXPECT_NEAR (y[220], 1.0f - 220.0f / 441.0f, 1e-5f);
    EXPECT_EQ (y[441], 0.0f);
    EXPECT_EQ (y[1999], 0.0f);
}

TEST (ProcessorCrossfader, ChangesDuringAFadeWaitForItsEnd)
{
    struct Case
    {
        std::vector<float> publishedDuringFade;
        float expectedAfterSecondCall;
        bool expectSecondFade;
    };
    const Case cases[] = {
        { {}, 200.0f, false },
        { { 300.0f }, 200.0f, true },
        { { 300.0f, 400.0f }, 200.0f, true }, // only the newest waits
        { { 200.0f }, 200.0f, false },        // equal to what plays: no fade
    };

    const std::vector<float> silence (2048, 0.0f);

    for (const auto& c : cases)
    {
        auto crossfader = makeCrossfader (44100.0f, 100.0f);
        crossfader->setParameter (Mixer::DelayMs, 200.0f);
        process (*crossfader, silence, 0, 256);
        ASSERT_TRUE (crossfader->isFading());

        for (auto value : c.publishedDuringFade)
            crossfader->setParameter (Mixer::DelayMs, value);

        process (*crossfader, silence, 0, 256); // ends the first fade (512 ≥ 441)
        EXPECT_FALSE (crossfader->isFading());
        EXPECT_FLOAT_EQ (crossfader->getActive().getDelayMs(), c.expectedAfterSecondCall);
        EXPECT_FLOAT_EQ (crossfader->getStandby().getDelayMs(), c.expectedAfterSecondCall);

        process (*crossfader, silence, 0, 64);
        EXPECT_EQ (crossfader->isFading(), c.expectSecondFade);

        if (c.expectSecondFade)
        {
            EXPECT_FLOAT_EQ (crossfader->getStandby().getDelayMs(), c.publishedDuringFade.back());
        }
    }
}

TEST (ProcessorCrossfader, ChangesWithoutASlotOrWhileDisabledApplyAtOnce)
{
    struct Case
    {
        bool enabled;
        int type;
        float value;
    };
    const Case cases[] = {
        { true, Mixer::Mix, 0.5f },
        { false, Mixer::DelayMs, 300.0f },
        { false, Mixer::DelaySamples, 1000.0f },
    };

    for (const auto& c : cases)
    {
        auto crossfader = makeCrossfader (44100.0f, 100.0f);
        crossfader->setEnabled (c.enabled);
        crossfader->setParameter (c.type, c.value);
        EXPECT_FLOAT_EQ (crossfader->getActive().getParameter (c.type), c.value) << c.type;
        EXPECT_FLOAT_EQ (crossfader->getStandby().getParameter (c.type), c.value) << c.type;

        const std::vector<float> silence (64, 0.0f);
        process (*crossfader, silence, 0, 64);
        EXPECT_FALSE (crossfader->isFading());
    }
}

TEST (ProcessorCrossfader, FadesNeitherAllocateNorFree)
{
    auto crossfader = makeCrossfader (48000.0f, 100.0f);
    std::vector<float> buffer (512, 0.5f);
    std::size_t operations = 0;

    for (int call = 0; call < 40; ++call)
    {
        if (call % 4 == 0)
            crossfader->setParameter (call % 8 == 0 ? Mixer::DelayMs : Mixer::DelaySamples, 50.0f + 10.0f * call);

        kestrune::test::AllocationCounter counter;
        crossfader->process (buffer.data(), buffer.data(), 512);
        operations += counter.total();
    }

    EXPECT_EQ (operations, 0u);
}
} // namespace
