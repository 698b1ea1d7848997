#include "dsp/convolution/FFTConvolver.h"
#include "dsp/convolution/FFTConvolverDualBlock.h"
#include "dsp/convolution/FFTConvolverNonUniform.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Sorvik::InstructionSet;

template <typename T>
using Convolver = Sorvik::FFTConvolver<T, InstructionSet::Vector128>;
using DualBlock = Sorvik::FFTConvolverDualBlock<float, InstructionSet::Vector128>;
using NonUniform = Sorvik::FFTConvolverNonUniform<float, InstructionSet::Vector128>;

template <typename T>
std::vector<T> makeNoise (std::size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<T> signal (length);

    for (auto& sample : signal)
        sample = static_cast<T> (distribution (generator));

    return signal;
}

// A decaying noise burst, shaped like a room response so late partitions are quieter than early ones.
template <typename T>
std::vector<T> makeResponse (std::size_t length, unsigned seed)
{
    auto response = makeNoise<T> (length, seed);

    for (std::size_t j = 0; j < length; ++j)
        response[j] *= static_cast<T> (std::exp (-3.0 * static_cast<double> (j) / static_cast<double> (length)));

    return response;
}

// The first x.size() samples of x * h, summed in double.
template <typename T>
std::vector<double> directConvolution (const std::vector<T>& x, const std::vector<T>& h)
{
    std::vector<double> y (x.size(), 0.0);

    for (std::size_t j = 0; j < h.size(); ++j)
        for (std::size_t i = j; i < x.size(); ++i)
            y[i] += static_cast<double> (h[j]) * static_cast<double> (x[i - j]);

    return y;
}

// Feeds the input in calls whose lengths cycle through the pattern.
template <typename Processor, typename T>
std::vector<T> runInCalls (Processor& processor, const std::vector<T>& input, const std::vector<int>& pattern,
                           bool inPlace = false)
{
    std::vector<T> output (input.size(), T (0));

    if (inPlace)
        output = input;

    std::size_t done = 0;

    for (std::size_t call = 0; done < input.size(); ++call)
    {
        const auto n = std::min<std::size_t> ((std::size_t) pattern[call % pattern.size()], input.size() - done);
        processor.process (inPlace ? output.data() + done : input.data() + done, output.data() + done, (int) n);
        done += n;
    }

    return output;
}

// Largest difference from the reference, as a fraction of the reference's peak, from sample `from` on.
template <typename T>
double relativeError (const std::vector<T>& actual, const std::vector<double>& expected, std::size_t from = 0)
{
    double peak = 0.0, error = 0.0;

    for (std::size_t i = from; i < expected.size(); ++i)
    {
        peak = std::max (peak, std::abs (expected[i]));
        error = std::max (error, std::abs (static_cast<double> (actual[i]) - expected[i]));
    }

    return error / peak;
}

// Single-precision spectra and products over a few thousand terms stay within a few parts in 10^7 of the peak.
template <typename T>
constexpr double convolutionTolerance = std::is_same_v<T, float> ? 2.0e-6 : 1.0e-13;

// Index of the first sample whose bits differ (a sign of zero or a NaN payload counts), or -1 when all agree.
template <typename T>
long firstDifferentBits (const std::vector<T>& a, const std::vector<T>& b)
{
    using Bits = std::conditional_t<sizeof (T) == 4, std::uint32_t, std::uint64_t>;

    if (a.size() != b.size())
        return 0;

    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<Bits> (a[i]) != std::bit_cast<Bits> (b[i]))
            return (long) i;

    return -1;
}

//==============================================================================
template <typename T>
class FFTConvolverTyped : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (FFTConvolverTyped, SampleTypes);

TYPED_TEST (FFTConvolverTyped, DefaultStatePassesInputThroughForAnyCallLength)
{
    using T = TypeParam;
    const auto input = makeNoise<T> (1000, 1);
    const double tolerance = std::is_same_v<T, float> ? 1.0e-6 : 1.0e-14;

    for (const int callLength : { 1, 7, 64, 100, 333 })
    {
        Convolver<T> convolver;
        const auto output = runInCalls (convolver, input, { callLength });

        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (output[i], input[i], tolerance) << "call length " << callLength << ", sample " << i;
    }
}

struct ConvolutionCase
{
    int responseLength, blockSize;
    std::vector<int> calls;
    bool inPlace;
};

