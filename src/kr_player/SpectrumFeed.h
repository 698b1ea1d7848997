#pragma once

#include "dsp/buffers/ZeroedAllocator.h"

#include <atomic>
#include <cstdint>
#include <vector>

/**
    The producer side of the spectrum view: a ring of the most recent samples of up to two channels, from which
    the audio body publishes a snapshot in time order, oldest sample first, every `snapshotPeriod` samples while
    the view has taken the previous one.

    The processor owns it (allocated once, at construction), so the audio thread never writes into memory the
    message thread may free with the editor.

    Threads. `pushSpectrumBlock` runs on the audio thread, the only writer of the ring, the write index, the channel
    count and (while the ready flag is clear) the snapshot; it takes no lock and allocates nothing. The view reads
    the snapshot only while the flag is set and clears it when done (`releaseSnapshot`); both sides exchange the
    flag atomically. The view's ring length and period are atomics the feed reads once per block.

    A snapshot clears only what the one before it wrote beyond the new content, not all of both channels: the
    result is the same (zeros behind the ring-length samples), the audio thread's work is the copy alone.
*/
class SpectrumFeed
{
public:
    static constexpr int numChannels = 2;
    static constexpr int ringCapacity = 65536;
    static constexpr int snapshotCapacity = 131072;

    /** Zeroed, with the ring length and period the view chooses at 44100 Hz with its default window of 2048. */
    SpectrumFeed();

    /** 2^min (16, w + ⌊(⌊rate / 55000⌋ + 1) / 2⌋), w = 11 to 14 for windows of 2048 to 16384 and 10 otherwise. */
    static std::uint64_t ringLengthFor (int windowSize, double sampleRate) noexcept;

    /** 512 × (⌊rate / 55000⌋ + 1). */
    static std::uint64_t snapshotPeriodFor (double sampleRate) noexcept;

    //==============================================================================
    // The view's side.

    /** Samples per snapshot and channel, at most ringCapacity (larger values are taken as that). */
    void setRingLength (std::uint64_t length) noexcept
    {
        ringLength.store (length, std::memory_order_relaxed);
    }

    /** Samples between two snapshots; 0 takes none. */
    void setSnapshotPeriod (std::uint64_t period) noexcept
    {
        snapshotPeriod.store (period, std::memory_order_relaxed);
    }

    /** Whether the view is on screen; the audio body feeds nothing while it is not. */
    void setShowing (bool isShowing) noexcept
    {
        showing.store (isShowing, std::memory_order_relaxed);
    }
    bool isShowing() const noexcept
    {
        return showing.load (std::memory_order_relaxed);
    }

    /** True while a published snapshot waits; its samples may be read until releaseSnapshot. */
    bool isSnapshotReady() const noexcept
    {
        return snapshotReady.load (std::memory_order_acquire);
    }
    const float* getSnapshot (int channel) const noexcept
    {
        return snapshot[(std::size_t) (channel & 1)].data();
    }

    /** Hands the snapshot back to the feed once the view has analysed it. */
    void releaseSnapshot() noexcept
    {
        snapshotReady.exchange (false, std::memory_order_acq_rel);
    }

    /** Channels of the last fed block: how many snapshot channels the view analyses. */
    std::uint64_t getChannelCount() const noexcept
    {
        return channelCount.load (std::memory_order_relaxed);
    }

    //==============================================================================
    // The audio body's side.

    /** Stores n samples of each of the first two channels, publishing a snapshot wherever one falls due. */
    void pushSpectrumBlock (const float* const* channels, int numChannelsOfBlock, int n) noexcept;

    /** One past the slot written last; 0 before the first sample. The producer's thread. */
    std::int32_t getWriteIndex() const noexcept
    {
        return writeIndex;
    }

private:
    void takeSnapshot (int channels, int length) noexcept;

    // Zero pages until the audio body first feeds them, which it does only while an editor is open: an instance
    // whose editor never opens keeps none of their megabyte and a half.
    std::vector<float, Sorvik::ZeroedAllocator<float>> ring[numChannels];
    std::vector<float, Sorvik::ZeroedAllocator<float>> snapshot[numChannels];
    std::int32_t writeIndex = 0;

    // How far each snapshot channel may hold non-zero samples.
    int snapshotExtent[numChannels] = {};

    std::atomic<bool> snapshotReady { false };
    std::atomic<bool> showing { false };
    std::atomic<std::uint64_t> ringLength;
    std::atomic<std::uint64_t> snapshotPeriod;
    std::atomic<std::uint64_t> channelCount { 0 };
};
