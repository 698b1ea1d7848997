// The waveform view's producer side: columns folded from the four feeds, carried across blocks, dropped by a
// full ring, and the conditions under which each feed adds nothing.

#include "WaveformFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using Kind = WaveformColumn::Kind;
// Gain pairs rest at minus infinity when no sample has reached them, while level pairs rest at
// -200 dB, so the gain checks need this value.
constexpr float inf = std::numeric_limits<float>::infinity();

/** A feed whose view is showing with 256 columns of the given size. */
WaveformFeed& prepare (WaveformFeed& feed, std::uint64_t samplesPerColumn)
{
    // Both a non-zero column count and a showing view are needed here, or the limiter and gate
    // pushes would add nothing. The same feed comes back so that a push can be chained onto the
    // call.
    feed.setSamplesPerColumn (samplesPerColumn);
    feed.setColumnCount (256);
    feed.setShowing (true);
    return feed;
}

// Empties the ring in one read: the buffer has ringCapacity entries, one more than the ring can
// hold, and is then cut to the number of columns read. With nothing ready the result is empty, and
// the callers' at (0) throws instead of reading past the end.
std::vector<WaveformColumn> drain (WaveformFeed& feed)
{
    std::vector<WaveformColumn> columns (WaveformFeed::ringCapacity);
    columns.resize ((std::size_t) feed.readColumns (columns.data(), (int) columns.size()));
    return columns;
}

void expectPair (const MinMaxPair& pair, float minimum, float maximum, const char* what)
{
    SCOPED_TRACE (what);
    // Infinite bounds are compared exactly because the difference of two equal infinities is NaN,
    // which lies within no tolerance. Finite ones get 1e-4 of slack for rounding in the decibel
    // conversion.
    if (std::isinf (minimum))
        EXPECT_EQ (pair.minimum, minimum);
    else
        EXPECT_NEAR (pair.minimum, minimum, 1.0e-4f);
    if (std::isinf (maximum))
        EXPECT_EQ (pair.maximum, maximum);
    else
        EXPECT_NEAR (pair.maximum, maximum, 1.0e-4f);
}

// Expected flags of a column, filled by position in the order limiter, waveform, gate, signal.
// Reordering the members would silently change the meaning of every braced list in the tests.
struct Bytes
{
    int limiter, waveform, gate, signal;
};

void expectBytes (const WaveformColumn& column, Bytes bytes)
{
    EXPECT_EQ (column.isLimiterColumn, bytes.limiter);
    EXPECT_EQ (column.isWaveformColumn, bytes.waveform);
    EXPECT_EQ (column.isGateColumn, bytes.gate);
    EXPECT_EQ (column.hasSignal, bytes.signal);
}
} // namespace

TEST (WaveformColumn, EmptyColumnsStartAtTheFloorsAndCarryTheirKind)
{
    const struct
    {
        WaveformColumn column;
        Bytes bytes;
    } cases[] = {
        { WaveformColumn::empty(), { 1, 0, 0, 0 } },
        { WaveformColumn::emptyOf (Kind::limiter), { 1, 0, 0, 0 } },
        { WaveformColumn::emptyOf (Kind::gate), { 0, 0, 1, 0 } },
        { WaveformColumn::emptyOf (Kind::waveform), { 0, 1, 0, 0 } },
    };

    for (const auto& [column, bytes] : cases)
    {
        for (int c = 0; c < 2; ++c)
        {
            // The two kinds of floor differ: levels stop at -200 dB, which is 20 * log10 (1e-10),
            // gains start at minus infinity, and the linear ranges start at zero. Minimum and
            // maximum are equal until a sample widens the pair.
            expectPair (column.levelDb[c], -200.0f, -200.0f, "levelDb");
            expectPair (column.gateInputDb[c], -200.0f, -200.0f, "gateInputDb");
            expectPair (column.gainDb[c], -inf, -inf, "gainDb");
            expectPair (column.inputRange[c], 0.0f, 0.0f, "inputRange");
            expectPair (column.outputRange[c], 0.0f, 0.0f, "outputRange");
        }
        expectBytes (column, bytes);
    }
    // The gain floor must be exactly what a gain of zero converts to: log10 (0.0) is minus
    // infinity, and the cast to float keeps it.
    EXPECT_EQ (WaveformColumn::empty().gainDb[0].maximum, static_cast<float> (20.0 * std::log10 (0.0)));
}

