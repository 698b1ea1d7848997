// The spectrum view's producer side: when snapshots fall due, what they hold (the last ring-length samples, oldest
// first, zeros behind), and what one-channel blocks and a shortened ring leave in them.

#include "SpectrumFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace
{
/** Sample t of the test signal: t + 1 on the first channel, its negation on the second; 0 before the start. */
float ramp (long t, int channel)
{
    const auto value = t < 0 ? 0.0f : (float) (t + 1);
    return channel == 0 ? value : -value;
}

/** The snapshot holds the `length` samples before `published`, oldest first, and zeros behind them. */
void expectSnapshot (const SpectrumFeed& feed, long published, long length, int channels)
{
    for (int c = 0; c < 2; ++c)
    {
        const auto* snapshot = feed.getSnapshot (c);
        long wrong = 0;
        for (long j = 0; j < SpectrumFeed::snapshotCapacity; ++j)
        {
            const auto expected = c < channels && j < length ? ramp (published - length + j, c) : 0.0f;
            wrong += snapshot[j] != expected;
        }
        EXPECT_EQ (wrong, 0) << "channel " << c << ", published at " << published;
    }
}

/** Feeds the ramp from sample `from` up to `to` in blocks; the view releases a snapshot once it has held it for
    `hold` samples. Returns the sample counts at which snapshots were published; with a length, checks each whole
    as it is published. */
std::vector<long> feedRamp (SpectrumFeed& feed, long from, long to, int block, int channels, long hold = 0,
                            long length = 0)
{
    std::vector<long> due;
    std::vector<float> samples[2] = { std::vector<float> ((std::size_t) block),
                                      std::vector<float> ((std::size_t) block) };
    const float* const pointers[] = { samples[0].data(), samples[1].data() };
    long heldSince = -1;

    for (long t = from; t < to; t += block)
    {
        const auto n = (int) std::min<long> (block, to - t);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                samples[c][(std::size_t) i] = ramp (t + i, c);

        feed.pushSpectrumBlock (pointers, channels, n);

        if (feed.isSnapshotReady() && heldSince < 0)
        {
            // The newest sample is the ramp's largest value: t + 1 for the sample at t.
            const auto* first = feed.getSnapshot (0);
            due.push_back ((long) *std::max_element (first, first + SpectrumFeed::snapshotCapacity));
            if (length > 0)
                expectSnapshot (feed, due.back(), length, channels);
            heldSince = t + n;
        }

        if (heldSince >= 0 && t + n - heldSince >= hold)
        {
            feed.releaseSnapshot();
            heldSince = -1;
        }
    }

    return due;
}
} // namespace

