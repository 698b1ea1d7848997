#include "dsp/delay/DelayLine.h"
#include "dsp/delay/LfoShape.h"
#include "dsp/delay/StereoDelayLineProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace
{
template <typename T>
std::vector<T> noise (int numSamples, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<T> samples ((std::size_t) numSamples);

    for (auto& sample : samples)
        sample = (T) distribution (generator);

    return samples;
}

/** Runs x through the line's tick and returns what came out. */
template <typename T>
std::vector<T> tickThrough (Sorvik::DelayLine<T>& line, const std::vector<T>& x)
{
    std::vector<T> y (x.size());

    for (std::size_t n = 0; n < x.size(); ++n)
        y[n] = line.tick (x[n]);

    return y;
}

/** y must be x delayed by exactly `delay` samples, with silence before it. */
template <typename T>
void expectDelayedCopy (const std::vector<T>& x, const std::vector<T>& y, int delay)
{
    for (std::size_t n = 0; n < y.size(); ++n)
    {
        const auto expected = (int) n >= delay ? x[n - (std::size_t) delay] : T (0);

        if (y[n] != expected)
        {
            ADD_FAILURE() << "sample " << n << ": " << y[n] << " instead of " << expected << " (delay " << delay << ")";
            return;
        }
    }
}

template <typename T>
class DelayLineTest : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (DelayLineTest, SampleTypes);

TYPED_TEST (DelayLineTest, NoiseComesOutExactlyTheDelayLater)
{
    // Lengths that cross the end of the ring several times, including a delay of 0, the longest that fits and
    // one that makes the line grow.
    struct Case
    {
        int capacity, delay, expectedCapacity;
    };
    const Case cases[] = { { 88200, 0, 88200 },   { 88200, 1, 88200 },     { 64, 17, 64 },           { 64, 63, 64 },
                           { 88200, 441, 88200 }, { 88200, 88199, 88200 }, { 88200, 100000, 176400 } };

    for (const auto& c : cases)
    {
        Sorvik::DelayLine<TypeParam> line (44100.0f, c.capacity, 0);
        line.setDelay (c.delay);
        EXPECT_EQ (line.getCapacity(), c.expectedCapacity);

        const auto x = noise<TypeParam> (c.delay + 3 * c.capacity + 5, 7);
        expectDelayedCopy (x, tickThrough (line, x), c.delay);
    }
}

TYPED_TEST (DelayLineTest, GrowingRestartsFromSilenceAndNeverShrinks)
{
    struct Case
    {
        int capacity, firstDelay, grownDelay, expectedCapacity;
    };
    const Case cases[] = { { 88200, 44100, 100000, 176400 },
                           { 88200, 44100, 88200, 176400 },
                           { 88200, 22050, 264600, 352800 },
                           { 10, 3, 1000, 1280 } };

    for (const auto& c : cases)
    {
        Sorvik::DelayLine<TypeParam> line (44100.0f, c.capacity, c.firstDelay);
        tickThrough (line, noise<TypeParam> (c.capacity + 11, 3));

        line.setDelay (c.grownDelay);
        EXPECT_EQ (line.getCapacity(), c.expectedCapacity);

        const auto x = noise<TypeParam> (c.grownDelay + 500, 4);
        expectDelayedCopy (x, tickThrough (line, x), c.grownDelay);

        line.setDelay (1);
        EXPECT_EQ (line.getCapacity(), c.expectedCapacity);
    }
}

TYPED_TEST (DelayLineTest, RateChangeKeepsTheDurationToTheNearestSample)
{
    struct Case
    {
        int delay;
        float oldRate, newRate;
        int expectedDelay;
    };
    const Case cases[] = { { 44100, 44100.0f, 48000.0f, 48000 }, { 22050, 44100.0f, 96000.0f, 48000 },
                           { 1, 44100.0f, 48000.0f, 1 }, // 1.09
                           { 3, 44100.0f, 96000.0f, 7 }, // 6.53
                           { 480, 48000.0f, 44100.0f, 441 },     { 100, 44100.0f, 44100.0f, 100 } };

    for (const auto& c : cases)
    {
        Sorvik::DelayLine<TypeParam> line (c.oldRate, 88200, c.delay);
        line.setSampleRate (c.newRate);
        EXPECT_EQ (line.getDelay(), c.expectedDelay) << c.delay << " at " << c.oldRate << " to " << c.newRate;
        EXPECT_EQ (line.getSampleRate(), c.newRate);

        const auto x = noise<TypeParam> (3 * c.expectedDelay + 100, 5);
        expectDelayedCopy (x, tickThrough (line, x), c.expectedDelay);
    }
}

TYPED_TEST (DelayLineTest, InterpolatedReadsOfARampAreExact)
{
    // On a ramp linear interpolation is exact, so after writing sample n the read at d gives n - (d - 1): d = 1 is
    // the sample just written. A 64-sample line written 200 times exercises the wrap at the start of the buffer.
    const TypeParam distances[] = { 1.0, 1.25, 2.5, 7.75, 33.0, 62.5, 63.0 };
    Sorvik::DelayLine<TypeParam> line (44100.0f, 64, 63);

    for (int n = 0; n < 200; ++n)
    {
        line.write ((TypeParam) n);

        if (n < 64)
            continue;

        for (const auto d : distances)
            ASSERT_NEAR (line.readInterpolated (d), (TypeParam) n - (d - 1), 1.0e-4) << "n " << n << ", d " << d;
    }
}

TYPED_TEST (DelayLineTest, ResetSilencesEverythingALaterLongerDelayCanReach)
{
    // Reset clears only what the current delay reaches; a longer delay afterwards must still find silence, exactly
    // as if the whole buffer had been zeroed.
    struct Case
    {
        int delayAtReset, delayAfter;
    };
    const Case cases[] = { { 441, 441 }, { 441, 80000 }, { 10, 88199 }, { 5000, 200 }, { 0, 1 } };

    for (const auto& c : cases)
    {
        Sorvik::DelayLine<TypeParam> line (44100.0f, 88200, c.delayAtReset);
        tickThrough (line, noise<TypeParam> (100000, 8));

        line.reset();
        EXPECT_EQ (line.getReadIndex(), 0);
        EXPECT_EQ (line.getWriteIndex(), c.delayAtReset);

        line.setDelay (c.delayAfter);
        const auto x = noise<TypeParam> (c.delayAfter + 1000, 9);
        expectDelayedCopy (x, tickThrough (line, x), c.delayAfter);
    }
}

TYPED_TEST (DelayLineTest, ResetClearsWhatEveryWayOfWritingLeft)
{
    // A line nothing has written to skips the clearing at a reset; every way of writing must end that.
    using T = TypeParam;
    using Line = Sorvik::DelayLine<T>;
    const auto x = noise<T> (600, 17);
    std::vector<T> y (x.size());
    Line source (44100.0f, 1024, 100);
    tickThrough (source, x);

    const std::function<void (Line&)> writes[] = {
        [&] (Line& line) { tickThrough (line, x); },
        [&] (Line& line) { line.process (x.data(), y.data(), (int) x.size()); },
        [&] (Line& line) { line.write (x.data(), (int) x.size()); },
        [&] (Line& line)
        {
            for (const auto sample : x)
                line.write (sample);
        },
        [&] (Line& line) {
            line.writeThenReadInterpolated (x.data(), y.data(), (int) x.size(), T (3),
                                            [] (auto, auto tap) { return tap; });
        },
        [&] (Line& line)
        {
            std::copy (x.begin(), x.end(), line.ring() + line.getWriteIndex());
            line.skip ((int) x.size());
        },
        [&] (Line& line) { line.copyState (source); },
    };

    for (std::size_t road = 0; road < std::size (writes); ++road)
    {
        SCOPED_TRACE (::testing::Message() << "road " << road);
        Line line (44100.0f, 1024, 100);
        line.reset();
        writes[road](line);

        line.reset();
        line.setDelay (1000);
        const auto silence = std::vector<T> (1000, T (0));
        EXPECT_EQ (tickThrough (line, silence), silence);
    }
}

TYPED_TEST (DelayLineTest, InterpolatedReadAtTheFarEndAfterResetIsSilent)
{
    Sorvik::DelayLine<TypeParam> line (44100.0f, 1024, 300);
    tickThrough (line, noise<TypeParam> (5000, 10));
    line.reset();
    line.write (TypeParam (1));

    EXPECT_EQ (line.readInterpolated (TypeParam (1)), TypeParam (1));
    EXPECT_EQ (line.readInterpolated (TypeParam (300.5)), TypeParam (0));
    EXPECT_EQ (line.read(), TypeParam (0));
}

TYPED_TEST (DelayLineTest, BlockWritesThenInterpolatedReadsMatchTheSampleBySampleLoop)
{
    // Taps from the slot the next write takes (under one sample) to the whole ring, whole and fractional, over
    // many wraps of a short line, in calls of 1 to 512 samples, in place and not.
    using T = TypeParam;
    constexpr int capacity = 64;
    const auto x = noise<T> (2000, 14);

    for (const T d : { T (0), T (0.25), T (1), T (1.5), T (37.75), T (capacity - 1), T (capacity) })
    {
        for (const int call : { 1, 7, 64, 512 })
        {
            SCOPED_TRACE (::testing::Message() << "tap " << d << ", calls of " << call);
            Sorvik::DelayLine<T> loop (44100.0f, capacity, 5), blocks (44100.0f, capacity, 5);
            std::vector<T> expected (x.size());

            for (std::size_t n = 0; n < x.size(); ++n)
            {
                loop.write (x[n]);
                expected[n] = x[n] * T (0.5) - loop.readInterpolated (d);
            }

            auto y = x;
            const bool inPlace = call % 2 == 1;

            for (std::size_t done = 0; done < x.size(); done += (std::size_t) call)
            {
                const auto n = (int) std::min<std::size_t> ((std::size_t) call, x.size() - done);
                blocks.writeThenReadInterpolated (inPlace ? y.data() + done : x.data() + done, y.data() + done, n, d,
                                                  [] (auto in, auto tap) { return in * T (0.5) - tap; });
            }

            EXPECT_EQ (y, expected);
            EXPECT_EQ (blocks.getWriteIndex(), loop.getWriteIndex());
            EXPECT_EQ (blocks.getReadIndex(), loop.getReadIndex());
            EXPECT_EQ (blocks.tick (T (1)), loop.tick (T (1)));
        }
    }
}

TYPED_TEST (DelayLineTest, CopiedStateContinuesIdentically)
{
    Sorvik::DelayLine<TypeParam> source (44100.0f, 4096, 777);
    Sorvik::DelayLine<TypeParam> copy (44100.0f, 4096, 777);
    tickThrough (source, noise<TypeParam> (10000, 11));
    tickThrough (copy, noise<TypeParam> (3000, 12));

    copy.copyState (source);
    const auto x = noise<TypeParam> (5000, 13);
    EXPECT_EQ (tickThrough (copy, x), tickThrough (source, x));
}

// A ring that follows the delay runs about twice the delay, whatever the reserve, and is heard as the full line
// would be, except that a delay lengthened past the ring finds silence beyond what the ring held (as after a
// reset). The model: input older than the last point of forgetting reads as zero.
TYPED_TEST (DelayLineTest, RingFollowingTheDelayForgetsOnlyWhatLayBeyondIt)
{
    using T = TypeParam;

    struct Step
    {
        int delay, samples;
        bool resetFirst;
    };
    // Lengthening within the ring, past it (twice: in place, then past a ring that had wrapped), shortening, a
    // reset after a long delay, a delay at the reserve's end and one beyond it (which reallocates).
    const Step steps[] = { { 300, 3000, false }, { 500, 2000, false },     { 5000, 12000, false },
                           { 40, 3000, false },  { 20000, 50000, false },  { 20000, 30000, true },
                           { 100, 1000, true },  { 88199, 100000, false }, { 100000, 110000, false } };
    Sorvik::DelayLine<T> line (44100.0f, 88200, 300);
    line.setRingFollowsDelay (true);
    EXPECT_EQ (line.getCapacity(), 1024);
    EXPECT_EQ (line.getReservedCapacity(), 88200);

    std::vector<T> x;
    std::int64_t forgottenBefore = 0;
    int longestSinceReset = 300;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (::testing::Message() << "delay " << step.delay);

        if (step.resetFirst)
        {
            line.reset();
            forgottenBefore = (std::int64_t) x.size();
            longestSinceReset = line.getDelay();
        }

        const auto ringBefore = line.getCapacity();
        const auto reservedBefore = line.getReservedCapacity();
        line.setDelay (step.delay);

        if (step.delay >= reservedBefore)
            forgottenBefore = (std::int64_t) x.size();
        else if (step.delay >= ringBefore)
            forgottenBefore = std::max (forgottenBefore, (std::int64_t) x.size() - ringBefore);

        // A shorter delay keeps the ring until the next reset.
        longestSinceReset = std::max (longestSinceReset, step.delay);
        EXPECT_GT (line.getCapacity(), step.delay);
        EXPECT_LE (line.getCapacity(), std::max (128, 4 * (longestSinceReset + 2)));

        const auto input = noise<T> (step.samples, (unsigned) step.delay);
        const auto output = tickThrough (line, input);

        for (int n = 0; n < step.samples; ++n)
        {
            x.push_back (input[(std::size_t) n]);
            const auto source = (std::int64_t) x.size() - 1 - step.delay;
            const auto expected = source >= forgottenBefore ? x[(std::size_t) source] : T (0);

            if (output[(std::size_t) n] != expected)
            {
                ADD_FAILURE() << "sample " << n << ": " << output[(std::size_t) n] << " instead of " << expected;
                break;
            }
        }
    }
}

