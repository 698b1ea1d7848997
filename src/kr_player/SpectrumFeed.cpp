/*
 * Collects incoming sample blocks in one ring per channel and, at regular write positions, copies
 * the rings out in time order as a snapshot. Ring length and snapshot period both grow with the
 * sample rate. A ready flag hands each snapshot over: while it is set, due snapshots are skipped
 * and the buffers stay untouched, yet samples keep entering the rings.
 */
#include "SpectrumFeed.h"

#include <algorithm>
#include <cmath>

namespace
{
/** ⌊rate / 55000⌋ + 1: how many times 512 samples a snapshot period spans at the rate (1 for 0 and below). */
std::uint64_t rateSteps (double sampleRate) noexcept
{
    return static_cast<std::uint64_t> (std::max (0.0, std::floor (sampleRate / 55000.0))) + 1;
}
} // namespace

SpectrumFeed::SpectrumFeed()
    : ringLength (ringLengthFor (2048, 44100.0))
    , snapshotPeriod (snapshotPeriodFor (44100.0))
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Sized once for the full capacity, so pushing a block never allocates.
        ring[channel].resize ((std::size_t) ringCapacity);
        snapshot[channel].resize ((std::size_t) snapshotCapacity);
    }
}

std::uint64_t SpectrumFeed::ringLengthFor (int windowSize, double sampleRate) noexcept
{
    std::uint64_t exponent = 10;

    switch (windowSize)
    {
        case 2048:
            exponent = 11;
            break;
        case 4096:
            exponent = 12;
            break;
        case 8192:
            exponent = 13;
            break;
        case 16384:
            exponent = 14;
            break;
        default:
            break;
    }

    // At 96000 Hz rateSteps is 2, so a window of 2048 gives 2^(11 + 1) = 4096 slots; the exponent
    // stops at 16.
    return std::uint64_t { 1 } << std::min<std::uint64_t> (16, exponent + rateSteps (sampleRate) / 2);
}

std::uint64_t SpectrumFeed::snapshotPeriodFor (double sampleRate) noexcept
{
    return 512 * rateSteps (sampleRate);
}

void SpectrumFeed::pushSpectrumBlock (const float* const* channels, int numChannelsOfBlock, int n) noexcept
{
    // At least 1, since a length of 0 would make every run empty and the loop endless.
    const auto length = static_cast<std::int32_t> (
        std::clamp<std::uint64_t> (ringLength.load (std::memory_order_relaxed), 1, ringCapacity));
    const auto period = snapshotPeriod.load (std::memory_order_relaxed);
    const auto channelsFed = std::clamp (numChannelsOfBlock, 0, numChannels);

    // The view has shortened the ring since the last block.
    if (writeIndex > length)
        writeIndex = 0;

    for (int i = 0; i < n;)
    {
        const auto index = static_cast<std::uint64_t> (writeIndex);

        // Tested before the wrap below, so a full ring, with the write index at its length, still
        // gives a snapshot.
        if (index != 0 && period != 0 && index % period == 0 && ! snapshotReady.load (std::memory_order_acquire))
            takeSnapshot (channelsFed, length);

        if (writeIndex == length)
            writeIndex = 0;

        // Samples go in runs that end where the next snapshot may fall due or the ring ends.
        auto runEnd = length;

        if (period != 0 && period <= static_cast<std::uint64_t> (length))
            runEnd = static_cast<std::int32_t> (std::min<std::uint64_t> (
                (static_cast<std::uint64_t> (writeIndex) / period + 1) * period, static_cast<std::uint64_t> (length)));

        // With period 512, length 2048 and write index 700, the run ends at 1024: at most 324
        // samples.
        const auto run = std::min (n - i, runEnd - writeIndex);

        for (int channel = 0; channel < channelsFed; ++channel)
            std::copy_n (channels[channel] + i, run, ring[channel].data() + writeIndex);

        writeIndex += run;
        i += run;
    }

    channelCount.store (static_cast<std::uint64_t> (channelsFed), std::memory_order_relaxed);
}

void SpectrumFeed::takeSnapshot (int channels, int length) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* destination = snapshot[channel].data();
        auto& extent = snapshotExtent[channel];

        if (channel < channels)
        {
            // Oldest first: the slots from the write index to the ring's end, then those before it.
            const auto* source = ring[channel].data();
            std::copy (source + writeIndex, source + length, destination);
            std::copy (source, source + writeIndex, destination + (length - writeIndex));

            // Clears what a longer earlier snapshot left: after 4096 samples, one of 2048 zeroes
            // slots 2048 to 4095.
            if (extent > length)
                std::fill (destination + length, destination + extent, 0.0f);

            extent = length;
        }
        else
        {
            std::fill (destination, destination + extent, 0.0f);
            extent = 0;
        }
    }

    // Set last, with release order, so whoever acquires the flag sees the finished copies.
    snapshotReady.exchange (true, std::memory_order_acq_rel);
}