// Worked values: four samples per column, one column per feed, stereo and mono.
TEST (WaveformFeed, FoldsEachFeedIntoItsPairs)
{
    // The loudest left sample is negative, so the expected 0 dB is reached only if the level is
    // taken from the magnitude.
    const float outL[] = { 0.5f, -1.0f, 0.0f, 0.25f };
    const float outR[] = { 0.1f, 0.0f, 0.0f, -0.01f };
    const double gainL[] = { 1.0, 0.5, 0.25, 1.0 };
    const double gainR[] = { 0.0, 0.1, -0.5, 1.0 };
    const double gateInL[] = { 0.0, 0.0, 0.001, -1.0e-7 };
    const double gateInR[] = { 1.0, 0.0, 0.0, 0.0 };
    const double gateOutL[] = { 0.0, 0.0, 0.0001, 0.0 };
    const double gateOutR[] = { 0.0, 0.0, 0.0, 1.0e-11 };
    const double dryL[] = { 0.3, -0.8, 1.5, 0.0 };
    const double dryR[] = { 0.0, 0.0, 0.0, 0.0 };
    const double clippedL[] = { 0.3, -0.7, 0.9, 0.0 };
    const float* const out[] = { outL, outR };
    const double* const gains[] = { gainL, gainR };
    const double* const gateIn[] = { gateInL, gateInR };
    const double* const gateOut[] = { gateOutL, gateOutR };
    const double* const dry[] = { dryL, dryR };
    const double* const clipped[] = { clippedL, dryR };

    {
        SCOPED_TRACE ("limiter, stereo");
        WaveformFeed feed;
        prepare (feed, 4).pushLimiterBlock (out, gains, 2, 4);
        const auto column = drain (feed).at (0);
        expectPair (column.levelDb[0], -200.0f, 0.0f, "level L: |-1| is 0 dB");
        expectPair (column.levelDb[1], -200.0f, -20.0f, "level R: 0.1 is -20 dB");
        // The minimum comes from the empty column, not from a sample: the lowest left gain is
        // 0.25, about -12 dB, yet the pair still reaches down to minus infinity. Folding widens
        // the starting pair and does not replace it.
        expectPair (column.gainDb[0], -inf, 0.0f, "gain L: 1 is 0 dB");
        expectPair (column.gainDb[1], -inf, 0.0f, "gain R: 0 and -0.5 give -inf, 1 gives 0 dB");
        expectPair (column.gateInputDb[0], -200.0f, -200.0f, "untouched");
        expectPair (column.inputRange[0], 0.0f, 0.0f, "untouched");
        expectBytes (column, { 1, 0, 0, 1 });
    }
    {
        SCOPED_TRACE ("limiter, mono, gains below 1");
        WaveformFeed feed;
        const double monoGain[] = { 0.25, 0.1, 0.0, 0.5 };
        const double* const monoGains[] = { monoGain, monoGain };
        // A channel count of 1 is passed although both pointers lead to real data. Had the second
        // channel been folded, outR would have lifted levelDb[1] to -20 dB.
        prepare (feed, 4).pushLimiterBlock (out, monoGains, 1, 4);
        const auto column = drain (feed).at (0);
        expectPair (column.gainDb[0], -inf, -6.0206f, "0.5 is -6.02 dB");
        expectPair (column.levelDb[1], -200.0f, -200.0f, "second channel empty");
        expectPair (column.gainDb[1], -inf, -inf, "second channel empty");
    }
    {
        SCOPED_TRACE ("gate, stereo: output into levelDb, input into gateInputDb");
        WaveformFeed feed;
        prepare (feed, 4).pushGateBlock (gateIn, gateOut, 2, 4);
        const auto column = drain (feed).at (0);
        expectPair (column.levelDb[0], -200.0f, -80.0f, "1e-4 is -80 dB");
        expectPair (column.gateInputDb[0], -200.0f, -60.0f, "1e-3 is -60 dB");
        // Unclamped, 1e-11 would be -220 dB. The floor raises it to -200 dB, so this channel looks
        // the same as a silent one.
        expectPair (column.levelDb[1], -200.0f, -200.0f, "1e-11 is below the 1e-10 floor");
        expectPair (column.gateInputDb[1], -200.0f, 0.0f, "");
        expectPair (column.gainDb[0], -inf, -inf, "untouched");
        expectBytes (column, { 0, 0, 1, 1 });
    }
    {
        SCOPED_TRACE ("gate, mono");
        WaveformFeed feed;
        // The right input holds a 1.0, which would show as 0 dB in gateInputDb[1] if the mono push
        // read it. The right output lies below the floor and could not reveal that by itself.
        prepare (feed, 4).pushGateBlock (gateIn, gateOut, 1, 4);
        const auto column = drain (feed).at (0);
        expectPair (column.levelDb[1], -200.0f, -200.0f, "");
        expectPair (column.gateInputDb[1], -200.0f, -200.0f, "");
    }
    {
        SCOPED_TRACE ("clipper: dry into inputRange, clipped into outputRange, silent right spans (0, 0)");
        WaveformFeed feed;
        prepare (feed, 4).pushClipperBlock (dry, clipped, 2, 4);
        const auto column = drain (feed).at (0);
        // These ranges are linear and signed, not decibels, and the dry peak of 1.5 is kept above
        // full scale so that it can be compared with the clipped 0.9.
        expectPair (column.inputRange[0], -0.8f, 1.5f, "");
        expectPair (column.outputRange[0], -0.7f, 0.9f, "");
        expectPair (column.inputRange[1], 0.0f, 0.0f, "");
        expectPair (column.outputRange[1], 0.0f, 0.0f, "");
        expectPair (column.levelDb[0], -200.0f, -200.0f, "untouched");
        expectBytes (column, { 0, 1, 0, 1 });
    }
    {
        SCOPED_TRACE ("output: both signals the same, all-positive samples still span 0");
        WaveformFeed feed;
        const float positive[] = { 0.2f, 0.4f, 0.3f, 0.1f };
        const float* const channels[] = { positive, outR };
        prepare (feed, 4).pushOutputBlock (channels, channels, 2, 4);
        const auto column = drain (feed).at (0);
        // The lowest sample is 0.1, but the pair starts at (0, 0) and only widens, so the minimum
        // stays 0.
        expectPair (column.inputRange[0], 0.0f, 0.4f, "");
        EXPECT_EQ (column.inputRange[0], column.outputRange[0]);
        EXPECT_EQ (column.inputRange[1], column.outputRange[1]);
        expectPair (column.inputRange[1], -0.01f, 0.1f, "");
    }
}

