/*
 * Feeds synthetic streams to a spectrum accumulator and checks its window, frame counting,
 * averaged magnitudes, reset and heap use, for float and double. Samples go in through process in
 * blocks of chosen sizes; a first analysis happens once 16384 samples have arrived and another
 * follows after each further 4096. The result is read back as interleaved pairs, with a bin's mean
 * magnitude at the even index and zero at the odd one. Signals are seeded or computed, so separate
 * accumulators can be fed identical streams and compared exactly.
 */
#include "dsp/buffers/SpectrumAccumulator.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <type_traits>
#include <vector>

namespace
{
template <typename T>
class SpectrumAccumulatorTest : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (SpectrumAccumulatorTest, SampleTypes);

// The expected counts and magnitudes below are derived from these lengths, so they must agree with
// the accumulator's own frame and hop.
constexpr int frame = 16384;
constexpr int hop = 4096;
// Bins 0 to 8192 make 8193 pairs, hence 16386 values.
constexpr int resultLength = frame + 2;

// What rounding to the sample type costs in a magnitude summed over a 16384-point transform.
template <typename T>
constexpr double relativeTolerance = std::is_same_v<T, float> ? 2.0e-5 : 1.0e-9;

// The frequency is given in cycles per frame, so a whole binIndex falls exactly on a transform
// bin: 1000 means a period of 16.384 samples.
template <typename T>
std::vector<T> makeSine (int length, double binIndex, double amplitude)
{
    std::vector<T> signal (static_cast<std::size_t> (length));

    for (int i = 0; i < length; ++i)
        signal[static_cast<std::size_t> (i)] =
            static_cast<T> (amplitude * std::sin (2.0 * std::numbers::pi * binIndex * i / frame));

    return signal;
}

template <typename T>
std::vector<T> makeNoise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<T> signal (static_cast<std::size_t> (length));

    for (auto& sample : signal)
        sample = static_cast<T> (distribution (generator));

    return signal;
}

// The buffer starts at -1, a value no magnitude can take, so an entry that getResult leaves
// unwritten cannot pass for silence.
template <typename T>
std::vector<T> resultOf (Sorvik::SpectrumAccumulator<T>& accumulator)
{
    std::vector<T> result (resultLength, T (-1));
    T* destination = result.data();
    accumulator.getResult (destination);
    return result;
}

// The last block is cut to what remains: 16383 samples in blocks of 1000 end with one of 383. An
// empty signal makes no call at all, and blockLength must be positive or the loop would not
// advance.
template <typename T>
void feedInBlocks (Sorvik::SpectrumAccumulator<T>& accumulator, const std::vector<T>& signal, int blockLength)
{
    for (std::size_t offset = 0; offset < signal.size(); offset += static_cast<std::size_t> (blockLength))
        accumulator.process (signal.data() + offset,
                             static_cast<int> (std::min<std::size_t> (blockLength, signal.size() - offset)));
}

//==============================================================================
TYPED_TEST (SpectrumAccumulatorTest, HammingWindowAndItsGain)
{
    using T = TypeParam;
    const auto accumulator = std::make_unique<Sorvik::SpectrumAccumulator<T>>();
    const T* window = accumulator->getWindow();

    // The symmetric window's cosine runs over exactly N - 1 periods of its index, so its sum is 0.54 N - 0.46
    // and the gain N / (0.54 N - 0.46) = 1.8519498...
    const double expectedGain = frame / (0.54 * frame - 0.46);
    EXPECT_NEAR (accumulator->getWindowGain(), expectedGain, expectedGain * relativeTolerance<T>);
    // Checks the formula itself against a number worked out separately: 16384 / 8846.9 is about
    // 1.85195.
    EXPECT_NEAR (expectedGain, 1.85195, 1.0e-5);

    struct Point
    {
        int index;
        double expected;
    };
    // Index 4095 tells the symmetric window from one with a period of 16384: the values there are
    // about 0.539868 and 0.539824, well beyond the tolerance of 1e-6. At the two ends both forms
    // agree within it.
    const Point points[] = { { 0, 0.08 },
                             { 4095, 0.54 - 0.46 * std::cos (2.0 * std::numbers::pi * 4095 / 16383) },
                             { 8191, 0.54 - 0.46 * std::cos (2.0 * std::numbers::pi * 8191 / 16383) },
                             { 16383, 0.08 } };

    for (const auto& point : points)
        EXPECT_NEAR (window[point.index], point.expected, 1.0e-6) << "index " << point.index;
}

