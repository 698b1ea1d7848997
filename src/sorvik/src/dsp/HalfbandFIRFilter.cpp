/*
 * Applies a half-band FIR while doubling or halving the sample rate, spending no work on its zero
 * taps where it can. setTaps comes first, as it sizes the buffers. A chunk of new samples then
 * goes behind the history in line, one phase of it is packed and correlated with the odd-distance
 * taps, the centre tap's share is added or interleaved, and keepHistory moves the newest samples
 * to the front. Both directions share line and fill, and decimate leaves samplesSinceShift alone,
 * so one object should serve a single direction.
 */
#include "dsp/HalfbandFIRFilter.h"

#include "dsp/HalfbandFIRKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

namespace Sorvik
{
namespace
{
/** to[v] = from[2 v] for v < count, four floats (two doubles) to a step: copies, so the same values. Reads up to
    from[2 count - 1]. */
template <typename T>
void gatherEverySecond (const T* from, T* to, int count) noexcept
{
    int v = 0;

    if constexpr (std::is_same_v<T, float>)
    {
        for (; v + 4 <= count; v += 4)
            _mm_storeu_ps (to + v, _mm_shuffle_ps (_mm_loadu_ps (from + 2 * v), _mm_loadu_ps (from + 2 * v + 4),
                                                   _MM_SHUFFLE (2, 0, 2, 0)));
    }
    else
    {
        for (; v + 2 <= count; v += 2)
            _mm_storeu_pd (to + v, _mm_unpacklo_pd (_mm_loadu_pd (from + 2 * v), _mm_loadu_pd (from + 2 * v + 2)));
    }

    for (; v < count; ++v)
        to[v] = from[2 * v];
}
} // namespace

// Accepts lengths of 4 k + 1 from 5 up. That makes centre even, so the taps at odd distances from
// it are exactly those at odd indices, which both chunk routines count on.
template <typename T>
bool HalfbandFIRFilter<T>::setTaps (const T* coefficients, int length)
{
    if (coefficients == nullptr || length < 5 || (length - 1) % 4 != 0)
    {
        centre = 0;
        historyLength = 0;
        return false;
    }

    centre = (length - 1) / 2;
    historyLength = length - 1;
    centreTap = coefficients[centre];

    oddTaps.setSize (centre);

    // Stored in reverse, so that a forward correlation convolves. Length 5 has centre 2 and gives
    // coefficients 3 and 1, in that order.
    for (int p = 0; p < centre; ++p)
        oddTaps.getData()[p] = coefficients[2 * (centre - 1 - p) + 1];

    allTaps.setSize (length);

    for (int p = 0; p < length; ++p)
    {
        const int i = length - 1 - p;
        // Even distances other than the centre become exact zeros, so the full correlation matches
        // the polyphase path, which skips them.
        allTaps.getData()[p] = i == centre || (i - centre) % 2 != 0 ? coefficients[i] : T (0);
    }

    constexpr int readAhead = HalfbandFIRKernels::readAhead;
    line.setSize (historyLength + chunkSamples + readAhead);
    phase.setSize (centre + chunkSamples / 2 + readAhead);
    products.setSize (chunkSamples / 2 + readAhead);
    phase.clear();
    products.clear();

    wide = HalfbandFIRKernels::cpuHasAvx2();
    // Has to follow the sizing of line, which it clears. It also means that a caller's own block
    // size must be set after the taps.
    setBlockSize (64);
    return true;
}

template <typename T>
void HalfbandFIRFilter<T>::setBlockSize (int newBlockSize) noexcept
{
    // A power of two lets fill wrap with a mask: 100 becomes 128, and 0 or less becomes 1.
    blockSize = static_cast<int> (std::bit_ceil (static_cast<unsigned> (std::max (newBlockSize, 1))));
    fill = 0;
    // A zeroed history has no sample on an odd position, so the polyphase path may start at once.
    samplesSinceShift = historyLength;
    line.clear();
}

template <typename T>
void HalfbandFIRFilter<T>::clearInputBlock() noexcept
{
    // Only the newest history samples can belong to the block being gathered; older ones have completed blocks.
    const int gathered = std::min (fill, historyLength);
    std::fill_n (line.getData() + historyLength - gathered, gathered, T (0));
}

template <typename T>
void HalfbandFIRFilter<T>::setUsesWideVectors (bool shouldUse) noexcept
{
    wide = shouldUse && HalfbandFIRKernels::cpuHasAvx2();
}

//==============================================================================
template <typename T>
void HalfbandFIRFilter<T>::interpolate (const T* source, int filterSamples, T* destination) noexcept
{
    if (! isUsable() || filterSamples <= 0)
        return;

    // interpolateChunk needs the stuffed samples on even positions of line. A call of odd length
    // shifts the history onto odd ones, so the full correlation takes over until historyLength
    // samples have pushed it out.
    const bool polyphase = samplesSinceShift >= historyLength;
    const int values = filterSamples / 2;

    for (int done = 0; done < filterSamples; done += chunkSamples)
    {
        const int n = std::min (chunkSamples, filterSamples - done);
        // An odd call drops the half pair: for 5 filter samples, values is 2, so positions 0 and 2
        // are filled, position 4 stays zero and source[2] is not read.
        const int stuffed = std::clamp (values - done / 2, 0, (n + 1) / 2);
        T* l = line.getData() + historyLength;
        std::fill_n (l, n, T (0));

        for (int t = 0; t < stuffed; ++t)
            l[2 * t] = source[done / 2 + t];

        if (polyphase)
            interpolateChunk (n, destination + done);
        else
            correlate (allTaps.getData(), historyLength + 1, line.getData(), destination + done, n);

        keepHistory (n);
    }

    fill = (fill + filterSamples) & (blockSize - 1);
    samplesSinceShift = filterSamples % 2 != 0 ? 0 : std::min (samplesSinceShift + filterSamples, historyLength);
}

// The line holds the stuffed chunk after the history, its samples on even positions; the odd outputs take the
// odd-distance taps over those samples alone, the even outputs the centre tap alone.
template <typename T>
void HalfbandFIRFilter<T>::interpolateChunk (int n, T* destination) noexcept
{
    const T* l = line.getData();
    T* p = phase.getData();
    T* sums = products.getData();
    const int oddOutputs = n / 2;

    // The first odd output reaches back to position 2. With 5 taps and n = 4 this packs positions
    // 2, 4 and 6; output 1 uses the first two and output 3 the last two.
    gatherEverySecond (l + 2, p, centre - 1 + oddOutputs);

    correlate (oddTaps.getData(), centre, p, sums, oddOutputs);

    // The centre tap's samples, gathered into the phase the correlation is done with.
    gatherEverySecond (l + centre, p, oddOutputs);
    int k = 0;

    if constexpr (std::is_same_v<T, float>)
    {
        for (const auto c = _mm_set1_ps (centreTap); k + 4 <= oddOutputs; k += 4)
        {
            const auto even = _mm_mul_ps (c, _mm_loadu_ps (p + k));
            const auto odd = _mm_loadu_ps (sums + k);
            _mm_storeu_ps (destination + 2 * k, _mm_unpacklo_ps (even, odd));
            _mm_storeu_ps (destination + 2 * k + 4, _mm_unpackhi_ps (even, odd));
        }
    }

    for (; k < oddOutputs; ++k)
    {
        destination[2 * k] = centreTap * p[k];
        destination[2 * k + 1] = sums[k];
    }

    // The pairs above leave out the last output of an odd chunk, which sits on an even position
    // and needs the centre tap alone.
    if (n % 2 != 0)
        destination[n - 1] = centreTap * l[n - 1 + centre];
}

template <typename T>
void HalfbandFIRFilter<T>::decimate (const T* source, int filterSamples, T* destination) noexcept
{
    if (! isUsable() || filterSamples <= 0)
        return;

    // The chunk is copied into line before its outputs are written, and these never pass the
    // samples already read, so source and destination may be the same array.
    for (int done = 0; done < filterSamples; done += chunkSamples)
    {
        const int n = std::min (chunkSamples, filterSamples - done);
        std::copy_n (source + done, n, line.getData() + historyLength);
        decimateChunk (n, destination + done / 2);
        keepHistory (n);
    }

    fill = (fill + filterSamples) & (blockSize - 1);
}

template <typename T>
void HalfbandFIRFilter<T>::decimateChunk (int n, T* destination) noexcept
{
    const T* l = line.getData();
    T* p = phase.getData();
    T* sums = products.getData();
    const int kept = n / 2;

    // The kept outputs are the even ones, whose oldest odd-distance tap falls on position 1, one
    // earlier than in interpolateChunk.
    gatherEverySecond (l + 1, p, centre - 1 + kept);

    correlate (oddTaps.getData(), centre, p, sums, kept);

    gatherEverySecond (l + centre, p, kept);
    int k = 0;

    if constexpr (std::is_same_v<T, float>)
        for (const auto c = _mm_set1_ps (centreTap); k + 4 <= kept; k += 4)
            _mm_storeu_ps (destination + k, _mm_add_ps (_mm_loadu_ps (sums + k), _mm_mul_ps (c, _mm_loadu_ps (p + k))));

    for (; k < kept; ++k)
        destination[k] = sums[k] + centreTap * p[k];
}

template <typename T>
void HalfbandFIRFilter<T>::correlate (const T* taps, int numTaps, const T* source, T* out, int count) const noexcept
{
    if (wide)
        HalfbandFIRKernels::correlateAvx2 (taps, numTaps, source, out, count);
    else
        HalfbandFIRKernels::correlateBaseline (taps, numTaps, source, out, count);
}

template <typename T>
void HalfbandFIRFilter<T>::keepHistory (int filterSamples) noexcept
{
    T* l = line.getData();
    // The two ranges overlap when filterSamples is below historyLength, hence memmove. With a
    // history of 4 and 2 new samples, positions 2 to 5 move to 0 to 3.
    std::memmove (l, l + filterSamples, static_cast<std::size_t> (historyLength) * sizeof (T));
}

template class HalfbandFIRFilter<float>;
template class HalfbandFIRFilter<double>;
} // namespace Sorvik