TEST (WaveformFeed, SilentLimiterFeedGivesFloorLevelsAndNoSignal)
{
    WaveformFeed feed;
    const std::vector<float> silence (430, 0.0f);
    const std::vector<double> unity (430, 1.0);
    const float* const out[] = { silence.data(), silence.data() };
    const double* const gains[] = { unity.data(), unity.data() };

    prepare (feed, 430).pushLimiterBlock (out, gains, 2, 430);

    const auto column = drain (feed).at (0);
    expectPair (column.levelDb[0], -200.0f, -200.0f, "");
    expectPair (column.gainDb[0], -inf, 0.0f, "");
    // The unity gain moved the gain pair up to 0 dB, yet hasSignal stays 0: gain alone does not
    // count as signal.
    expectBytes (column, { 1, 0, 0, 0 });
}

// 430 samples per column across blocks of 512: the first block completes one column and carries 82 samples, the
// second completes the next after 348 of its samples.
TEST (WaveformFeed, ColumnsCollectSamplesAcrossBlocks)
{
    WaveformFeed feed;
    prepare (feed, 430);
    std::vector<float> first (512, 0.0f), second (512, 0.0f);
    // The marked samples sit on both sides of each column boundary. Closing column 1 a sample
    // early would lose its 0.5, and closing column 2 a sample late would pull -0.9 into its
    // minimum.
    first[429] = 0.5f;   // last sample of column 1
    first[430] = 0.25f;  // first of column 2
    second[347] = 0.75f; // last of column 2
    second[348] = -0.9f; // first of column 3

    const float* const a[] = { first.data(), first.data() };
    feed.pushOutputBlock (a, a, 1, 512);
    EXPECT_EQ (feed.getNumReady(), 1);
    EXPECT_EQ (feed.getStagingSampleCount(), 82u);

    const float* const b[] = { second.data(), second.data() };
    feed.pushOutputBlock (b, b, 1, 512);
    // Column 2 needs 430 - 82 = 348 samples of this block, which leaves 512 - 348 = 164 for column
    // 3.
    EXPECT_EQ (feed.getStagingSampleCount(), 164u);

    const auto columns = drain (feed);
    ASSERT_EQ (columns.size(), 2u);
    expectPair (columns[0].inputRange[0], 0.0f, 0.5f, "column 1");
    expectPair (columns[1].inputRange[0], 0.0f, 0.75f, "column 2");
    expectPair (feed.getStagingColumn().inputRange[0], -0.9f, 0.0f, "column 3 under construction");
}