TYPED_TEST (FFTConvolverTyped, OutputIsTheDirectConvolutionWithoutDelay)
{
    using T = TypeParam;
    const ConvolutionCase cases[] = {
        { 300, 128, { 128 }, false },         { 300, 128, { 1 }, false }, { 300, 128, { 1 }, true },
        { 129, 64, { 128 }, false }, // more samples per call than one block, as in the oversampler
        { 1000, 32, { 7, 50, 1, 33 }, true }, { 1, 64, { 64 }, false },   { 64, 1, { 3 }, false },
        { 5000, 256, { 256, 100 }, false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (::testing::Message() << testCase.responseLength << " at block " << testCase.blockSize
                                           << (testCase.inPlace ? ", in place" : ""));
        const auto response = makeResponse<T> ((std::size_t) testCase.responseLength, 2);
        const auto input = makeNoise<T> ((std::size_t) testCase.responseLength + 2000, 3);

        Convolver<T> convolver;
        convolver.init (response.data(), testCase.responseLength, testCase.blockSize, T (0));
        const auto output = runInCalls (convolver, input, testCase.calls, testCase.inPlace);

        EXPECT_LT (relativeError (output, directConvolution (input, response)), convolutionTolerance<T>);
    }
}

struct TrimCase
{
    int length, quietFrom;
    double threshold;
    int expectedLength;
};

TYPED_TEST (FFTConvolverTyped, InitTrimsTrailingSamplesBelowTheThresholdButKeeps64)
{
    using T = TypeParam;
    const TrimCase cases[] = {
        { 100, 50, 1.0e-3, 64 }, { 100, 80, 1.0e-3, 80 }, { 100, 80, -1.0e-3, 80 },
        { 100, 50, 0.0, 100 },   { 40, 10, 1.0, 40 },     { 100, 100, 1.0e-3, 100 },
    };

    for (const auto& testCase : cases)
    {
        std::vector<T> response ((std::size_t) testCase.length, T (0.5));
        std::fill (response.begin() + testCase.quietFrom, response.end(), T (1.0e-4));

        Convolver<T> convolver;
        convolver.init (response.data(), testCase.length, 64, static_cast<T> (testCase.threshold));
        EXPECT_EQ (convolver.getImpulseResponseLength(), testCase.expectedLength)
            << testCase.length << " samples, quiet from " << testCase.quietFrom << ", threshold " << testCase.threshold;
    }
}

struct PartitionCase
{
    int responseLength, requestedBlock, expectedBlock, expectedPartitions;
};

TYPED_TEST (FFTConvolverTyped, BlockSizesRoundUpToPowersOfTwoAndPartitionsCoverTheResponse)
{
    using T = TypeParam;
    const PartitionCase cases[] = {
        { 300, 65, 128, 3 }, { 300, 128, 128, 3 }, { 300, 256, 256, 2 }, { 64, 64, 64, 1 },
        { 1, 1, 1, 1 },      { 65, 64, 64, 2 },    { 300, 0, 1, 300 },
    };

    for (const auto& testCase : cases)
    {
        const auto response = makeResponse<T> ((std::size_t) testCase.responseLength, 4);
        Convolver<T> convolver;
        convolver.init (response.data(), testCase.responseLength, testCase.requestedBlock, T (0));
        EXPECT_EQ (convolver.getBlockSize(), testCase.expectedBlock) << "requested " << testCase.requestedBlock;
        EXPECT_EQ (convolver.getPartitionCount(), testCase.expectedPartitions)
            << "requested " << testCase.requestedBlock;

        // setBlockSize re-partitions the same response.
        Convolver<T> resized;
        resized.init (response.data(), testCase.responseLength, 8, T (0));
        resized.setBlockSize (testCase.requestedBlock);
        EXPECT_EQ (resized.getBlockSize(), testCase.expectedBlock);
        EXPECT_EQ (resized.getPartitionCount(), testCase.expectedPartitions);
    }
}

TYPED_TEST (FFTConvolverTyped, UpdatedPartitionsApplyToTheWholeHistoryFromTheNextBlockOn)
{
    using T = TypeParam;
    constexpr int block = 64;
    const auto original = makeResponse<T> (4 * block, 5);
    const auto replacement = makeResponse<T> (4 * block, 6);
    const auto input = makeNoise<T> (40 * block, 7);

    auto merged = original;
    std::copy (replacement.begin() + 2 * block, replacement.begin() + 3 * block, merged.begin() + 2 * block);

    Convolver<T> convolver;
    convolver.init (original.data(), 4 * block, block, T (0));

    // Update partition 2 at the boundary after block 20 while the audio runs; out-of-range indices do nothing.
    constexpr std::size_t updateAt = 20 * block;
    const std::vector<T> head (input.begin(), input.begin() + updateAt);
    auto output = runInCalls (convolver, head, { 17 });
    convolver.updatePartition (2, replacement.data());
    convolver.updatePartition (4, replacement.data());
    convolver.updatePartition (-1, replacement.data());

    const std::vector<T> rest (input.begin() + updateAt, input.end());
    const auto restOutput = runInCalls (convolver, rest, { 17 });
    output.insert (output.end(), restOutput.begin(), restOutput.end());

    const std::vector<T> before (output.begin(), output.begin() + updateAt);
    EXPECT_LT (relativeError (before, directConvolution (head, original)), convolutionTolerance<T>);

    // The block that was running still plays its overlap with the old partition; after it, every sample
    // is the convolution with the merged response, old input included.
    EXPECT_LT (relativeError (output, directConvolution (input, merged), updateAt + block), convolutionTolerance<T>);
    EXPECT_EQ (std::vector<T> (convolver.getImpulseResponse(), convolver.getImpulseResponse() + 4 * block), merged);
}

TYPED_TEST (FFTConvolverTyped, ANewResponseAppliesFromTheNextSampleMidBlock)
{
    using T = TypeParam;
    const auto first = makeResponse<T> (200, 8);
    const auto second = makeResponse<T> (300, 9);
    const auto input = makeNoise<T> (2000, 10);

    // Ten samples into a block (no block completed, so no overlap), the response changes.
    Convolver<T> convolver;
    convolver.init (first.data(), 200, 64, T (0));
    std::vector<T> ignored (10);
    convolver.process (input.data(), ignored.data(), 10);
    convolver.setImpulseResponse (second.data(), 300);

    const std::vector<T> later (input.begin() + 10, input.end());
    EXPECT_LT (relativeError (runInCalls (convolver, later, { 3 }), directConvolution (later, second)),
               convolutionTolerance<T>);
}

TYPED_TEST (FFTConvolverTyped, AnEmptyResponseGivesSilence)
{
    using T = TypeParam;
    Convolver<T> convolver;
    convolver.init (nullptr, 0, 64, T (0));
    EXPECT_EQ (convolver.getPartitionCount(), 0);

    const auto output = runInCalls (convolver, makeNoise<T> (300, 11), { 100 });
    EXPECT_EQ (output, std::vector<T> (300, T (0)));
}

struct ClearCase
{
    int blockSize;
    std::size_t clearAt; // samples processed before the clear, counted from init
    std::vector<int> calls;
};

/** Clearing the input block is the same as if the samples since the last block boundary had been silence:
    from the clear on, the output equals, bit for bit, that of a twin fed those samples as zeros. It keeps the
    fill position (the new input lands where the old would have), the past spectra and the overlap. */
TYPED_TEST (FFTConvolverTyped, ClearingTheInputBlockSilencesOnlyTheSamplesSinceTheLastBoundary)
{
    using T = TypeParam;
    constexpr int responseLength = 700;
    const ClearCase cases[] = {
        { 128, 50, { 50 } },         // inside the first block: nothing older to ring out
        { 128, 1000, { 100 } },      // mid-block, with completed blocks behind it
        { 128, 1151, { 7, 64, 1 } }, // one sample before a boundary
        { 64, 1000, { 1 } },         // sample by sample
        { 64, 1000, { 200 } },       // calls longer than a block, as in the oversampler
        { 128, 1024, { 128 } },      // on a boundary: there is nothing to clear
    };

    const auto response = makeResponse<T> (responseLength, 26);
    const auto input = makeNoise<T> (3000, 27);

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (::testing::Message() << "block " << testCase.blockSize << ", cleared after " << testCase.clearAt);
        const auto lastBoundary =
            testCase.clearAt / (std::size_t) testCase.blockSize * (std::size_t) testCase.blockSize;
        const std::vector<T> before (input.begin(), input.begin() + (long) testCase.clearAt);
        const std::vector<T> after (input.begin() + (long) testCase.clearAt, input.end());
        auto silenced = before;
        std::fill (silenced.begin() + (long) lastBoundary, silenced.end(), T (0));

        Convolver<T> cleared, twin, untouched;

        for (auto* convolver : { &cleared, &twin, &untouched })
            convolver->init (response.data(), responseLength, testCase.blockSize, T (0));

        runInCalls (cleared, before, testCase.calls);
        runInCalls (twin, silenced, testCase.calls);
        runInCalls (untouched, before, testCase.calls);
        cleared.clearInputBlock();

        const auto output = runInCalls (cleared, after, testCase.calls);
        EXPECT_EQ (output, runInCalls (twin, after, testCase.calls));

        // Where there was something to clear, it would have been heard.
        EXPECT_EQ (output == runInCalls (untouched, after, testCase.calls), lastBoundary == testCase.clearAt);
    }
}

