/*
 * Condenses blocks of audio into columns of a set number of samples and hands them through a ring
 * to a reader on another thread. The push entry points all end in one template, which gathers
 * samples into the staging column and closes it once enough have come in: peaks become dB, the
 * column is copied into the ring and an empty one takes its place. A column may span several
 * blocks, and one block may complete several columns.
 */
#include "WaveformFeed.h"

#include <cmath>

namespace
{
using Kind = WaveformColumn::Kind;

constexpr float signalThreshold = 1.0e-6f;

/** A magnitude in dB in single precision, floored at -200 dB (and below 1e-10, where the floor lies anyway). */
float levelDb (float magnitude) noexcept
{
    if (magnitude < 1.0e-10f)
        return WaveformColumn::levelFloorDb;

    // The floor is the first argument of std::max, so a NaN, which passes the test above, also
    // comes out as -200. A magnitude of 0.5 gives about -6.02 dB.
    return std::max (WaveformColumn::levelFloorDb, 20.0f * std::log10 (magnitude));
}

/** The same in double precision, rounded to float at the end. */
float levelDb (double magnitude) noexcept
{
    if (magnitude < 1.0e-10)
        return WaveformColumn::levelFloorDb;

    return static_cast<float> (std::max (-200.0, 20.0 * std::log10 (magnitude)));
}

/** A linear gain in dB; minus infinity for a gain of 0 or below. */
float gainDb (double gain) noexcept
{
    // Clamping at 0 keeps negative arguments, which would give NaN, away from log10; log10 (0) is
    // the minus infinity wanted here.
    return static_cast<float> (20.0 * std::log10 (std::max (gain, 0.0)));
}
} // namespace

// Sized to the same capacity as the AbstractFifo, so the fifo's start positions index this vector
// directly and it never has to grow on the audio thread.
WaveformFeed::WaveformFeed()
    : columns (static_cast<std::size_t> (ringCapacity), WaveformColumn::empty())
{
}

int WaveformFeed::readColumns (WaveformColumn* destination, int maximum) noexcept
{
    int start1, size1, start2, size2;
    // The second run is used only where the waiting columns wrap past the ring's end. With a read
    // position of 2040, 20 columns waiting and a maximum of 16, the runs are 8 from slot 2040 and
    // 8 from slot 0.
    columnFifo.prepareToRead (maximum, start1, size1, start2, size2);
    std::copy_n (columns.data() + start1, size1, destination);
    std::copy_n (columns.data() + start2, size2, destination + size1);
    // The slots are given back only after the copy; any earlier, the producer could overwrite a
    // column still being read.
    columnFifo.finishedRead (size1 + size2);
    return size1 + size2;
}

void WaveformFeed::pushLimiterBlock (const float* const* output, const double* const* gains, int numChannels, int n,
                                     int gainStride) noexcept
{
    // The two signals keep separate strides: with a gainStride of 4, output sample i is paired
    // with gain 4 × i.
    if (showing.load (std::memory_order_relaxed) && columnCount.load (std::memory_order_relaxed) != 0)
        push<Kind::limiter> (output, 1, gains, gainStride, numChannels, n);
}

void WaveformFeed::pushGateBlock (const double* const* input, const double* const* output, int numChannels, int n,
                                  int stride) noexcept
{
    if (showing.load (std::memory_order_relaxed) && columnCount.load (std::memory_order_relaxed) != 0)
        push<Kind::gate> (input, stride, output, stride, numChannels, n);
}

void WaveformFeed::pushClipperBlock (const double* const* dry, const double* const* clipped, int numChannels, int n,
                                     int stride) noexcept
{
    // Neither showing nor the column count is tested for waveform columns, so they are built with
    // the view off screen too, as long as samplesPerColumn is not 0.
    push<Kind::waveform> (dry, stride, clipped, stride, numChannels, n);
}

void WaveformFeed::pushOutputBlock (const float* const* output, const float* const* sameOutput, int numChannels,
                                    int n) noexcept
{
    push<Kind::waveform> (output, 1, sameOutput, 1, numChannels, n);
}