TEST (WaveformFeed, FullRingDropsTheCompletedColumn)
{
    WaveformFeed feed;
    prepare (feed, 1);
    std::vector<float> ramp (WaveformFeed::ringCapacity);
    // Each column gets its own value, and neighbours differ by 1/4096, about 0.00024. That is more
    // than the tolerance of expectPair, so a column off by one place is noticed.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) (i + 1) / 4096.0f;
    const float* const channels[] = { ramp.data(), ramp.data() };

    // 2048 columns into 2048 slots: the last finds the ring full and is lost.
    feed.pushOutputBlock (channels, channels, 1, WaveformFeed::ringCapacity);
    EXPECT_EQ (feed.getNumReady(), WaveformFeed::ringCapacity - 1);
    // Losing a column to a full ring must still reset the one under construction, or the lost
    // sample would leak into the next column.
    EXPECT_EQ (feed.getStagingSampleCount(), 0u);
    EXPECT_EQ (feed.getStagingColumn(), WaveformColumn::emptyOf (Kind::waveform));

    WaveformColumn oldest[1];
    ASSERT_EQ (feed.readColumns (oldest, 1), 1);
    expectPair (oldest[0].inputRange[0], 0.0f, ramp[0], "the oldest column comes first");

    const float last[] = { -0.5f };
    const float* const lastChannels[] = { last, last };
    feed.pushOutputBlock (lastChannels, lastChannels, 1, 1);
    const auto columns = drain (feed);
    ASSERT_EQ (columns.size(), (std::size_t) WaveformFeed::ringCapacity - 1);
    // ramp[0] was read on its own and ramp[2047] was dropped, so 2046 older columns precede the
    // new one. The last of them, at index 2045 here, holds ramp[2046].
    expectPair (columns[columns.size() - 2].inputRange[0], 0.0f, ramp[2046], "the last that fitted");
    expectPair (columns.back().inputRange[0], -0.5f, 0.0f, "the one pushed after a read");
}

