#include "dsp/processors/AudioPlayerStereo.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
using Player = Sorvik::AudioPlayerStereo<double>;
using File = Player::DecodedFile;

std::vector<float> ramp (int length, float first)
{
    std::vector<float> samples (static_cast<std::size_t> (length));

    for (int i = 0; i < length; ++i)
        samples[static_cast<std::size_t> (i)] = first + static_cast<float> (i);

    return samples;
}

std::vector<float> negated (std::vector<float> samples)
{
    for (auto& sample : samples)
        sample = -sample;

    return samples;
}

std::unique_ptr<File> makeFile (std::uint32_t rate, std::vector<std::vector<float>> channels)
{
    auto file = std::make_unique<File>();
    file->samples = std::move (channels);
    file->sampleRate = rate;
    return file;
}

/** A stereo file whose left sample i is first + i and whose right channel is its negation. */
std::unique_ptr<File> makeRampFile (std::uint32_t rate, int length, float first)
{
    auto left = ramp (length, first);
    return makeFile (rate, { left, negated (left) });
}

/** The owner's loading order: rate, length, window, then the file. */
void configure (Player& player, float rate, float lengthMs, float startFraction, float endFraction)
{
    player.setSampleRate (rate);
    player.setLengthMs (lengthMs);
    player.setStartFraction (startFraction);
    player.setEndFraction (endFraction);
}

struct Stereo
{
    std::vector<double> left, right;
};

Stereo render (Player& player, int n)
{
    Stereo out { std::vector<double> (static_cast<std::size_t> (n)),
                 std::vector<double> (static_cast<std::size_t> (n)) };
    player.process (out.left.data(), out.right.data(), n);
    return out;
}

std::vector<double> prepared (const Sorvik::SamplePlayer<double>& player)
{
    return std::vector<double> (player.getData(), player.getData() + player.getLength());
}

//==============================================================================
TEST (AudioPlayerStereo, StartsEmptySilentAndLooping)
{
    Player player;
    EXPECT_EQ (player.getSampleRate(), 48000.0f);
    EXPECT_EQ (player.getMaximumBlockSize(), 128);
    EXPECT_EQ (player.getStartSamples(), 0);
    EXPECT_EQ (player.getEndSamples(), 0);
    EXPECT_EQ (player.getLengthSamples(), 0);
    EXPECT_TRUE (player.isLooping());

    for (const auto* channel : { &player.getActiveLeft(), &player.getActiveRight() })
    {
        EXPECT_EQ (channel->getLength(), 0);
        EXPECT_EQ (channel->getData(), nullptr);
        EXPECT_TRUE (channel->isLooping());
    }

    const auto out = render (player, 16);
    EXPECT_EQ (out.left, std::vector<double> (16, 0.0));
    EXPECT_EQ (out.right, std::vector<double> (16, 0.0));
}

TEST (AudioPlayerStereo, PlaysTheWindowOfTheFileCutOrPaddedToTheLength)
{
    // At 8000 Hz a millisecond is 8 samples. The file is 10 samples valued 1 .. 10 on the left, negated on the
    // right, at the player's rate, so its samples are copied as they are.
    struct Case
    {
        const char* name;
        float lengthMs, startFraction, endFraction;
        int expectedLength, expectedStart, expectedEnd;
        std::vector<double> expectedLeft;
    };
    const Case cases[] = {
        { "cut to 8 samples", 1.0f, 0.0f, 1.0f, 8, 0, 8, { 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4 } },
        { "padded to 16 samples",
          2.0f,
          0.0f,
          1.0f,
          16,
          0,
          16,
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0, 1, 2 } },
        { "window 2 .. 6", 1.0f, 0.25f, 0.75f, 8, 2, 6, { 3, 4, 5, 6, 7, 3, 4, 5, 6, 7, 3, 4 } },
        { "end below start holds one sample", 1.0f, 0.5f, 0.25f, 8, 4, 2, { 5, 5, 5, 5 } },
    };

    for (const auto& c : cases)
    {
        Player player;
        configure (player, 8000.0f, c.lengthMs, c.startFraction, c.endFraction);
        player.setAudioFile (makeRampFile (8000, 10, 1.0f));

        EXPECT_EQ (player.getLengthSamples(), c.expectedLength) << c.name;
        EXPECT_EQ (player.getStartSamples(), c.expectedStart) << c.name;
        EXPECT_EQ (player.getEndSamples(), c.expectedEnd) << c.name;

        const auto out = render (player, static_cast<int> (c.expectedLeft.size()));
        EXPECT_EQ (out.left, c.expectedLeft) << c.name;

        for (std::size_t i = 0; i < out.left.size(); ++i)
            EXPECT_EQ (out.right[i], -c.expectedLeft[i]) << c.name << ", sample " << i;
    }
}