TYPED_TEST (FFTConvolverTyped, ProcessingAndPartitionUpdatesAllocateNothing)
{
    using T = TypeParam;
    const auto response = makeResponse<T> (1000, 12);
    const auto input = makeNoise<T> (2000, 13);
    std::vector<T> output (input.size());

    Convolver<T> convolver;
    convolver.init (response.data(), 1000, 128, T (0));

    kestrune::test::AllocationCounter counter;

    for (std::size_t done = 0, n = 1; done + n <= input.size(); done += n, n = n * 3 % 257 + 1)
        convolver.process (input.data() + done, output.data() + done, (int) n);

    for (int partition = 0; partition < convolver.getPartitionCount(); ++partition)
        convolver.updatePartition (partition, response.data());

    convolver.clearInputBlock();
    EXPECT_EQ (counter.total(), 0u);
}

// The audio thread's reset after a non-finite block: clearing the history mid-block, even with a block run under
// way, gives the bits of a restart (setBlockSize, which re-partitions and allocates), and allocates nothing.
TYPED_TEST (FFTConvolverTyped, ClearingTheHistoryGivesTheBitsOfARestartWithoutAllocating)
{
    using T = TypeParam;
    const auto response = makeResponse<T> (1000, 14);
    const auto before = makeNoise<T> (700, 15);
    const auto after = makeNoise<T> (1500, 16);

    for (const bool runUnderWay : { false, true })
    {
        Convolver<T> cleared, restarted;
        std::vector<T> unused (128);

        for (auto* convolver : { &cleared, &restarted })
        {
            convolver->init (response.data(), 1000, 128, T (0));
            runInCalls (*convolver, before, { 37 });

            if (runUnderWay)
            {
                runInCalls (*convolver, std::vector<T> (128 - 700 % 128, T (1)), { 128 });
                convolver->startBlockRun (before.data(), unused.data());
            }
        }

        {
            const kestrune::test::AllocationCounter counter;
            cleared.clearHistory();
            EXPECT_EQ (counter.total(), 0u);
        }

        restarted.setBlockSize (restarted.getBlockSize());
        EXPECT_EQ (firstDifferentBits (runInCalls (cleared, after, { 37 }), runInCalls (restarted, after, { 37 })), -1)
            << (runUnderWay ? "a block run under way" : "mid-block");
    }
}

struct BlockRunCase
{
    int responseLength, blockSize;
    std::size_t leadIn;         // samples processed by plain calls before the first run
    std::vector<int> continues; // elapsed sixteenths of the period at each continueBlockRun of a run
    int updateEvery;            // continue calls between two partition updates (0: none)
    bool inPlace;
};

/** A block run gives exactly the bits of a whole-block call made at its start, however its steps are spread,
    with every partition update made while it is under way taking effect for the blocks after it. */
TYPED_TEST (FFTConvolverTyped, ABlockRunGivesTheBitsOfAWholeBlockCallAtItsStart)
{
    using T = TypeParam;
    constexpr int period = 16;
    const BlockRunCase cases[] = {
        { 1000, 64, 0, { 16 }, 0, false },                         // all at once
        { 1000, 64, 0, { 1, 2, 3, 8, 15, 16 }, 1, false },         // an update after every step share
        { 4000, 128, 0, { 1, 5, 9, 13, 16 }, 2, true },            // in place
        { 4000, 128, 256, { 3, 3, 12 }, 1, false },                // unfinished until the next start finishes it
        { 3000, 256, 0, { 0, 16 }, 1, false },                     // nothing due before the end
        { 100, 128, 0, { 4, 8, 12 }, 1, false },                   // a single partition
        { 2000, 64, 5, { 2, 4, 6, 8, 10, 12, 14, 16 }, 1, false }, // half a block gathered: convolved at once
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (::testing::Message() << testCase.responseLength << " at block " << testCase.blockSize
                                           << ", lead-in " << testCase.leadIn);
        const auto response = makeResponse<T> ((std::size_t) testCase.responseLength, 30);
        const std::vector<T> reshapes[] = { makeResponse<T> ((std::size_t) testCase.responseLength, 31),
                                            makeResponse<T> ((std::size_t) testCase.responseLength, 32) };
        const auto block = (std::size_t) testCase.blockSize;
        const auto blocks = (std::size_t) testCase.responseLength / block + 8;
        const auto input = makeNoise<T> (testCase.leadIn + blocks * block, 33);

        Convolver<T> spread, whole;
        spread.init (response.data(), testCase.responseLength, testCase.blockSize, T (0));
        whole.init (response.data(), testCase.responseLength, testCase.blockSize, T (0));
        const int partitions = spread.getPartitionCount();

        std::vector<T> spreadOutput = testCase.inPlace ? input : std::vector<T> (input.size(), T (0));
        std::vector<T> wholeOutput (input.size(), T (0));
        spread.process (input.data(), spreadOutput.data(), (int) testCase.leadIn);
        whole.process (input.data(), wholeOutput.data(), (int) testCase.leadIn);

        int updates = 0;

        for (auto at = testCase.leadIn; at + block <= input.size(); at += block)
        {
            const T* source = testCase.inPlace ? spreadOutput.data() + at : input.data() + at;
            T* destination = spreadOutput.data() + at;

            if (! testCase.inPlace)
                std::fill_n (destination, block, std::numeric_limits<T>::quiet_NaN());

            spread.startBlockRun (source, destination);
            whole.process (input.data() + at, wholeOutput.data() + at, testCase.blockSize);
            const bool aligned = testCase.leadIn % block == 0;

            for (std::size_t call = 0; call < testCase.continues.size(); ++call)
            {
                const int elapsed = testCase.continues[call];
                spread.continueBlockRun (elapsed, period);

                // It ends with its period at the latest, and writes nothing before it ends.
                if (! aligned || elapsed >= period)
                {
                    ASSERT_FALSE (spread.isBlockRunUnderWay());
                }

                if (! testCase.inPlace && spread.isBlockRunUnderWay())
                {
                    ASSERT_TRUE (std::isnan (destination[0]));
                }

                if (testCase.updateEvery > 0 && (int) (call + 1) % testCase.updateEvery == 0)
                {
                    // Partitions 0, 1, 2, ... in turn, so some come before and some after the run's step.
                    const auto& reshaped = reshapes[(std::size_t) (updates / partitions % 2)];
                    const int partition = updates++ % partitions;
                    spread.updatePartition (partition, reshaped.data());
                    whole.updatePartition (partition, reshaped.data());
                }
            }
        }

        spread.finishBlockRun();
        EXPECT_EQ (firstDifferentBits (spreadOutput, wholeOutput), -1);
        EXPECT_EQ (std::vector<T> (spread.getImpulseResponse(), spread.getImpulseResponse() + testCase.responseLength),
                   std::vector<T> (whole.getImpulseResponse(), whole.getImpulseResponse() + testCase.responseLength));
        EXPECT_EQ (updates > 0, testCase.updateEvery > 0);
    }
}

