#pragma once

#include "WaveformColumn.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

/**
    The producer side of the waveform view: the audio body condenses every run of `samplesPerColumn` samples into
    one `WaveformColumn` and pushes it through a single-producer, single-consumer ring that the view drains on the
    message thread.

    The processor owns it, so the audio thread writes into memory that lives as long as the processor, whatever the
    message thread does with the editor; the view only reads the ring and sets its few values.

    Threads. The push operations run on the audio thread, the only writer of the staging column, its count and the
    ring's write position; they take no lock and allocate nothing. The view's setters are atomics, read once per
    push. A restart asked for by the view (its history was resized) is carried out by the producer at its next
    push, so the staging column is never written from two threads. `readColumns` and `dropWaitingColumns` are the
    one consumer's, on the message thread.
*/
class WaveformFeed
{
public:
    static constexpr int ringCapacity = 2048; // one slot always stays empty: at most 2047 columns wait

    /** Every ring slot and the staging column hold the empty record. */
    WaveformFeed();

    //==============================================================================
    // The view's side.

    /** Samples condensed into one column; 0 switches every feed off. */
    void setSamplesPerColumn (std::uint64_t samples) noexcept
    {
        samplesPerColumn.store (samples, std::memory_order_relaxed);
    }

    /** The number of columns the view keeps; 0 (not sized yet) switches the limiter and gate feeds off. */
    void setColumnCount (std::uint64_t columns) noexcept
    {
        columnCount.store (columns, std::memory_order_relaxed);
    }

    /** Whether the view is on screen; the limiter and gate feeds add nothing while it is not. */
    void setShowing (bool isShowing) noexcept
    {
        showing.store (isShowing, std::memory_order_relaxed);
    }

    /** Drops the column under construction; the producer starts an empty one at its next push. */
    void restartColumn() noexcept
    {
        restartRequests.fetch_add (1, std::memory_order_release);
    }

    /** Moves up to maximum waiting columns, oldest first, into destination; returns how many. Message thread. */
    int readColumns (WaveformColumn* destination, int maximum) noexcept;

    /** Drops every waiting column, as the one reader: the columns a view that is gone left untaken. Message
        thread. */
    void dropWaitingColumns() noexcept
    {
        columnFifo.finishedRead (columnFifo.getNumReady());
    }

    int getNumReady() const noexcept
    {
        return columnFifo.getNumReady();
    }

    //==============================================================================
    // The audio body's side: two channel arrays (the second entry used only when numChannels is 2 or more), the
    // channel count and the block's sample count n at the host rate. Signals of modules that run inside the
    // chain's oversampler hold factor × n samples; their stride (the factor) takes every factor-th one, so a column
    // spans the same time in every feed.

    /** The output level and the limiter's linear gain. */
    void pushLimiterBlock (const float* const* output, const double* const* gains, int numChannels, int n,
                           int gainStride = 1) noexcept;

    /** The gate's input and output copies. */
    void pushGateBlock (const double* const* input, const double* const* output, int numChannels, int n,
                        int stride = 1) noexcept;

    /** The clipper's dry and clipped signals. */
    void pushClipperBlock (const double* const* dry, const double* const* clipped, int numChannels, int n,
                           int stride = 1) noexcept;

    /** The output as both signals of a waveform column. */
    void pushOutputBlock (const float* const* output, const float* const* sameOutput, int numChannels, int n) noexcept;

    /** The column under construction and its sample count; the producer's thread, or while no push runs. Its
        limiter and gate levels and gains are folded in when the column ends (see `levelPeaks`). */
    const WaveformColumn& getStagingColumn() const noexcept
    {
        return stagingColumn;
    }
    std::uint64_t getStagingSampleCount() const noexcept
    {
        return stagingSampleCount;
    }

private:
    template <WaveformColumn::Kind kind, typename A, typename B>
    void push (const A* const* first, int firstStride, const B* const* second, int secondStride, int numChannels,
               int n) noexcept;

    void finishColumn (WaveformColumn::Kind kind) noexcept;
    void foldLevelPeaks() noexcept;
    void clearLevelPeaks (int channel) noexcept;

    std::vector<WaveformColumn> columns;
    juce::AbstractFifo columnFifo { ringCapacity };

    // The producer's own.
    WaveformColumn stagingColumn = WaveformColumn::empty();
    std::uint64_t stagingSampleCount = 0;
    std::uint32_t restartsSeen = 0;

    // The limiter's and gate's dB pairs gather as linear peaks and turn into dB once per column: the floored dB of
    // a magnitude only rises with it, so the dB of the largest magnitude is the largest dB, and the audio thread
    // spends one log10 per column instead of one per sample. Below 0: nothing gathered yet.
    struct LevelPeaks
    {
        float limiterLevel = -1.0f;
        double limiterGain = -1.0, gateInput = -1.0, gateOutput = -1.0;
    };
    LevelPeaks levelPeaks[2];

    std::atomic<std::uint64_t> samplesPerColumn { 0 };
    std::atomic<std::uint64_t> columnCount { 0 };
    std::atomic<bool> showing { false };
    std::atomic<std::uint32_t> restartRequests { 0 };
};