TEST (AudioPlayerStereo, ChannelShapesOfTheFile)
{
    // Left and right as played (one pass of the 8-sample window) for files of several channel layouts.
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
        std::vector<double> expectedLeft, expectedRight;
    };
    const Case cases[] = {
        { "mono plays left, silence right",
          { ramp (8, 1.0f) },
          { 1, 2, 3, 4, 5, 6, 7, 8 },
          std::vector<double> (8, 0.0) },
        { "stereo",
          { ramp (8, 1.0f), ramp (8, 11.0f) },
          { 1, 2, 3, 4, 5, 6, 7, 8 },
          { 11, 12, 13, 14, 15, 16, 17, 18 } },
        { "third channel ignored",
          { ramp (8, 1.0f), ramp (8, 11.0f), ramp (8, 21.0f) },
          { 1, 2, 3, 4, 5, 6, 7, 8 },
          { 11, 12, 13, 14, 15, 16, 17, 18 } },
        { "short right channel is silent after its end",
          { ramp (8, 1.0f), ramp (3, 11.0f) },
          { 1, 2, 3, 4, 5, 6, 7, 8 },
          { 11, 12, 13, 0, 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        Player player;
        configure (player, 8000.0f, 1.0f, 0.0f, 1.0f);
        player.setAudioFile (makeFile (8000, c.channels));

        const auto out = render (player, 8);
        EXPECT_EQ (out.left, c.expectedLeft) << c.name;
        EXPECT_EQ (out.right, c.expectedRight) << c.name;
    }
}

TEST (AudioPlayerStereo, FilesWithoutSamplesOrRateKeepWhatPlays)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<File> file;
    };
    Case cases[] = {
        { "new empty file", std::make_unique<File>() },
        { "no channel", makeFile (8000, {}) },
        { "empty first channel", makeFile (8000, { {}, ramp (8, 1.0f) }) },
        { "rate 0", makeFile (0, { ramp (8, 1.0f) }) },
        { "null", nullptr },
    };

    for (auto& c : cases)
    {
        Player player;
        configure (player, 8000.0f, 1.0f, 0.0f, 1.0f);
        player.setAudioFile (makeRampFile (8000, 8, 1.0f));
        render (player, 3);

        player.setAudioFile (std::move (c.file));
        EXPECT_EQ (render (player, 4).left, (std::vector<double> { 4, 5, 6, 7 })) << c.name;
    }
}

//==============================================================================
TEST (AudioPlayerStereo, WindowPointsFromFractions)
{
    // 100 ms at 48000 Hz: L = 4800 samples, and with the points counted at the running rate a fraction f gives
    // ceil (L f). A start at the very end is no start: the players fall back to 0 while the count is kept.
    struct Case
    {
        float startFraction, endFraction;
        int expectedStartSamples, expectedEndSamples;
        int expectedStart, expectedEnd;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, 0, 4800, 0, 4799 },        { 0.25f, 0.5f, 1200, 2400, 1200, 2400 },
        { 0.5f, 0.75f, 2400, 3600, 2400, 3600 }, { 0.75f, 0.25f, 3600, 1200, 3600, 3600 },
        { 1.0f, 1.0f, 4800, 4800, 0, 4799 },
    };

    for (const auto& c : cases)
    {
        Player player;
        configure (player, 48000.0f, 100.0f, c.startFraction, c.endFraction);

        EXPECT_EQ (player.getStartSamples(), c.expectedStartSamples) << c.startFraction;
        EXPECT_EQ (player.getEndSamples(), c.expectedEndSamples) << c.endFraction;

        for (const auto* channel : { &player.getActiveLeft(), &player.getActiveRight() })
        {
            EXPECT_EQ (channel->getLength(), 4800);
            EXPECT_EQ (channel->getStart(), c.expectedStart) << c.startFraction;
            EXPECT_EQ (channel->getEnd(), c.expectedEnd) << c.endFraction;
        }
    }
}