TEST (SpectrumFeed, RingLengthAndPeriodFollowTheWindowAndTheRate)
{
    const struct
    {
        int window;
        double rate;
        std::uint64_t ringLength, period;
    } cases[] = {
        { 2048, 44100.0, 2048, 512 },    { 2048, 48000.0, 2048, 512 },     { 4096, 96000.0, 8192, 1024 },
        { 8192, 192000.0, 32768, 2048 }, { 16384, 192000.0, 65536, 2048 }, { 16384, 384000.0, 65536, 3584 },
        { 1000, 44100.0, 1024, 512 },    { 2048, 0.0, 2048, 512 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (SpectrumFeed::ringLengthFor (c.window, c.rate), c.ringLength) << c.window << " at " << c.rate;
        EXPECT_EQ (SpectrumFeed::snapshotPeriodFor (c.rate), c.period) << c.rate;
    }
}

TEST (SpectrumFeed, SnapshotsFallDueAtMultiplesOfThePeriodAcrossRingWraps)
{
    const struct
    {
        const char* name;
        std::uint64_t ringLength, period;
        int block;
        long hold, samples;
        std::vector<long> due;
    } cases[] = {
        { "ring 2048, period 512, blocks of 37",
          2048,
          512,
          37,
          0,
          5000,
          { 512, 1024, 1536, 2048, 2560, 3072, 3584, 4096, 4608 } },
        // Uneven distances: every 1536 samples within a pass of the ring, 2560 across its wrap.
        { "ring 4096, period 1536", 4096, 1536, 64, 0, 12000, { 1536, 3072, 5632, 7168, 9728, 11264 } },
        // A snapshot falling due while the view holds the last one is not taken; the next multiple is.
        { "view holds each snapshot for 700 samples", 2048, 512, 64, 700, 5000, { 512, 1536, 2560, 3584, 4608 } },
        { "no period", 2048, 0, 64, 0, 5000, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpectrumFeed feed;
        feed.setRingLength (c.ringLength);
        feed.setSnapshotPeriod (c.period);

        const auto due = feedRamp (feed, 0, c.samples, c.block, 2, c.hold, (long) c.ringLength);
        EXPECT_EQ (due, c.due);
        EXPECT_EQ (feed.getChannelCount(), 2u);
    }
}

TEST (SpectrumFeed, OneChannelBlocksAndAShorterRingLeaveZerosBehind)
{
    SpectrumFeed feed;
    feed.setRingLength (4096);
    feed.setSnapshotPeriod (512);

    EXPECT_EQ (feedRamp (feed, 0, 4096, 64, 2), (std::vector<long> { 512, 1024, 1536, 2048, 2560, 3072, 3584 }));
    feed.releaseSnapshot();

    // Mono from here: the second ring and snapshot channels get nothing, the view analyses one channel.
    EXPECT_EQ (feedRamp (feed, 4096, 4096 + 600, 64, 1, 1 << 30), std::vector<long> { 4096 });
    expectSnapshot (feed, 4096, 4096, 1);
    EXPECT_EQ (feed.getChannelCount(), 1u);
    feed.releaseSnapshot();

    // The view shortens the ring below the write index (600): writing starts over at slot 0, and the next
    // snapshot holds the new ring's samples and zeros behind them where the longer one stood.
    feed.setRingLength (512);
    const std::vector<float> one { 1.0f }, twos (511, 2.0f);
    const float* const first[] = { one.data(), one.data() };
    const float* const rest[] = { twos.data(), twos.data() };
    feed.pushSpectrumBlock (first, 1, 1);
    EXPECT_EQ (feed.getWriteIndex(), 1);
    feed.pushSpectrumBlock (rest, 1, 511);
    ASSERT_FALSE (feed.isSnapshotReady());
    feed.pushSpectrumBlock (first, 1, 1);
    ASSERT_TRUE (feed.isSnapshotReady());

    // The first channel: the new samples, then zeros where the longer snapshot stood; the second: zeros alone.
    std::vector<float> expected[2] = { std::vector<float> ((std::size_t) SpectrumFeed::snapshotCapacity, 0.0f),
                                       std::vector<float> ((std::size_t) SpectrumFeed::snapshotCapacity, 0.0f) };
    expected[0][0] = 1.0f;
    std::fill (expected[0].begin() + 1, expected[0].begin() + 512, 2.0f);
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (std::equal (expected[c].begin(), expected[c].end(), feed.getSnapshot (c))) << "channel " << c;
}

// The view analyses snapshots on its own thread while audio runs on: each one it sees is whole, consecutive
// samples in time order, never a mix of two.
TEST (SpectrumFeed, SnapshotsCrossToTheViewsThreadWhole)
{
    SpectrumFeed feed;
    feed.setRingLength (4096);
    feed.setSnapshotPeriod (512);
    constexpr long total = 1L << 20;
    std::atomic<bool> done { false };

    std::thread audio (
        [&]
        {
            feedRamp (feed, 0, total, 64, 2, std::numeric_limits<long>::max());
            done.store (true);
        });

    long snapshots = 0, broken = 0;
    for (auto finished = false; ! finished;)
    {
        finished = done.load();
        if (! feed.isSnapshotReady())
            continue;

        for (int c = 0; c < 2; ++c)
        {
            const auto* snapshot = feed.getSnapshot (c);
            for (int j = 1; j < 4096; ++j)
                broken += snapshot[j - 1] != 0.0f && snapshot[j] - snapshot[j - 1] != (c == 0 ? 1.0f : -1.0f);
        }
        ++snapshots;
        feed.releaseSnapshot();
    }
    audio.join();

    EXPECT_EQ (broken, 0);
    EXPECT_GT (snapshots, 0);
}
