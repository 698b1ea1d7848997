#include "dsp/FFTConvolver.h"
#include "dsp/FFTConvolverDualBlock.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Sorvik::InstructionSet;

template <typename T>
using Convolver = Sorvik::FFTConvolver<T, InstructionSet::Vector128>;
using DualBlock = Sorvik::FFTConvolverDualBlock<float, InstructionSet::Vector128>;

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
} // namespace