template <WaveformColumn::Kind kind, typename A, typename B>
void WaveformFeed::push (const A* const* first, int firstStride, const B* const* second, int secondStride,
                         int numChannels, int n) noexcept
{
    const auto perColumn = samplesPerColumn.load (std::memory_order_relaxed);

    if (perColumn == 0 || n <= 0)
        return;

    // A counter needs no clearing across threads: the view only adds, the producer only compares
    // and remembers. Several requests between two pushes cause one restart, and a request made
    // while the feed is off waits for the first push that gets past the test above.
    if (const auto restarts = restartRequests.load (std::memory_order_acquire); restarts != restartsSeen)
    {
        restartsSeen = restarts;
        stagingColumn = WaveformColumn::empty();
        stagingSampleCount = 0;
        // The peaks live outside the staging column, so without this the sound before the restart
        // would still reach the new column's dB pairs.
        clearLevelPeaks (0);
        clearLevelPeaks (1);
    }

    // The kind bytes of the feed that folds the last sample win; a finished column restarts with them too.
    const auto kindOfEmpty = WaveformColumn::emptyOf (kind);
    stagingColumn.isLimiterColumn = kindOfEmpty.isLimiterColumn;
    stagingColumn.isWaveformColumn = kindOfEmpty.isWaveformColumn;
    stagingColumn.isGateColumn = kindOfEmpty.isGateColumn;

    const auto stereo = numChannels >= 2;
    const auto channels = stereo ? 2 : 1;

    for (int i = 0; i < n; ++i)
    {
        auto& column = stagingColumn;

        for (int c = 0; c < channels; ++c)
        {
            const auto x = first[c][(std::ptrdiff_t) i * firstStride];
            const auto y = second[c][(std::ptrdiff_t) i * secondStride];

            // std::max keeps its first argument against a NaN, as MinMaxPair::include leaves the pair.
            auto& peaks = levelPeaks[c];

            if constexpr (kind == Kind::limiter)
            {
                peaks.limiterLevel = std::max (peaks.limiterLevel, std::abs (x));
                peaks.limiterGain = std::max (peaks.limiterGain, (double) y);

                // For the limiter a signal on either channel counts; the other kinds look at the
                // first channel only.
                if (std::abs (x) > signalThreshold)
                    column.hasSignal = true;
            }
            else if constexpr (kind == Kind::gate)
            {
                peaks.gateOutput = std::max (peaks.gateOutput, (double) std::abs (y));
                peaks.gateInput = std::max (peaks.gateInput, (double) std::abs (x));

                if (c == 0 && std::abs (x) > (double) signalThreshold)
                    column.hasSignal = true;
            }
            else
            {
                const auto a = static_cast<float> (x);
                column.inputRange[c].include (a);
                column.outputRange[c].include (static_cast<float> (y));

                if (c == 0 && std::abs (a) > signalThreshold)
                    column.hasSignal = true;
            }
        }

        // A one-channel block leaves the second channel's pairs of its kind empty.
        if (! stereo)
        {
            if constexpr (kind == Kind::limiter)
            {
                column.levelDb[1] = WaveformColumn::emptyLevel;
                column.gainDb[1] = WaveformColumn::emptyGain;
                // Negative marks make foldLevelPeaks skip this channel. Otherwise peaks left by a
                // two-channel block earlier in the same column would still be turned into dB.
                levelPeaks[1].limiterLevel = -1.0f;
                levelPeaks[1].limiterGain = -1.0;
            }
            else if constexpr (kind == Kind::gate)
            {
                column.levelDb[1] = WaveformColumn::emptyLevel;
                column.gateInputDb[1] = WaveformColumn::emptyLevel;
                levelPeaks[1].gateInput = -1.0;
                levelPeaks[1].gateOutput = -1.0;
            }
            else
            {
                column.inputRange[1] = WaveformColumn::emptyRange;
                column.outputRange[1] = WaveformColumn::emptyRange;
            }
        }

        // At or past the count: the view may have shortened the columns while one was under construction.
        if (++stagingSampleCount >= perColumn)
            finishColumn (kind);
    }
}

void WaveformFeed::clearLevelPeaks (int channel) noexcept
{
    // The member initialisers put each peak back to its negative mark, not to 0, which would count
    // as measured silence.
    levelPeaks[channel] = {};
}

void WaveformFeed::foldLevelPeaks() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        const auto& peaks = levelPeaks[c];
        auto& column = stagingColumn;

        // A peak of 0 is folded as silence; only the negative marks are skipped. A limiter peak of
        // 0.5 turns an empty pair into a minimum of -200 and a maximum of about -6.02.
        if (peaks.limiterLevel >= 0.0f)
            column.levelDb[c].include (levelDb (peaks.limiterLevel));
        if (peaks.limiterGain >= 0.0)
            column.gainDb[c].include (gainDb (peaks.limiterGain));
        // Shares its pair with the limiter level: if both feeds contributed to one column, the
        // louder one sets the maximum.
        if (peaks.gateOutput >= 0.0)
            column.levelDb[c].include (levelDb (peaks.gateOutput));
        if (peaks.gateInput >= 0.0)
            column.gateInputDb[c].include (levelDb (peaks.gateInput));

        clearLevelPeaks (c);
    }
}

void WaveformFeed::finishColumn (WaveformColumn::Kind kind) noexcept
{
    // Must precede the copy into the ring, since the dB pairs do not contain the gathered peaks
    // until now.
    foldLevelPeaks();

    int start1, size1, start2, size2;
    columnFifo.prepareToWrite (1, start1, size1, start2, size2);

    // A full ring drops the column; the view's history then skips that stretch.
    if (size1 + size2 == 1)
    {
        columns[static_cast<std::size_t> (size1 == 1 ? start1 : start2)] = stagingColumn;
        // Publishes the slot only once the column is in it, so the reader cannot meet a
        // half-written one.
        columnFifo.finishedWrite (1);
    }

    // Runs whether or not the ring had room, so a dropped column never blends into the next.
    stagingColumn = WaveformColumn::emptyOf (kind);
    stagingSampleCount = 0;
}