//==============================================================================
// The block run is the per-sample tick: same outputs and the same indices after it, for delays of 0, shorter than a
// block, and close to the capacity (runs split at the ring's wrap), in place and not, with a delay change and a
// reset between blocks.
TYPED_TEST (DelayLineTest, BlockProcessEqualsTickSampleBySample)
{
    using T = TypeParam;
    const auto x = noise<T> (3000, 31);

    // 127 keeps the read one sample ahead of the write in the ring, where block copies would read too late.
    for (const int delay : { 0, 1, 3, 100, 126, 127 })
    {
        for (const bool inPlace : { false, true })
        {
            Sorvik::DelayLine<T> ticked (48000.0f, 128, delay), blocked (48000.0f, 128, delay);
            std::vector<T> expected (x.size()), out (x);
            int start = 0;

            for (int block = 1; start < (int) x.size(); start += block, block = block * 5 % 211 + 1)
            {
                const int n = std::min (block, (int) x.size() - start);

                if (start > 1500 && start < 1500 + block)
                {
                    ticked.setDelay (delay / 2 + 1);
                    blocked.setDelay (delay / 2 + 1);
                }

                if (start > 2200 && start < 2200 + block)
                {
                    ticked.reset();
                    blocked.reset();
                }

                for (int i = start; i < start + n; ++i)
                    expected[(std::size_t) i] = ticked.tick (x[(std::size_t) i]);

                if (inPlace)
                    blocked.process (out.data() + start, out.data() + start, n);
                else
                    blocked.process (x.data() + start, out.data() + start, n);

                ASSERT_EQ (blocked.getWriteIndex(), ticked.getWriteIndex()) << delay << " at " << start;
                ASSERT_EQ (blocked.getReadIndex(), ticked.getReadIndex()) << delay << " at " << start;
            }

            EXPECT_EQ (out, expected) << "delay " << delay << (inPlace ? ", in place" : "");
        }
    }
}