//==============================================================================
struct StageCase
{
    int head, tail, length;
    int headBlock, tailBlock, headLength, firstTailLength, tailLength;
};

TEST (FFTConvolverDualBlock, TheResponseIsSplitIntoHeadFirstTailAndTail)
{
    const StageCase cases[] = {
        { 64, 2048, 10000, 64, 2048, 2048, 2048, 5904 }, { 64, 2048, 1500, 64, 2048, 1500, 0, 0 },
        { 64, 2048, 2048, 64, 2048, 2048, 0, 0 },        { 4096, 256, 1000, 256, 4096, 1000, 0, 0 },
        { 64, 256, 300, 64, 256, 256, 44, 0 },           { 100, 1000, 5000, 128, 1024, 1024, 1024, 2952 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (::testing::Message() << testCase.head << "/" << testCase.tail << ", " << testCase.length);
        const auto response = makeResponse<float> ((std::size_t) testCase.length, 14);
        DualBlock convolver;
        convolver.init (testCase.head, testCase.tail, response.data(), testCase.length);

        EXPECT_EQ (convolver.getHeadBlockSize(), testCase.headBlock);
        EXPECT_EQ (convolver.getTailBlockSize(), testCase.tailBlock);
        EXPECT_EQ (convolver.getHeadLength(), testCase.headLength);
        EXPECT_EQ (convolver.getFirstTailLength(), testCase.firstTailLength);
        EXPECT_EQ (convolver.getTailLength(), testCase.tailLength);
    }
}

struct DualCase
{
    int head, tail, length;
    std::vector<int> calls;
    bool inPlace;
};

TEST (FFTConvolverDualBlock, OutputIsTheDirectConvolutionWithoutDelay)
{
    const DualCase cases[] = {
        { 64, 2048, 10000, { 64 }, false },  { 64, 2048, 10000, { 13, 64, 1, 50 }, true },
        { 64, 2048, 1500, { 64 }, false },                                             // head only
        { 64, 256, 300, { 64 }, false },                                               // head and first tail
        { 32, 256, 3000, { 32, 5 }, false }, { 4096, 256, 3000, { 256, 100 }, false }, // swapped block sizes
        { 64, 512, 3000, { 200 }, true }, // calls longer than the head block
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (::testing::Message() << testCase.head << "/" << testCase.tail << ", " << testCase.length
                                           << (testCase.inPlace ? ", in place" : ""));
        const auto response = makeResponse<float> ((std::size_t) testCase.length, 15);
        const auto input = makeNoise<float> ((std::size_t) testCase.length + 3 * 2048, 16);

        DualBlock convolver;
        convolver.init (testCase.head, testCase.tail, response.data(), testCase.length);
        const auto output = runInCalls (convolver, input, testCase.calls, testCase.inPlace);

        EXPECT_LT (relativeError (output, directConvolution (input, response)), convolutionTolerance<float>);
    }
}

TEST (FFTConvolverDualBlock, ADefaultBlockPassesInputThrough)
{
    const auto input = makeNoise<float> (5000, 17);

    for (const int callLength : { 64, 17 })
    {
        DualBlock convolver;
        const auto output = runInCalls (convolver, input, { callLength });

        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (output[i], input[i], 1.0e-6) << "call length " << callLength << ", sample " << i;
    }
}

TEST (FFTConvolverDualBlock, ReplacingTheHeadKernelReshapesHeadAndFirstTailOnly)
{
    constexpr int head = 64, tail = 512, length = 3000;
    const auto response = makeResponse<float> (length, 18);
    const auto input = makeNoise<float> (20 * tail, 19);

    // Same kernel: not a sample changes.
    DualBlock reference, replaced;
    reference.init (head, tail, response.data(), length);
    replaced.init (head, tail, response.data(), length);

    const std::size_t updateAt = 5 * tail + 3 * head + 17;
    const std::vector<float> before (input.begin(), input.begin() + (long) updateAt);
    const std::vector<float> after (input.begin() + (long) updateAt, input.end());

    runInCalls (reference, before, { head });
    runInCalls (replaced, before, { head });
    replaced.replaceHeadKernel (response.data());
    EXPECT_EQ (runInCalls (replaced, after, { head }), runInCalls (reference, after, { head }));

    // A new start (both early stages at half level): once the tail block under way and the one after it
    // have played out, the output is the convolution with the new start and the unchanged tail.
    auto reshaped = response;

    for (int i = 0; i < 2 * tail; ++i)
        reshaped[(std::size_t) i] *= 0.5f;

    DualBlock convolver;
    convolver.init (head, tail, response.data(), length);
    auto output = runInCalls (convolver, before, { head });
    convolver.replaceHeadKernel (reshaped.data());
    const auto rest = runInCalls (convolver, after, { head });
    output.insert (output.end(), rest.begin(), rest.end());

    EXPECT_LT (relativeError (output, directConvolution (input, reshaped), updateAt + 2 * tail),
               convolutionTolerance<float>);
}

/** The three stages' convolvers hold the response split at the stage boundaries, and the tail can be
    reshaped partition by partition through its convolver while the audio runs: once the tail blocks already
    under way have played, the output is the convolution with the reshaped response. */
TEST (FFTConvolverDualBlock, ItsStagesConvolversHoldTheSplitResponseAndTheTailCanBeReshaped)
{
    struct Case
    {
        int head, tail, length;
        int expectedTailPartitions;
    };

    const Case cases[] = {
        { 64, 512, 3000, 4 }, // 1976 tail samples in blocks of 512
        { 64, 256, 2000, 6 }, // 1488 in blocks of 256
        { 32, 256, 1024, 2 }, // exactly two tail blocks
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (::testing::Message() << testCase.head << "/" << testCase.tail << ", " << testCase.length);
        const auto response = makeResponse<float> ((std::size_t) testCase.length, 28);
        const auto input = makeNoise<float> ((std::size_t) (testCase.length + 12 * testCase.tail), 29);

        DualBlock convolver;
        convolver.init (testCase.head, testCase.tail, response.data(), testCase.length);

        std::vector<float> joined;

        for (const auto& [stage, length] :
             { std::pair { &convolver.getHeadConvolver(), convolver.getHeadLength() },
               std::pair { &convolver.getFirstTailConvolver(), convolver.getFirstTailLength() },
               std::pair { &std::as_const (convolver).getTailConvolver(), convolver.getTailLength() } })
        {
            ASSERT_EQ (stage->getImpulseResponseLength(), length);
            joined.insert (joined.end(), stage->getImpulseResponse(), stage->getImpulseResponse() + length);
        }

        EXPECT_EQ (joined, response);
        EXPECT_EQ (convolver.getHeadConvolver().getBlockSize(), testCase.head);
        EXPECT_EQ (convolver.getFirstTailConvolver().getBlockSize(), testCase.head);
        EXPECT_EQ (convolver.getTailConvolver().getBlockSize(), testCase.tail);
        ASSERT_EQ (convolver.getTailConvolver().getPartitionCount(), testCase.expectedTailPartitions);

        // Halve the tail, one partition per head block, starting mid tail block; the source is indexed like the
        // tail convolver's own response.
        auto reshaped = response;
        const auto tailStart = (std::size_t) (convolver.getHeadLength() + convolver.getFirstTailLength());

        for (auto i = tailStart; i < reshaped.size(); ++i)
            reshaped[i] *= 0.5f;

        const std::size_t updateAt = 3 * (std::size_t) testCase.tail + (std::size_t) testCase.head;
        std::size_t done = 0, lastUpdate = 0;
        std::vector<float> output (input.size());

        for (int partition = 0; done < input.size(); done += (std::size_t) testCase.head)
        {
            if (done >= updateAt && partition < testCase.expectedTailPartitions)
            {
                convolver.getTailConvolver().updatePartition (partition++, reshaped.data() + tailStart);
                lastUpdate = done;
            }

            const auto n = std::min ((std::size_t) testCase.head, input.size() - done);
            convolver.process (input.data() + done, output.data() + done, (int) n);
        }

        // A tail run plays during the tail block after the next, and its overlap, made with the partitions of its
        // time, spills into the following run: three tail blocks after the last update the new tail is whole.
        const auto settled = lastUpdate + 3 * (std::size_t) testCase.tail;
        ASSERT_LT (settled + 2 * (std::size_t) testCase.tail, input.size());
        EXPECT_LT (relativeError (output, directConvolution (input, reshaped), settled), convolutionTolerance<float>);
        EXPECT_GT (relativeError (output, directConvolution (input, response), settled),
                   100 * convolutionTolerance<float>);
    }
}

TEST (FFTConvolverDualBlock, ClearingTheStateSilencesEarlierInput)
{
    constexpr int length = 10000;
    const auto response = makeResponse<float> (length, 20);
    DualBlock convolver;
    convolver.init (64, 2048, response.data(), length);

    runInCalls (convolver, makeNoise<float> (3 * 2048 + 100, 21), { 64 });
    convolver.clearState();

    // From here on only the new input counts: a unit impulse gives back the response itself.
    std::vector<float> impulse (length + 2048, 0.0f);
    impulse[0] = 1.0f;
    EXPECT_LT (relativeError (runInCalls (convolver, impulse, { 64 }), directConvolution (impulse, response)),
               convolutionTolerance<float>);
}

TEST (FFTConvolverDualBlock, CopiesConvolveLikeTheOriginal)
{
    constexpr int length = 5000;
    const auto response = makeResponse<float> (length, 22);
    const auto input = makeNoise<float> (length + 4 * 1024, 23);
    const auto expected = directConvolution (input, response);

    DualBlock original;
    original.init (64, 1024, response.data(), length);

    DualBlock copied (original);
    DualBlock assigned;
    assigned = original;

    EXPECT_EQ (copied.getTailLength(), original.getTailLength());
    EXPECT_LT (relativeError (runInCalls (copied, input, { 64 }), expected), convolutionTolerance<float>);
    EXPECT_LT (relativeError (runInCalls (assigned, input, { 64 }), expected), convolutionTolerance<float>);
}

TEST (FFTConvolverDualBlock, ProcessingReshapingAndClearingAllocateNothing)
{
    constexpr int length = 10000;
    const auto response = makeResponse<float> (length, 24);
    const auto input = makeNoise<float> (5 * 2048, 25);
    std::vector<float> output (input.size());

    DualBlock convolver;
    convolver.init (64, 2048, response.data(), length);

    kestrune::test::AllocationCounter counter;

    // Several tail-block boundaries, where the long-block work happens.
    for (std::size_t done = 0; done < input.size(); done += 64)
        convolver.process (input.data() + done, output.data() + done, 64);

    convolver.replaceHeadKernel (response.data());
    convolver.clearState();
    convolver.process (input.data(), output.data(), 300);

    EXPECT_EQ (counter.total(), 0u);
}

/** The dual block as it was before its tail work was spread over the calls: the same three stages made of
    plain convolver calls, with the whole tail block convolved at the boundary that completes it. It takes its
    stage split from an initialised dual block and cuts calls into the same chunks (its scratch copy holds
    max (64, head block) samples), so that its head sees the same calls. */
class WholeTailDualBlock
{
public:
    WholeTailDualBlock (const DualBlock& split, const std::vector<float>& response)
        : headBlock (split.getHeadBlockSize())
        , tailBlock (split.getTailBlockSize())
        , firstTailLength (split.getFirstTailLength())
        , tailLength (split.getTailLength())
        , chunk (std::max (64, headBlock))
    {
        const int headLength = split.getHeadLength();
        head.init (response.data(), headLength, headBlock, 0.0f);

        if (firstTailLength > 0)
            firstTail.init (response.data() + headLength, firstTailLength, headBlock, 0.0f);

        if (tailLength > 0)
            tail.init (response.data() + headLength + firstTailLength, tailLength, tailBlock, 0.0f);

        clearBuffers();
    }

    void process (const float* input, float* output, int count)
    {
        for (int done = 0; done < count; done += chunk)
            processChunk (input + done, output + done, std::min (chunk, count - done));
    }

    /** As the dual block clears: the convolvers forget their input history and overlap, keeping their
        partitions. */
    void clearState()
    {
        for (auto* convolver : { &head, &firstTail, &tail })
            convolver->init (
                std::vector<float> (convolver->getImpulseResponse(),
                                    convolver->getImpulseResponse() + convolver->getImpulseResponseLength())
                    .data(),
                convolver->getImpulseResponseLength(), convolver->getBlockSize(), 0.0f);

        clearBuffers();
    }

    Convolver<float> tail;

private:
    void clearBuffers()
    {
        const bool anyTail = firstTailLength > 0 || tailLength > 0;

        for (auto* buffer : { &tailInput, &firstTailOutput, &firstTailResult, &tailOutput, &tailResult, &tailCopy })
            buffer->assign (anyTail ? (std::size_t) tailBlock : 0u, 0.0f);

        tailFill = 0;
    }

    void processChunk (const float* input, float* output, int count)
    {
        const std::vector<float> scratch (input, input + count);
        head.process (input, output, count);

        if (firstTailLength == 0 && tailLength == 0)
            return;

        for (int done = 0; done < count;)
        {
            const int n = std::min (count - done, headBlock - tailFill % headBlock);

            for (int k = 0; k < n; ++k)
            {
                if (firstTailLength > 0)
                    output[done + k] += firstTailResult[(std::size_t) (tailFill + k)];

                if (tailLength > 0)
                    output[done + k] += tailResult[(std::size_t) (tailFill + k)];
            }

            std::copy_n (scratch.begin() + done, n, tailInput.begin() + tailFill);
            tailFill += n;
            done += n;

            if (firstTailLength > 0 && tailFill % headBlock == 0)
            {
                const int start = tailFill - headBlock;
                firstTail.process (tailInput.data() + start, firstTailOutput.data() + start, headBlock);

                if (tailFill == tailBlock)
                    std::swap (firstTailOutput, firstTailResult);
            }

            if (tailFill == tailBlock)
            {
                if (tailLength > 0)
                {
                    std::swap (tailOutput, tailResult);
                    tailCopy = tailInput;
                    tail.process (tailCopy.data(), tailOutput.data(), tailBlock);
                }

                tailFill = 0;
            }
        }
    }

    int headBlock, tailBlock, firstTailLength, tailLength, chunk;
    Convolver<float> head, firstTail;
    std::vector<float> tailInput, firstTailOutput, firstTailResult, tailOutput, tailResult, tailCopy;
    int tailFill = 0;
};

struct SpreadTailCase
{
    int head, tail, length;
    std::vector<int> calls;
    bool inPlace;
    int updateEvery;        // samples between tail partition updates, made between calls (0: none)
    std::size_t clearAfter; // samples after which the state is cleared (0: never)
};

/** Spreading the tail over the calls changes no output bit against the whole tail at each boundary: for long
    responses, odd calls and calls longer than the head block, with the tail reshaped partition by partition
    while the audio runs (as the reverb does) and with the state cleared mid-block. */
TEST (FFTConvolverDualBlock, SpreadingTheTailChangesNoBitAgainstTheWholeTailAtEachBoundary)
{
    const SpreadTailCase cases[] = {
        { 64, 2048, 288000, { 64 }, false, 70, 0 },          // 6 s at 48 kHz: 139 tail partitions
        { 32, 2048, 96000, { 13, 32, 1, 50 }, true, 35, 0 }, // odd calls, in place
        { 64, 2048, 96000, { 1000, 7 }, false, 500, 0 },     // calls longer than the head block
        { 64, 1024, 20000, { 64, 17 }, false, 9, 0 },        // updates faster than the steps
        { 128, 512, 3000, { 100 }, false, 64, 2345 },        // cleared mid tail block
        { 4096, 256, 3000, { 256, 100 }, false, 0, 0 },      // swapped block sizes
        { 64, 256, 700, { 64, 3 }, false, 40, 0 },           // a single tail partition
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (::testing::Message() << testCase.head << "/" << testCase.tail << ", " << testCase.length);
        const auto response = makeResponse<float> ((std::size_t) testCase.length, 34);
        const std::vector<float> reshapes[] = { makeResponse<float> ((std::size_t) testCase.length, 35),
                                                makeResponse<float> ((std::size_t) testCase.length, 36) };
        const auto input = makeNoise<float> ((std::size_t) testCase.length + 4 * (std::size_t) testCase.tail, 37);

        DualBlock spread;
        spread.init (testCase.head, testCase.tail, response.data(), testCase.length);
        WholeTailDualBlock whole (spread, response);
        const int partitions = spread.getTailLength() > 0 ? spread.getTailConvolver().getPartitionCount() : 0;
        const auto tailStart = (std::size_t) (spread.getHeadLength() + spread.getFirstTailLength());

        std::vector<float> spreadOutput = testCase.inPlace ? input : std::vector<float> (input.size());
        std::vector<float> wholeOutput (input.size());
        int updates = 0, sinceUpdate = 0;

        for (std::size_t done = 0, call = 0; done < input.size(); ++call)
        {
            if (testCase.updateEvery > 0 && partitions > 0)
            {
                for (; sinceUpdate >= testCase.updateEvery; sinceUpdate -= testCase.updateEvery)
                {
                    const auto& reshaped = reshapes[(std::size_t) (updates / partitions % 2)];
                    const int partition = updates++ % partitions;
                    spread.getTailConvolver().updatePartition (partition, reshaped.data() + tailStart);
                    whole.tail.updatePartition (partition, reshaped.data() + tailStart);
                }
            }

            if (testCase.clearAfter > 0 && done == testCase.clearAfter)
            {
                spread.clearState();
                whole.clearState();
            }

            auto n = std::min ((std::size_t) testCase.calls[call % testCase.calls.size()], input.size() - done);

            if (testCase.clearAfter > done)
                n = std::min (n, testCase.clearAfter - done);

            spread.process (testCase.inPlace ? spreadOutput.data() + done : input.data() + done,
                            spreadOutput.data() + done, (int) n);
            whole.process (input.data() + done, wholeOutput.data() + done, (int) n);
            done += n;
            sinceUpdate += (int) n;
        }

        EXPECT_EQ (firstDifferentBits (spreadOutput, wholeOutput), -1);

        // The reshaping went round every tail partition at least once.
        if (testCase.updateEvery > 0)
        {
            EXPECT_GE (updates, partitions);
        }
    }
}

/** A copy of a block whose tail run is under way starts from the run's finished result, as it did when the
    run was finished at the boundary: it convolves like a copy of the whole-tail block taken at the same point. */
TEST (FFTConvolverDualBlock, ACopyTakenMidTailBlockCarriesTheFinishedTailRun)
{
    constexpr int head = 64, tail = 512, length = 5000;
    const auto response = makeResponse<float> (length, 38);
    const auto input = makeNoise<float> (length + 6 * tail, 39);
    const std::size_t copyAt = 4 * tail + 3 * head;

    DualBlock running;
    running.init (head, tail, response.data(), length);
    runInCalls (running, std::vector<float> (input.begin(), input.begin() + (long) copyAt), { head });
    ASSERT_TRUE (running.getTailConvolver().isBlockRunUnderWay());

    // A copy of a block whose runs all ended at their boundaries, as before.
    DualBlock finished;
    finished.init (head, tail, response.data(), length);
    std::vector<float> ignored (copyAt);

    for (std::size_t done = 0; done < copyAt; done += head)
    {
        finished.process (input.data() + done, ignored.data() + done, head);
        finished.awaitTailConvolution();
    }

    const std::vector<float> after (input.begin() + (long) copyAt, input.end());
    DualBlock copied (running);
    DualBlock reference (finished);
    EXPECT_FALSE (running.getTailConvolver().isBlockRunUnderWay());
    EXPECT_EQ (firstDifferentBits (runInCalls (copied, after, { head }), runInCalls (reference, after, { head })), -1);
}

TEST (FFTConvolverDualBlock, SpreadTailRunsAndHeldBackPartitionUpdatesAllocateNothing)
{
    constexpr int length = 30000;
    const auto response = makeResponse<float> (length, 40);
    const auto input = makeNoise<float> (8 * 2048, 41);
    std::vector<float> output (input.size());

    DualBlock convolver;
    convolver.init (64, 2048, response.data(), length);
    auto& tail = convolver.getTailConvolver();
    const auto tailStart = (std::size_t) (convolver.getHeadLength() + convolver.getFirstTailLength());

    kestrune::test::AllocationCounter counter;

    for (std::size_t done = 0, partition = 0; done < input.size(); done += 64)
    {
        convolver.process (input.data() + done, output.data() + done, 64);
        tail.updatePartition ((int) (partition++ % (std::size_t) tail.getPartitionCount()),
                              response.data() + tailStart);
    }

    // Under way, with updates held back: both are settled without the heap.
    tail.updatePartition (0, response.data() + tailStart);
    ASSERT_TRUE (tail.isBlockRunUnderWay());
    convolver.clearState();
    convolver.process (input.data(), output.data(), 64);
    convolver.awaitTailConvolution();

    EXPECT_EQ (counter.total(), 0u);
}

//==============================================================================
// Largest difference between two outputs as a fraction of the reference's peak.
double relativeDifference (const std::vector<float>& actual, const std::vector<float>& reference)
{
    return relativeError (actual, std::vector<double> (reference.begin(), reference.end()));
}

std::vector<float> makeSine (std::size_t length, double cyclesPerSample)
{
    std::vector<float> signal (length);

    for (std::size_t i = 0; i < length; ++i)
        signal[i] = (float) std::sin (2.0 * 3.14159265358979323846 * cyclesPerSample * (double) i);

    return signal;
}

TEST (FFTConvolverNonUniform, LongResponsesTakeGrowingStagesEachAtTwiceItsBlock)
{
    // A response within a few head blocks stays uniform; long ones get stages whose blocks rise in powers of two
    // up to the cap, each starting inside the response.
    struct Case
    {
        int length, leastStages, mostStages;
    };
    const Case cases[] = { { 100, 0, 0 }, { 1920, 0, 2 }, { 3840, 1, 3 }, { 76800, 2, 4 }, { 153600, 2, 4 } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.length);
        const auto response = makeResponse<float> ((std::size_t) testCase.length, 50);
        NonUniform convolver;
        convolver.init (64, response.data(), testCase.length);

        EXPECT_GE (convolver.getStageCount(), testCase.leastStages);
        EXPECT_LE (convolver.getStageCount(), testCase.mostStages);
        int previous = convolver.getHeadBlockSize();

        for (int stage = 0; stage < convolver.getStageCount(); ++stage)
        {
            const int block = convolver.getStageBlockSize (stage);
            EXPECT_TRUE (std::has_single_bit ((unsigned) block));
            EXPECT_GT (block, previous);
            EXPECT_LE (block, NonUniform::maximumStageBlockSize);
            EXPECT_EQ (convolver.getStageOffset (stage), 2 * block);
            EXPECT_LT (convolver.getStageOffset (stage), testCase.length);
            previous = block;
        }
    }
}