TEST (WaveformFeed, LimiterAndGateFeedsWaitForAShowingSizedView)
{
    const std::vector<float> out (8, 0.5f);
    const std::vector<double> other (8, 0.5);
    const float* const outs[] = { out.data(), out.data() };
    const double* const others[] = { other.data(), other.data() };

    // The limiter and gate feeds need a showing view with a sized history, while the clipper and
    // output feeds run without either. A column size of zero or an empty block stops all four.
    const struct
    {
        const char* name;
        std::uint64_t samplesPerColumn, columnCount;
        bool showing;
        int n;
        bool limiterAndGateRun, clipperAndOutputRun;
    } cases[] = {
        { "all set", 4, 256, true, 8, true, true },          { "hidden", 4, 256, false, 8, false, true },
        { "history not sized", 4, 0, true, 8, false, true }, { "no column size", 0, 256, true, 8, false, false },
        { "empty block", 4, 256, true, 0, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WaveformFeed feed;
        feed.setSamplesPerColumn (c.samplesPerColumn);
        feed.setColumnCount (c.columnCount);
        feed.setShowing (c.showing);

        feed.pushLimiterBlock (outs, others, 2, c.n);
        feed.pushGateBlock (others, others, 2, c.n);
        // Eight samples at four per column make two columns per push, so two feeds add 4. The ring
        // is not drained before the next check, which therefore expects the sum of both groups.
        EXPECT_EQ (feed.getNumReady(), c.limiterAndGateRun ? 4 : 0);

        feed.pushClipperBlock (others, others, 2, c.n);
        feed.pushOutputBlock (outs, outs, 2, c.n);
        EXPECT_EQ (feed.getNumReady(), (c.limiterAndGateRun ? 4 : 0) + (c.clipperAndOutputRun ? 4 : 0));
    }
}

TEST (WaveformFeed, ColumnUnderConstructionFollowsTheViewAndTheLastFeed)
{
    WaveformFeed feed;
    prepare (feed, 100);
    const std::vector<float> out (100, 0.5f);
    const std::vector<double> gains (100, 0.5);
    const float* const outs[] = { out.data(), out.data() };
    const double* const gainChannels[] = { gains.data(), gains.data() };

    // A feed change in the middle of a column mixes both signals; the last feed's kind wins.
    feed.pushLimiterBlock (outs, gainChannels, 1, 60);
    feed.pushOutputBlock (outs, outs, 1, 40);
    auto columns = drain (feed);
    ASSERT_EQ (columns.size(), 1u);
    expectPair (columns[0].gainDb[0], -inf, -6.0206f, "from the limiter's samples");
    expectPair (columns[0].inputRange[0], 0.0f, 0.5f, "from the output's samples");
    expectBytes (columns[0], { 0, 1, 0, 1 });

    // The view resizes its history: the producer drops what it had gathered at its next push.
    feed.pushOutputBlock (outs, outs, 1, 70);
    // Without the restart, 70 + 50 samples would complete a column of 100 and leave 20. With it
    // the 70 are discarded, so no column is ready and 50 remain.
    feed.restartColumn();
    feed.pushOutputBlock (outs, outs, 1, 50);
    EXPECT_EQ (feed.getNumReady(), 0);
    EXPECT_EQ (feed.getStagingSampleCount(), 50u);

    // A column size lowered below the samples already gathered completes the column at the next sample.
    feed.setSamplesPerColumn (10);
    // This is the 51st sample against a size of 10, so a column must complete at any count at or
    // above its size. A test for equality would let it grow on.
    feed.pushOutputBlock (outs, outs, 1, 1);
    EXPECT_EQ (feed.getNumReady(), 1);
    EXPECT_EQ (feed.getStagingSampleCount(), 0u);
}

// Signals of the oversampled chain hold two samples per host sample: the feed takes every second one, so a column
// spans the same time as the output's.
TEST (WaveformFeed, StrideTakesEveryFactorthSampleOfOversampledSignals)
{
    WaveformFeed feed;
    prepare (feed, 4);
    // The 9.0 entries are decoys at the odd positions: reading even one would raise the maximum to
    // 9.0. Four host samples at a stride of 2 use positions 0, 2, 4 and 6.
    const double oversampled[] = { 0.1, 9.0, 0.2, 9.0, 0.3, 9.0, 0.4, 9.0 };
    const double* const channels[] = { oversampled, oversampled };

    feed.pushClipperBlock (channels, channels, 1, 4, 2);
    feed.pushGateBlock (channels, channels, 1, 4, 2);

    const auto columns = drain (feed);
    ASSERT_EQ (columns.size(), 2u);
    expectPair (columns[0].inputRange[0], 0.0f, 0.4f, "clipper");
    expectPair (columns[1].gateInputDb[0], -200.0f, -7.9588f, "gate: 0.4 is -7.96 dB");
}

// The view drains on its own thread while audio pushes: every column arrives whole and in order, some dropped when
// the ring is full.
TEST (WaveformFeed, ColumnsCrossToTheViewsThreadWholeAndInOrder)
{
    WaveformFeed feed;
    prepare (feed, 1);
    // The ramp counts up to 2000 * 64 = 128000, which a float holds exactly, so every one-sample
    // column carries a distinct value.
    constexpr int blocks = 2000, blockSize = 64;
    std::atomic<bool> done { false };

    std::thread audio (
        [&]
        {
            std::vector<float> ramp (blockSize), negated (blockSize);
            for (int block = 0; block < blocks; ++block)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    ramp[(std::size_t) i] = (float) (block * blockSize + i + 1);
                    negated[(std::size_t) i] = -ramp[(std::size_t) i];
                }
                const float* const a[] = { ramp.data(), ramp.data() };
                const float* const b[] = { negated.data(), negated.data() };
                feed.pushOutputBlock (a, b, 2, blockSize);
            }
            done.store (true);
        });

    std::vector<WaveformColumn> columns (WaveformFeed::ringCapacity);
    float last = 0.0f;
    long received = 0, torn = 0, outOfOrder = 0;

    for (auto finished = false; ! finished;)
    {
        // The flag is read before the ring. Once it is seen set, all pushes are over and the read
        // that follows collects what is left; the other order could miss columns pushed between
        // the two steps.
        finished = done.load();
        const auto n = feed.readColumns (columns.data(), (int) columns.size());
        for (int i = 0; i < n; ++i)
        {
            const auto& column = columns[(std::size_t) i];
            // The second signal is the negated ramp, so the first channel's input maximum must
            // mirror the second channel's output minimum. A mismatch means that parts of different
            // columns were mixed.
            torn += column.inputRange[0].maximum != -column.outputRange[1].minimum;
            // Equal values count as errors too, which catches a column delivered twice. Gaps are
            // accepted, since a full ring drops columns.
            outOfOrder += column.inputRange[0].maximum <= last;
            last = column.inputRange[0].maximum;
        }
        received += n;
    }
    audio.join();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (outOfOrder, 0);
    EXPECT_GT (received, 0);
    // Only an upper bound can be given, because the number of dropped columns depends on how the
    // two threads are scheduled.
    EXPECT_LE (received, (long) blocks * blockSize);
}