TEST (LfoShape, ValuesAtKnownPhases)
{
    using Sorvik::LfoShape;
    struct Case
    {
        int shape;
        float phase, expected;
    };
    const Case cases[] = {
        { LfoShape::Sine, 0.0f, 0.0f },
        { LfoShape::Sine, 0.25f, 1.0f },
        { LfoShape::Sine, 0.75f, -1.0f },
        { LfoShape::Sine, 1.0f / 12.0f, 0.5f },
        { LfoShape::Square, 0.0f, 1.0f },
        { LfoShape::Square, 0.4999f, 1.0f },
        { LfoShape::Square, 0.5f, -1.0f },
        { LfoShape::RisingRamp, 0.0f, -1.0f },
        { LfoShape::RisingRamp, 0.75f, 0.5f },
        { LfoShape::FallingRamp, 0.0f, 1.0f },
        { LfoShape::FallingRamp, 0.75f, -0.5f },
        { LfoShape::Triangle, 0.0f, -1.0f },
        { LfoShape::Triangle, 0.25f, 0.0f },
        { LfoShape::Triangle, 0.5f, 1.0f },
        { LfoShape::Triangle, 0.875f, -0.5f },
        { 5, 0.25f, 0.0f },
        { -1, 0.25f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (LfoShape::valueAt (c.shape, c.phase), c.expected, 1.0e-6f) << c.shape << " at " << c.phase;
}

TEST (LfoShape, OscillatorStepsAndWrapsItsPhase)
{
    // 1 Hz at 8 Hz: eight steps per cycle, phase increments of exactly 1/8.
    Sorvik::Lfo lfo;
    lfo.shape = Sorvik::LfoShape::Triangle;
    lfo.setSampleRate (8.0f);
    lfo.setRate (1.0f);
    EXPECT_EQ (lfo.period, 8);

    const float expected[] = { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f };

    for (const auto value : expected)
        EXPECT_FLOAT_EQ (lfo.next(), value);

    lfo.startPhase = 0.5f;
    lfo.restart();
    EXPECT_FLOAT_EQ (lfo.next(), 1.0f);
}

//==============================================================================
TEST (StereoDelayLineProcessor, DelaysEachChannelByItsLine)
{
    // Both sample types reach the double lines: the float entry converts exactly for these values.
    Sorvik::StereoDelayLineProcessor<double> processor (44100.0f, 88200, 44100);
    processor.setSampleRate (48000.0f);
    processor.setMaximumBlockSize (512);
    EXPECT_EQ (processor.getLeftLine().getDelay(), 48000);

    processor.setDelay (300);
    processor.getRightLine().setDelay (37);
    EXPECT_EQ (processor.getLatency(), 0.0f);

    const int length = 4 * 512;
    const auto left = noise<float> (length, 20), right = noise<float> (length, 21);
    std::vector<float> outL (length), outR (length);

    for (int start = 0; start < length; start += 512)
        processor.runStereo (left.data() + start, right.data() + start, outL.data() + start, outR.data() + start, 512);

    expectDelayedCopy (left, outL, 300);
    expectDelayedCopy (right, outR, 37);

    processor.reset();
    const auto x = noise<double> (length, 22);
    std::vector<double> y (length);
    processor.runMono (x.data(), y.data(), length);
    expectDelayedCopy (x, y, 300);
}
} // namespace