TEST (FFTConvolverNonUniform, EqualsTheUniformConvolverWithinTransformRounding)
{
    // Against the two-stage convolver the reverb used before (head 64, tail 2048): impulses, a sine and noise in
    // calls of 1, 7, 64, 512 and 4096 samples, with responses ending just before, on and after stage boundaries.
    // Tolerance: 1e-6 of the reference's peak (single-precision transforms of different sizes round differently).
    struct Case
    {
        int length;
        std::vector<int> calls;
    };
    const Case cases[] = {
        { 1, { 1, 7, 64, 512, 4096 } },
        { 64, { 7, 64 } },
        { 511, { 1, 7, 64 } },
        { 513, { 1, 7, 64, 512 } },
        { 1920, { 1, 7, 64, 512, 4096 } },
        { 2049, { 7, 64 } },
        { 3840, { 1, 7, 64, 512, 4096 } },
        { 8191, { 7, 64, 512 } },
        { 8193, { 64, 4096 } },
        { 16385, { 7, 64, 512, 4096 } },
        { 76800, { 1, 7, 64, 512, 4096 } },
        { 153600, { 7, 64, 4096 } },
    };

    for (const auto& testCase : cases)
    {
        const auto length = (std::size_t) testCase.length;
        const auto response = makeResponse<float> (length, 51);
        const auto inputLength = length + 3 * (std::size_t) NonUniform::maximumStageBlockSize;

        std::vector<float> impulses (inputLength, 0.0f);
        impulses[0] = 1.0f;
        impulses[inputLength / 3] = -0.5f;
        const std::pair<const char*, std::vector<float>> signals[] = {
            { "impulses", impulses },
            { "sine", makeSine (inputLength, 0.0123) },
            { "noise", makeNoise<float> (inputLength, 52) },
        };

        for (const auto& [name, input] : signals)
        {
            for (const int call : testCase.calls)
            {
                SCOPED_TRACE (::testing::Message() << "length " << length << ", " << name << ", calls of " << call);
                DualBlock reference;
                reference.init (64, 2048, response.data(), testCase.length);
                NonUniform convolver;
                convolver.init (64, response.data(), testCase.length);

                const auto expected = runInCalls (reference, input, { call });
                const auto output = runInCalls (convolver, input, { call }, call == 7);
                EXPECT_LT (relativeDifference (output, expected), 1.0e-6);
            }
        }
    }
}

