/*
 * Checks that a loader decodes a WAV from memory once and then hands out resampled channels for
 * any requested rate, keeping the buffer for each rate at a fixed address. Without a recording it
 * must give an empty result, and two requests for the shared loader must give the same object
 * while it is held.
 */
#include "models/resources/WAVFileLoader.h"

#include "ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
TEST (TapeHissWAVFileLoader, KeepsOneResampledCopyPerRate)
{
    std::vector<std::int16_t> left (960), right (960);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = static_cast<std::int16_t> (1000 + static_cast<int> (i));
        right[i] = static_cast<std::int16_t> (-2000);
    }

    const auto wav = ArchiveFixtures::makeWav16 ({ left, right }, 96000);

    TapeHiss::WAVFileLoader loader;
    ASSERT_TRUE (loader.loadFromMemory (wav.getData(), wav.getSize()));
    ASSERT_TRUE (loader.hasSamples());

    struct Case
    {
        int rate;
        std::size_t length;
    };

    // The recording lasts 960 / 96000 = 10 ms, so each length is the rate divided by 100, such as
    // 441 samples at 44100 Hz.
    const Case cases[] = { { 96000, 960 }, { 48000, 480 }, { 44100, 441 }, { 192000, 1920 } };

    for (const auto& c : cases)
    {
        const auto& channels = loader.getResampled (c.rate);
        ASSERT_EQ (channels.size(), 2u) << c.rate;
        EXPECT_EQ (channels[0].size(), c.length) << c.rate;
        EXPECT_EQ (channels[1].size(), c.length) << c.rate;

        // The same buffer every time: cassettes keep pointers to it.
        EXPECT_EQ (&loader.getResampled (c.rate), &channels) << c.rate;
    }

    // At the file's own rate the samples are the file's.
    EXPECT_EQ (loader.getResampled (96000)[0], loader.getFile().samples[0]);
    // The right channel is constant, so resampling should leave its level alone; sample 240 is the
    // middle of 480, away from the ends where the filter runs out of input.
    EXPECT_NEAR (loader.getResampled (48000)[1][240], -2000.0f / 32768.0f, 1.0e-4f);
}

TEST (TapeHissWAVFileLoader, WithoutARecordingEveryRateGivesNoSamples)
{
    TapeHiss::WAVFileLoader loader;
    EXPECT_FALSE (loader.loadFromMemory (nullptr, 0));

    const auto bytes = ArchiveFixtures::bytesOf ("RIFF but not really");
    EXPECT_FALSE (loader.loadFromMemory (bytes.getData(), bytes.getSize()));
    EXPECT_FALSE (loader.hasSamples());

    EXPECT_TRUE (loader.getResampled (48000).empty());
    // The empty result has a stable address too.
    EXPECT_EQ (&loader.getResampled (48000), &loader.getResampled (48000));
}

TEST (TapeHissWAVFileLoader, IsSharedWhileSomebodyHoldsIt)
{
    const auto first = TapeHiss::WAVFileLoader::getShared();
    const auto second = TapeHiss::WAVFileLoader::getShared();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, second);
}
} // namespace