TEST (AudioPlayerStereo, RateChangesCarryTheCountsAsDurations)
{
    // 100 ms, start at a quarter, end at half, at 48000 Hz; each rate change rescales every count through
    // milliseconds, rounding up.
    struct Step
    {
        float rate;
        int expectedLength, expectedStart, expectedEnd;
    };
    const Step steps[] = {
        { 44100.0f, 4410, 1103, 2205 }, // 1102.5 rounds up
        { 96000.0f, 9600, 2402, 4800 }, // 1103 samples at 44100 Hz are 2401.09 at 96000 Hz
        { 48000.0f, 4800, 1201, 2400 },
    };

    Player player;
    configure (player, 48000.0f, 100.0f, 0.25f, 0.5f);
    player.setAudioFile (makeRampFile (48000, 4800, 1.0f));

    for (const auto& step : steps)
    {
        player.setSampleRate (step.rate);
        render (player, 0);

        EXPECT_EQ (player.getLengthSamples(), step.expectedLength) << step.rate;
        EXPECT_EQ (player.getStartSamples(), step.expectedStart) << step.rate;
        EXPECT_EQ (player.getEndSamples(), step.expectedEnd) << step.rate;
        EXPECT_EQ (player.getActiveLeft().getLength(), step.expectedLength) << step.rate;
        EXPECT_EQ (player.getActiveLeft().getStart(), step.expectedStart) << step.rate;
        EXPECT_EQ (player.getActiveLeft().getEnd(), step.expectedEnd) << step.rate;
    }
}