TEST (FFTConvolverNonUniform, AStaggeredConvolverGivesTheSameBits)
{
    // Staggering moves each block's steps to other calls, never changes them: noise in calls of 1 to 4096 samples,
    // through responses with one to three stages, one of them reshaped in uneven stretches while blocks are under
    // way.
    struct Case
    {
        int length;
        std::vector<int> calls;
        bool reshaped = false;
    };
    const Case cases[] = {
        { 1920, { 1, 7, 64 } },  { 8193, { 7, 64, 512 } },    { 76800, { 1, 64, 512, 4096 } },
        { 76800, { 64 }, true }, { 153600, { 7, 64, 4096 } },
    };

    for (const auto& testCase : cases)
    {
        const auto response = makeResponse<float> ((std::size_t) testCase.length, 58);
        auto reshaped = response;

        for (std::size_t i = 0; i < reshaped.size(); ++i)
            reshaped[i] *= (float) std::exp (-2.0e-5 * (double) i);

        const auto input = makeNoise<float> ((std::size_t) testCase.length + 3 * 8192, 59);

        for (const int call : testCase.calls)
        {
            SCOPED_TRACE (::testing::Message() << "length " << testCase.length << ", calls of " << call
                                               << (testCase.reshaped ? ", reshaped" : ""));
            std::vector<float> outputs[2];

            for (const bool staggered : { false, true })
            {
                NonUniform convolver;
                convolver.init (64, response.data(), testCase.length, staggered);
                auto& output = outputs[staggered ? 1 : 0];
                output = input;

                for (int done = 0, stretch = 0; done < (int) input.size(); done += call)
                {
                    const int n = std::min (call, (int) input.size() - done);

                    if (testCase.reshaped && done % 3008 < call && stretch < testCase.length)
                    {
                        convolver.updateRange (reshaped.data(), stretch, 3000);
                        stretch += 3000;
                    }

                    convolver.process (output.data() + done, output.data() + done, n);
                }
            }

            EXPECT_EQ (outputs[1], outputs[0]);
        }
    }
}

