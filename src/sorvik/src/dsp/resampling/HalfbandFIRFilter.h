#pragma once

#include "core/containers/HeapBlock.h"
#include "core/containers/Uncopyable.h"
#include "dsp/fft/SimdFFTPlan.h"

namespace Sorvik
{
/**
    A linear-phase half-band FIR filter applied in direct form for a factor-2 rate change: zero-stuff and
    interpolate, or filter and keep every second sample. A half-band design has zeros at every even distance
    from its centre, so each output needs the centre tap alone or the odd-distance taps alone (polyphase form):
    about a quarter of the products of a plain convolution at the higher rate, and no transform.

    It stands in for a zero-latency FFTConvolver fed with the same samples and keeps that convolver's state
    behaviour: it counts the samples since the convolver's last block boundary, so clearInputBlock forgets
    exactly what the convolver's would, and setBlockSize clears the whole history as re-partitioning does. The
    outputs agree with the convolver's up to rounding: the design's even-distance taps, rounding noise rather
    than exact zeros (below 1e-7 of the centre tap in float), are taken as zero.

    The history is kept split by the parity of each input sample's position, one line per parity, because each
    tap set reads one parity only: the correlation reads a line as it lies, and a call only appends its new
    samples to the lines instead of regathering and moving the whole history. A filter either interpolates or
    decimates; setBlockSize starts it afresh.

    Only designs of 4k + 1 taps take this form (the centre at an even index, as the wrappers' 129 taps).
    Everything is sized in setTaps; the processing calls allocate nothing and take any count.
*/
template <typename T>
class HalfbandFIRFilter : private Uncopyable
{
public:
    HalfbandFIRFilter() = default;

    /** Takes a copy of the taps; false, and the filter unusable, unless there are 4k + 1 of them (k >= 1).
        Starts with an empty history, as a new convolver at its default block size of 64. */
    bool setTaps (const T* coefficients, int length);

    bool isUsable() const noexcept
    {
        return centre > 0;
    }

    /** What FFTConvolver::setBlockSize does to the history: the block size (rounded up to a power of two) only
        sets where the block boundaries fall, and the history starts afresh. */
    void setBlockSize (int blockSize) noexcept;

    /** Forgets the samples taken since the last block boundary, as FFTConvolver::clearInputBlock does. */
    void clearInputBlock() noexcept;

    /** Filters the zero-stuffed form of source: filterSamples samples whose even ones are source[0],
        source[1], ... (filterSamples / 2 of them) and whose odd ones, and a last one of an odd count, are zero.
        destination must not overlap source. */
    void interpolate (const T* source, int filterSamples, T* destination) noexcept;

    /** Filters filterSamples samples and keeps the even outputs of the call (filterSamples / 2 of them). */
    void decimate (const T* source, int filterSamples, T* destination) noexcept;

    /** AVX2 with FMA where the CPU has them (the default), else SSE2; the two round differently. */
    void setUsesWideVectors (bool shouldUse) noexcept;

private:
    static constexpr int chunkSamples = 512;

    void interpolateChunk (const T* source, int n, T* destination) noexcept;
    void interpolateMixedChunk (const T* source, int n, T* destination) noexcept;
    void decimateChunk (const T* source, int n, T* destination) noexcept;
    void correlate (const T* taps, int numTaps, const T* source, T* out, int count) const noexcept;

    /** The first of the `centre` history samples of a line; the call's new samples follow them. */
    T* window (int parity) const noexcept
    {
        return lines[parity].getData() + ends[parity] - centre;
    }

    /** Moves a line's history to its start when `count` more samples, and the correlation's read-ahead, would
        not fit after it. */
    void makeRoom (int parity, int count) noexcept;

    /** Appends count samples to each line; the samples of a call's odd count after the last finish a line. */
    void advance (int n) noexcept;

    // centre = index of the centre tap; the history covers 2 * centre samples of the filter's input, centre of
    // them in each line.
    int centre = 0;
    int historyLength = 0;
    int lineCapacity = 0;
    T centreTap = T (0);
    HeapBlock<T> oddTaps;     // the odd-distance taps in correlation order (centre of them)
    AlignedArray<T> laidTaps; // the same laid out for the AVX2 correlation, on cache-line boundaries
    HeapBlock<T> lines[2];    // the input samples of one parity each: history, the chunk's new ones, read-ahead
    HeapBlock<T> products;    // the odd-distance taps' sums of a chunk

    // ends[p] = where line p's next sample goes; `evenLine` holds the samples at an even distance from the next
    // call's first one (its history ends two samples before it, the other line's one sample before it).
    int ends[2] = {};
    int evenLine = 0;

    int blockSize = 64;
    int fill = 0;

    // Interpolation takes its polyphase form while the stuffed samples of the whole history sit on the calls'
    // even positions (the odd line's history is all zeros and is not fed); a call of an odd count shifts them
    // by one, and for a history's length after it every output takes both lines.
    int samplesSinceShift = 0;
    bool wide = false;
};

extern template class HalfbandFIRFilter<float>;
extern template class HalfbandFIRFilter<double>;
} // namespace Sorvik