TEST (AudioPlayerStereo, LengthChangeResizesThePlayingBufferInPlace)
{
    // 8 samples play 1 .. 8. Growing to 16 keeps them, zero-fills the rest, and keeps the end point counted when
    // it was set (8): the window becomes 0 .. 8. Shrinking to 4 clamps the window and the position.
    Player player;
    configure (player, 8000.0f, 1.0f, 0.0f, 1.0f);
    player.setAudioFile (makeRampFile (8000, 10, 1.0f));
    EXPECT_EQ (render (player, 3).left, (std::vector<double> { 1, 2, 3 }));

    player.setLengthMs (2.0f);
    EXPECT_EQ (player.getLengthSamples(), 16);
    EXPECT_EQ (prepared (player.getActiveLeft()),
               (std::vector<double> { 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (render (player, 9).left, (std::vector<double> { 4, 5, 6, 7, 8, 0, 1, 2, 3 }));

    player.setLengthMs (0.5f);
    EXPECT_EQ (player.getActiveLeft().getEnd(), 3);
    EXPECT_EQ (render (player, 6).left, (std::vector<double> { 4, 1, 2, 3, 4, 1 }));
}

//==============================================================================
enum class Entry
{
    process,
    processLeft,
    skip
};

TEST (AudioPlayerStereo, SwappingBuffersWhilePlayingContinuesAtTheSameIndex)
{
    // File A holds 100 + i, file B 200 + i (right channels negated), 16 samples each in a 16-sample loop. After
    // p samples of A, B is prepared; the next call, whichever entry it is, adopts B at index p mod 16.
    struct Case
    {
        int playedBefore;
        Entry firstCall;
        std::vector<double> expectedLeft; // 6 samples rendered after the first call
    };
    const Case cases[] = {
        { 0, Entry::process, { 200, 201, 202, 203, 204, 205 } },
        { 3, Entry::process, { 203, 204, 205, 206, 207, 208 } },
        { 13, Entry::process, { 213, 214, 215, 200, 201, 202 } },
        { 16, Entry::process, { 200, 201, 202, 203, 204, 205 } },
        { 21, Entry::process, { 205, 206, 207, 208, 209, 210 } },
        { 5, Entry::processLeft, { 205, 206, 207, 208, 209, 210 } },
        { 5, Entry::skip, { 209, 210, 211, 212, 213, 214 } }, // the skip itself moves 4 on
    };

    for (const auto& c : cases)
    {
        Player player;
        configure (player, 8000.0f, 2.0f, 0.0f, 1.0f);
        player.setAudioFile (makeRampFile (8000, 16, 100.0f));

        for (int played = 0; played < c.playedBefore; played += 5)
            render (player, std::min (5, c.playedBefore - played));

        player.setAudioFile (makeRampFile (8000, 16, 200.0f));

        std::vector<double> first (6), firstRight (6);

        switch (c.firstCall)
        {
            case Entry::process:
                player.process (first.data(), firstRight.data(), 6);
                break;
            case Entry::processLeft:
                player.processLeft (first.data(), 6);
                break;
            case Entry::skip:
                player.skip (4);
                player.process (first.data(), firstRight.data(), 6);
                break;
        }

        EXPECT_EQ (first, c.expectedLeft) << "after " << c.playedBefore;

        // The right channel adopted with the left and stayed in step with it.
        const auto next = render (player, 4);
        EXPECT_EQ (next.right[0], -next.left[0]) << "after " << c.playedBefore;
        EXPECT_GE (next.left[0], 200.0);
    }
}

TEST (AudioPlayerStereo, AdoptionClampsTheIndexToTheNewWindow)
{
    // The file is 16 samples at 4000 Hz. At 8000 Hz the window is 32 converted samples; back at 4000 Hz the new
    // buffers are a plain copy of 16 samples (100 + i) in a window of 16, and an index past it wraps to the start.
    struct Case
    {
        int playedBefore;
        std::vector<double> expectedLeft;
    };
    const Case cases[] = {
        { 5, { 105, 106, 107, 108 } },
        { 15, { 115, 100, 101, 102 } },
        { 16, { 100, 101, 102, 103 } },
        { 27, { 100, 101, 102, 103 } },
    };

    for (const auto& c : cases)
    {
        Player player;
        configure (player, 8000.0f, 4.0f, 0.0f, 1.0f);
        player.setAudioFile (makeRampFile (4000, 16, 100.0f));
        render (player, c.playedBefore);
        ASSERT_EQ (player.getActiveLeft().getPosition(), c.playedBefore);

        player.setSampleRate (4000.0f);
        EXPECT_EQ (render (player, 4).left, c.expectedLeft) << "after " << c.playedBefore;
    }
}

TEST (AudioPlayerStereo, OnlyTheNewestOfSeveralPreparationsIsAdopted)
{
    Player player;
    configure (player, 8000.0f, 1.0f, 0.0f, 1.0f);
    player.setAudioFile (makeRampFile (8000, 8, 100.0f));
    EXPECT_EQ (render (player, 2).left, (std::vector<double> { 100, 101 }));

    // Three preparations while the audio side is away: none of them rewrites what it plays, and it goes straight
    // to the last one.
    for (const float first : { 200.0f, 300.0f, 400.0f })
    {
        player.setAudioFile (makeRampFile (8000, 8, first));
        EXPECT_EQ (prepared (player.getActiveLeft()), (std::vector<double> { 100, 101, 102, 103, 104, 105, 106, 107 }));
    }

    EXPECT_EQ (render (player, 3).left, (std::vector<double> { 402, 403, 404 }));
    EXPECT_EQ (render (player, 3).left, (std::vector<double> { 405, 406, 407 }));
}

TEST (AudioPlayerStereo, ResetReturnsToTheStartOfTheWindow)
{
    Player player;
    configure (player, 8000.0f, 1.0f, 0.25f, 1.0f);
    player.setAudioFile (makeRampFile (8000, 8, 1.0f));
    render (player, 3);
    player.reset();
    EXPECT_EQ (render (player, 3).left, (std::vector<double> { 3, 4, 5 }));
}

//==============================================================================
TEST (AudioPlayerStereo, ResampledFilesStayTimeAligned)
{
    // A 1 kHz sine with phase 1 rad, N samples at F, prepared at R: M = N R / F (truncated in float), the buffer
    // holds M + 1 converted samples and then zeros up to the set length, or is cut to it. Away from the cut
    // edges the output is the same sine sampled at R with the same phase: sample 0 maps to sample 0.
    struct Case
    {
        std::uint32_t fileRate;
        float rate;
        int fileLength;
        float lengthMs;
        int expectedM;
        int expectedLength;
    };
    const Case cases[] = {
        { 44100, 48000.0f, 4410, 120.0f, 4800, 5760 },  { 48000, 44100.0f, 4800, 120.0f, 4410, 5292 },
        { 22050, 48000.0f, 2205, 120.0f, 4800, 5760 },  { 96000, 44100.0f, 9600, 120.0f, 4410, 5292 },
        { 48000, 96000.0f, 4800, 120.0f, 9600, 11520 }, { 44100, 48000.0f, 1000, 30.0f, 1088, 1440 },
        { 48000, 44100.0f, 1001, 30.0f, 919, 1323 },    { 44100, 48000.0f, 4410, 50.0f, 4800, 2400 },
    };

    constexpr double frequency = 1000.0, phase = 1.0;
    const auto sine = [] (double t) { return std::sin (2.0 * std::numbers::pi * frequency * t + phase); };

    for (const auto& c : cases)
    {
        std::vector<float> left (static_cast<std::size_t> (c.fileLength)), right (left.size());

        for (int i = 0; i < c.fileLength; ++i)
        {
            left[static_cast<std::size_t> (i)] = static_cast<float> (sine (i / static_cast<double> (c.fileRate)));
            right[static_cast<std::size_t> (i)] = -0.5f * left[static_cast<std::size_t> (i)];
        }

        Player player;
        configure (player, c.rate, c.lengthMs, 0.0f, 1.0f);
        player.setAudioFile (makeFile (c.fileRate, { left, right }));
        render (player, 0);

        const auto converted = prepared (player.getActiveLeft());
        const auto convertedRight = prepared (player.getActiveRight());
        const auto name = std::to_string (c.fileRate) + " Hz to " + std::to_string (static_cast<int> (c.rate)) + " Hz, "
                          + std::to_string (c.fileLength) + " samples";
        ASSERT_EQ (static_cast<int> (converted.size()), c.expectedLength) << name;
        ASSERT_EQ (static_cast<int> (convertedRight.size()), c.expectedLength) << name;

        // The filter's reach around the two edges of the file, where the sine is cut.
        const int edge = 256;
        const int lastAligned = std::min (c.expectedM - edge, c.expectedLength - 1);
        double worst = 0.0;

        for (int j = edge; j <= lastAligned; ++j)
        {
            const double expected = sine (j / static_cast<double> (c.rate));
            worst = std::max (worst, std::abs (converted[static_cast<std::size_t> (j)] - expected));
            ASSERT_NEAR (convertedRight[static_cast<std::size_t> (j)], -0.5 * expected, 5.0e-7) << name << ", " << j;
        }

        EXPECT_LT (worst, 5.0e-7) << name;

        if (c.expectedM + 1 <= c.expectedLength)
        {
            // Sample M is the filter's ringing just past the file's end, never exactly silent; from M + 1 on the
            // buffer is padding.
            EXPECT_NE (converted[static_cast<std::size_t> (c.expectedM)], 0.0) << name;

            for (int j = c.expectedM + 1; j < c.expectedLength; ++j)
                ASSERT_EQ (converted[static_cast<std::size_t> (j)], 0.0) << name << ", " << j;
        }
    }
}

TEST (AudioPlayerStereo, MonoFilesResampleOntoTheLeftOnly)
{
    std::vector<float> mono (441);

    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<float> (std::sin (0.05 * static_cast<double> (i)));

    Player player;
    configure (player, 48000.0f, 10.0f, 0.0f, 1.0f);
    player.setAudioFile (makeFile (44100, { mono }));
    render (player, 0);

    EXPECT_EQ (prepared (player.getActiveRight()), std::vector<double> (480, 0.0));
    EXPECT_GT (std::abs (prepared (player.getActiveLeft())[100]), 0.1);
}

//==============================================================================
TEST (AudioPlayerStereo, AudioSideNeverTouchesTheHeap)
{
    Player player;
    configure (player, 8000.0f, 2.0f, 0.0f, 1.0f);
    player.setAudioFile (makeRampFile (8000, 16, 1.0f));
    std::vector<double> left (128), right (128);
    std::size_t heapOperations = 0;

    for (int round = 0; round < 4; ++round)
    {
        // Each round has a preparation waiting, so every entry runs once with an adoption.
        for (const auto entry : { Entry::process, Entry::processLeft, Entry::skip })
        {
            player.setAudioFile (makeRampFile (8000, 16, 100.0f * static_cast<float> (round + 1)));
            kestrune::test::AllocationCounter counter;

            switch (entry)
            {
                case Entry::process:
                    player.process (left.data(), right.data(), 128);
                    break;
                case Entry::processLeft:
                    player.processLeft (left.data(), 128);
                    break;
                case Entry::skip:
                    player.skip (128);
                    break;
            }

            player.reset();
            heapOperations += counter.total();
        }
    }

    EXPECT_EQ (heapOperations, 0u);
}

TEST (AudioPlayerStereo, LoaderSwapsBuffersWhileAudioRuns)
{
    // A loader thread prepares file after file while the audio thread plays. File k holds 1000 k + i on the left
    // and its negation on the right. Every block must come whole from one file on both channels, files only move
    // forward, the playback index runs on without a jump across every swap, and the audio thread never touches
    // the heap. (Built with ThreadSanitizer, this is the race check of the hand-over.)
    //
    // Odd files are paced: the loader goes on only once three audio calls have begun after the publication, so
    // each of them is certainly taken up and shown by a rendering call. Even files follow their predecessor at
    // once and may be replaced before the audio side looks, which is the other hand-over to exercise.
    constexpr int files = 400, length = 64, block = 16;

    Player player;
    configure (player, 8000.0f, 8.0f, 0.0f, 1.0f);
    ASSERT_EQ (player.getLengthSamples(), length);

    std::atomic<int> audioCalls { 0 };
    std::atomic<bool> loaderDone { false };
    std::thread loader (
        [&]
        {
            for (int k = 1; k <= files; ++k)
            {
                player.setAudioFile (makeRampFile (8000, length, 1000.0f * static_cast<float> (k)));
                const int callsDone = audioCalls.load (std::memory_order_acquire);

                // The call running now may have begun before the publication; the one after it cannot have.
                if (k % 2 == 1)
                    while (audioCalls.load (std::memory_order_acquire) < callsDone + 4)
                        std::this_thread::yield();
            }

            loaderDone.store (true, std::memory_order_release);
        });

    std::vector<double> left (block), right (block);
    std::vector<bool> seen (files + 1, false);
    int lastFile = 0, index = 0, blocks = 0, torn = 0, backwards = 0;
    std::size_t heapOperations = 0;

    // Once the loader is through, the next call takes up the last file and the next two rendering ones show it:
    // a handful of calls after that is where a working hand-over has certainly ended the loop.
    int callsAfterLoader = 0;

    while (lastFile < files && callsAfterLoader < 6)
    {
        callsAfterLoader += loaderDone.load (std::memory_order_acquire) ? 1 : 0;
        const int entry = blocks++ % 3;
        {
            kestrune::test::AllocationCounter counter;

            if (entry == 0)
                player.process (left.data(), right.data(), block);
            else if (entry == 1)
                player.processLeft (left.data(), block);
            else
                player.skip (block);

            heapOperations += counter.total();
        }

        audioCalls.fetch_add (1, std::memory_order_release);

        if (entry != 2)
        {
            const int k = std::clamp (static_cast<int> (std::floor (left[0] / 1000.0 + 0.5)), 0, files);
            backwards += k < lastFile ? 1 : 0;
            lastFile = std::max (lastFile, k);
            seen[static_cast<std::size_t> (k)] = true;

            for (int i = 0; i < block; ++i)
            {
                const double expected = k == 0 ? 0.0 : 1000.0 * k + (index + i) % length;
                torn += left[static_cast<std::size_t> (i)] != expected ? 1 : 0;

                if (entry == 0)
                    torn += right[static_cast<std::size_t> (i)] != -expected ? 1 : 0;
            }
        }

        index = (index + block) % length;
    }

    loader.join();

    int oddFilesMissed = 0;

    for (int k = 1; k < files; k += 2)
        oddFilesMissed += seen[static_cast<std::size_t> (k)] ? 0 : 1;

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (lastFile, files);
    EXPECT_EQ (oddFilesMissed, 0);
    EXPECT_EQ (heapOperations, 0u);
}
} // namespace