TEST (FFTConvolverNonUniform, WideProductsGiveTheBitsOfNarrowOnes)
{
    // Where the CPU has AVX-512 the products step 16 bins at a time instead of 8: every spectrum length splits
    // differently between vector steps and the remainder (head blocks 1 to 512 give 2 to 513 bins), but each bin
    // sees the same operations. Without AVX-512 both convolvers run the narrow products.
    const auto input = makeNoise<float> (20000, 11);

    for (const int length : { 3, 100, 1500, 20000 })
    {
        const auto response = makeResponse<float> ((std::size_t) length, 12);

        for (const int head : { 1, 8, 16, 64, 512 })
        {
            NonUniform wide, narrow;
            wide.init (head, response.data(), length);
            narrow.init (head, response.data(), length);
            narrow.setUsesWideVectors (false);
            const auto call = std::max (head / 2, 1);

            EXPECT_EQ (firstDifferentBits (runInCalls (wide, input, { call, 3 * call }),
                                           runInCalls (narrow, input, { call, 3 * call })),
                       -1)
                << "response " << length << ", head " << head;
        }
    }
}

TEST (FFTConvolverNonUniform, UpdatedRangesConvolveLikeAFreshResponse)
{
    constexpr int length = 76800;
    const auto response = makeResponse<float> (length, 53);
    auto reshaped = response;

    for (std::size_t i = 0; i < reshaped.size(); ++i)
        reshaped[i] *= (float) std::exp (-2.0e-5 * (double) i);

    NonUniform convolver;
    convolver.init (64, response.data(), length);
    const auto input = makeNoise<float> (length + 3 * 8192, 54);
    runInCalls (convolver, makeNoise<float> (20000, 55), { 64 });

    // Reshaped in uneven stretches, as a reverb does, some of them while blocks are under way.
    std::vector<float> silence (64), out (64);
    kestrune::test::AllocationCounter counter;

    for (int start = 0; start < length; start += 3000)
    {
        convolver.updateRange (reshaped.data(), start, 3000);
        convolver.process (silence.data(), out.data(), 64);
    }

    convolver.clearState();
    EXPECT_EQ (counter.total(), 0u);
    const auto output = runInCalls (convolver, input, { 64 });

    NonUniform fresh;
    fresh.init (64, reshaped.data(), length);
    EXPECT_LT (relativeDifference (output, runInCalls (fresh, input, { 64 })), 1.0e-6);
}

TEST (FFTConvolverNonUniform, ClearingTheStateSilencesEarlierInput)
{
    constexpr int length = 40000;
    const auto response = makeResponse<float> (length, 56);
    NonUniform convolver;
    convolver.init (64, response.data(), length);

    runInCalls (convolver, makeNoise<float> (3 * 8192 + 100, 57), { 64 });
    convolver.clearState();

    std::vector<float> impulse (length + 2048, 0.0f);
    impulse[0] = 1.0f;
    EXPECT_LT (relativeError (runInCalls (convolver, impulse, { 64 }), directConvolution (impulse, response)),
               convolutionTolerance<float>);
}
} // namespace