TYPED_TEST (SpectrumAccumulatorTest, AnalysedSampleCountsFollowTheFramesAndHops)
{
    using T = TypeParam;

    // Samples fed in this step (in blocks of 1000), and the totals expected afterwards.
    struct Step
    {
        int samples;
        std::int64_t expectedFrames;
        std::int64_t expectedAnalysed;
    };
    // The steps share one accumulator, so the totals build up. Once 16384 samples are in, frames =
    // 1 + floor ((total - 16384) / 4096) and analysed = 16384 + 4096 * (frames - 1). After the
    // last step the total is 73745, which gives 15 frames and 73728 analysed samples, with 17
    // still waiting for the next hop.
    const Step steps[] = {
        { 0, 0, 0 },
        { 16383, 0, 0 },
        { 1, 1, 16384 },
        { 4095, 1, 16384 },
        { 1, 2, 20480 },
        { 3 * 4096, 5, 32768 },
        { 4096 * 10 + 17, 15, 73728 },
    };

    const auto accumulator = std::make_unique<Sorvik::SpectrumAccumulator<T>>();
    const auto signal = makeNoise<T> (frame * 8, 3);
    std::size_t offset = 0;

    for (const auto& step : steps)
    {
        const std::vector<T> part (signal.begin() + static_cast<std::ptrdiff_t> (offset),
                                   signal.begin() + static_cast<std::ptrdiff_t> (offset + step.samples));
        feedInBlocks (*accumulator, part, 1000);
        offset += static_cast<std::size_t> (step.samples);

        EXPECT_EQ (accumulator->getFrameCount(), step.expectedFrames) << "after " << offset << " samples";
        EXPECT_EQ (accumulator->getAnalysedSampleCount(), step.expectedAnalysed) << "after " << offset << " samples";
    }
}

TYPED_TEST (SpectrumAccumulatorTest, ConstantReadsItsLevelTimesTheFrameLengthAtDC)
{
    using T = TypeParam;

    // The window gain undoes the window's mean exactly: a constant a reads N a at DC in every frame.
    for (const double level : { 1.0, 0.5, -0.25 })
    {
        const auto accumulator = std::make_unique<Sorvik::SpectrumAccumulator<T>>();
        // Two hops beyond the first frame give three frames, so a result that was summed but not
        // averaged would read three times too high.
        const std::vector<T> signal (frame + 2 * hop, static_cast<T> (level));
        accumulator->process (signal.data(), static_cast<int> (signal.size()));

        const auto result = resultOf (*accumulator);
        // Magnitudes carry no sign, so the level -0.25 is expected to read 4096.
        const double expected = frame * std::abs (level);
        EXPECT_NEAR (result[0], expected, expected * relativeTolerance<T>) << "level " << level;
    }
}

TYPED_TEST (SpectrumAccumulatorTest, BinCentredSinePeaksAtItsBinWithHammingNeighbours)
{
    using T = TypeParam;

    // A full-scale sine centred on bin k reads N / 2 = 8192 there (half its energy sits at -k). Its neighbours
    // carry the Hamming window's first coefficient ratio, 0.23 / 0.54 of the peak (to O(1 / N) for the symmetric
    // window), and everything further away the window's far sidelobes only. Four overlapping frames of a
    // continuing sine each see the same magnitudes, so the mean equals a single frame's.
    struct Case
    {
        int bin;
        double amplitude;
    };
    const Case cases[] = { { 1000, 1.0 }, { 37, 1.0 }, { 6000, 0.5 } };

    for (const auto& c : cases)
    {
        const auto accumulator = std::make_unique<Sorvik::SpectrumAccumulator<T>>();
        // Three extra hops make the four frames asserted below.
        const auto signal = makeSine<T> (frame + 3 * hop, c.bin, c.amplitude);
        accumulator->process (signal.data(), static_cast<int> (signal.size()));
        ASSERT_EQ (accumulator->getFrameCount(), 4);

        const auto result = resultOf (*accumulator);
        const double peak = c.amplitude * frame / 2.0;
        EXPECT_NEAR (result[2 * c.bin], peak, peak * relativeTolerance<T>) << "bin " << c.bin;

        for (const int neighbour : { c.bin - 1, c.bin + 1 })
            EXPECT_NEAR (result[2 * neighbour] / result[2 * c.bin], 0.23 / 0.54, 1.0e-4) << "bin " << neighbour;

        int loudest = 0;
        double loudestAway = 0.0;

        for (int k = 0; k <= frame / 2; ++k)
        {
            // The strict comparison keeps the lower bin on a tie.
            loudest = result[2 * k] > result[2 * loudest] ? k : loudest;

            // The two direct neighbours are left out because they legitimately reach about 0.426
            // of the peak, far above the limit for the remaining bins.
            if (std::abs (k - c.bin) >= 2)
                loudestAway = std::max (loudestAway, static_cast<double> (result[2 * k]));
        }

        EXPECT_EQ (loudest, c.bin);
        EXPECT_LT (loudestAway, peak * 1.0e-4) << "bin " << c.bin;

        for (int i = 1; i < resultLength; i += 2)
            ASSERT_EQ (result[static_cast<std::size_t> (i)], T (0)) << "odd index " << i;
    }
}

TYPED_TEST (SpectrumAccumulatorTest, BlockSizeNeverChangesTheResult)
{
    using T = TypeParam;
    // The length gives six frames and leaves 1234 samples over, so an unfinished hop is present at
    // the end whatever the block size.
    const auto signal = makeNoise<T> (frame + 5 * hop + 1234, 7);

    const auto reference = std::make_unique<Sorvik::SpectrumAccumulator<T>>();
    reference->process (signal.data(), static_cast<int> (signal.size()));
    const auto expected = resultOf (*reference);
    ASSERT_EQ (reference->getFrameCount(), 6);

    for (const int blockLength : { 1, 100, 4096, 10000 })
    {
        const auto accumulator = std::make_unique<Sorvik::SpectrumAccumulator<T>>();
        feedInBlocks (*accumulator, signal, blockLength);

        EXPECT_EQ (accumulator->getAnalysedSampleCount(), reference->getAnalysedSampleCount());
        // Compared without a tolerance: the same frames must be transformed and summed in the same
        // order, however the calls divide the stream. Blocks of 10000 span more than two hops,
        // while blocks of 1 complete a frame on a single sample.
        EXPECT_TRUE (resultOf (*accumulator) == expected) << "blocks of " << blockLength;
    }
}

TYPED_TEST (SpectrumAccumulatorTest, ResetForgetsEverything)
{
    using T = TypeParam;
    const auto first = makeSine<T> (frame + hop, 500, 1.0);
    const auto second = makeNoise<T> (frame + 2 * hop, 11);

    const auto fresh = std::make_unique<Sorvik::SpectrumAccumulator<T>>();
    fresh->process (second.data(), static_cast<int> (second.size()));

    const auto accumulator = std::make_unique<Sorvik::SpectrumAccumulator<T>>();
    // These 20381 samples complete one frame and leave 3997 towards the next hop. If that position
    // survived the reset, the second stream's frames would start at the wrong samples.
    accumulator->process (first.data(), static_cast<int> (first.size()) - 99); // leaves a partial window behind
    accumulator->reset();

    EXPECT_EQ (accumulator->getAnalysedSampleCount(), 0);
    EXPECT_EQ (accumulator->getFrameCount(), 0);
    EXPECT_TRUE (resultOf (*accumulator) == std::vector<T> (resultLength, T (0)));

    // Nothing of the first stream, neither its sums nor the samples left in the window, reaches the second.
    accumulator->process (second.data(), static_cast<int> (second.size()));
    // The fresh accumulator has seen the second stream alone, so exact equality shows that no
    // trace of the first remains.
    EXPECT_TRUE (resultOf (*accumulator) == resultOf (*fresh));
}

// One sample short of a frame, followed by lengths of 0 and -5, must leave the frame count at
// zero. The mean over no frames then has to come out as zeros, not as the NaN of 0 / 0.
TYPED_TEST (SpectrumAccumulatorTest, ResultBeforeAnyAnalysisIsSilence)
{
    using T = TypeParam;
    const auto accumulator = std::make_unique<Sorvik::SpectrumAccumulator<T>>();
    const auto signal = makeNoise<T> (frame - 1, 5);
    accumulator->process (signal.data(), static_cast<int> (signal.size()));
    accumulator->process (signal.data(), 0);
    accumulator->process (signal.data(), -5);

    EXPECT_EQ (accumulator->getAnalysedSampleCount(), 0);
    EXPECT_TRUE (resultOf (*accumulator) == std::vector<T> (resultLength, T (0)));
}

TYPED_TEST (SpectrumAccumulatorTest, ProcessingNeverTouchesTheHeap)
{
    using T = TypeParam;
    const auto accumulator = std::make_unique<Sorvik::SpectrumAccumulator<T>>();
    const auto signal = makeNoise<T> (frame + 4 * hop, 13);
    std::vector<T> result (resultLength);
    T* destination = result.data();

    // Created after the accumulator, signal and result buffer, so that their own allocations are
    // not counted. For the same reason the loop calls getResult directly, since resultOf would
    // allocate a vector.
    kestrune::test::AllocationCounter counter;

    // The last length, 32768, is the whole signal, so a single call has to work through five
    // frames. Reading the result and resetting are inside the count as well.
    for (const int blockLength : { 128, 4096, 16384 + 4 * 4096 })
    {
        feedInBlocks (*accumulator, signal, blockLength);
        accumulator->getResult (destination);
        accumulator->reset();
    }

    EXPECT_EQ (counter.total(), 0u);
}
} // namespace
