#include "HalfbandFIRFilter.h"

#include "HalfbandFIRKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

namespace Sorvik
{
namespace
{
/** evens[v] = from[2 v] ((count + 1) / 2 of them) and odds[v] = from[2 v + 1] (count / 2), four floats (two
    doubles) of each to a step: copies, so the same values. */
template <typename T>
void splitByParity (const T* from, int count, T* evens, T* odds) noexcept
{
    const int pairs = count / 2;
    int v = 0;

    if constexpr (std::is_same_v<T, float>)
    {
        for (; v + 4 <= pairs; v += 4)
        {
            const auto a = _mm_loadu_ps (from + 2 * v);
            const auto b = _mm_loadu_ps (from + 2 * v + 4);
            _mm_storeu_ps (evens + v, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (odds + v, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
        }
    }
    else
    {
        for (; v + 2 <= pairs; v += 2)
        {
            const auto a = _mm_loadu_pd (from + 2 * v);
            const auto b = _mm_loadu_pd (from + 2 * v + 2);
            _mm_storeu_pd (evens + v, _mm_unpacklo_pd (a, b));
            _mm_storeu_pd (odds + v, _mm_unpackhi_pd (a, b));
        }
    }

    for (; v < pairs; ++v)
    {
        evens[v] = from[2 * v];
        odds[v] = from[2 * v + 1];
    }

    if (count % 2 != 0)
        evens[pairs] = from[count - 1];
}
} // namespace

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

    for (int p = 0; p < centre; ++p)
        oddTaps.getData()[p] = coefficients[2 * (centre - 1 - p) + 1];

    laidTaps.assign (
        static_cast<std::size_t> (HalfbandFIRKernels::laidTapsLength (centre, static_cast<int> (sizeof (T)))));
    HalfbandFIRKernels::layOutTaps (oddTaps.getData(), centre, laidTaps.data());

    // Past its history a line has room for two chunks' share, so a history moves once every few calls.
    constexpr int readAhead = HalfbandFIRKernels::readAhead;
    lineCapacity = 2 * centre + chunkSamples + readAhead;

    for (auto& line : lines)
        line.setSize (lineCapacity);

    products.setSize (chunkSamples / 2 + readAhead);
    products.clear();

    wide = HalfbandFIRKernels::cpuHasAvx2();
    setBlockSize (64);
    return true;
}

template <typename T>
void HalfbandFIRFilter<T>::setBlockSize (int newBlockSize) noexcept
{
    blockSize = static_cast<int> (std::bit_ceil (static_cast<unsigned> (std::max (newBlockSize, 1))));
    fill = 0;
    samplesSinceShift = historyLength;
    evenLine = 0;

    for (int parity = 0; parity < 2; ++parity)
    {
        lines[parity].clear();
        ends[parity] = centre;
    }
}

template <typename T>
void HalfbandFIRFilter<T>::clearInputBlock() noexcept
{
    // Only the newest history samples can belong to the block being gathered; older ones have completed blocks.
    // The newest one ends the odd line, the one before it the even line, and so on back.
    const int gathered = std::min (fill, historyLength);
    std::fill_n (window (1 - evenLine) + centre - (gathered + 1) / 2, (gathered + 1) / 2, T (0));
    std::fill_n (window (evenLine) + centre - gathered / 2, gathered / 2, T (0));
}

template <typename T>
void HalfbandFIRFilter<T>::setUsesWideVectors (bool shouldUse) noexcept
{
    wide = shouldUse && HalfbandFIRKernels::cpuHasAvx2();
}

template <typename T>
void HalfbandFIRFilter<T>::makeRoom (int parity, int count) noexcept
{
    if (ends[parity] + count + HalfbandFIRKernels::readAhead <= lineCapacity)
        return;

    T* line = lines[parity].getData();
    std::memmove (line, line + ends[parity] - centre, static_cast<std::size_t> (centre) * sizeof (T));
    ends[parity] = centre;
}

template <typename T>
void HalfbandFIRFilter<T>::advance (int n) noexcept
{
    ends[evenLine] += (n + 1) / 2;
    ends[1 - evenLine] += n / 2;

    if (n % 2 != 0)
        evenLine = 1 - evenLine;
}

//==============================================================================
template <typename T>
void HalfbandFIRFilter<T>::interpolate (const T* source, int filterSamples, T* destination) noexcept
{
    if (! isUsable() || filterSamples <= 0)
        return;

    const bool polyphase = samplesSinceShift >= historyLength;

    // Chunks start on even samples, so each takes half its count of source samples (only the last can be odd).
    for (int done = 0; done < filterSamples; done += chunkSamples)
    {
        const int n = std::min (chunkSamples, filterSamples - done);

        if (polyphase)
            interpolateChunk (source + done / 2, n, destination + done);
        else
            interpolateMixedChunk (source + done / 2, n, destination + done);
    }

    fill = (fill + filterSamples) & (blockSize - 1);
    samplesSinceShift = filterSamples % 2 != 0 ? 0 : std::min (samplesSinceShift + filterSamples, historyLength);
}

// The stuffed samples all lie in the even line, the odd line's history is zeros: the odd outputs take the
// odd-distance taps over the even line, the even outputs the centre tap alone. The odd line is not fed; its
// zeros stay what it holds.
template <typename T>
void HalfbandFIRFilter<T>::interpolateChunk (const T* source, int n, T* destination) noexcept
{
    const int line = evenLine;
    const int values = n / 2;
    makeRoom (line, (n + 1) / 2);
    T* w = window (line);
    std::copy_n (source, values, w + centre);

    if (n % 2 != 0)
        w[centre + values] = T (0);

    T* sums = products.getData();
    correlate (oddTaps.getData(), centre, w + 1, sums, values);

    // The even outputs' samples for the centre tap, half a history back.
    const T* middle = w + centre / 2;
    int k = 0;

    if constexpr (std::is_same_v<T, float>)
    {
        for (const auto c = _mm_set1_ps (centreTap); k + 4 <= values; k += 4)
        {
            const auto even = _mm_mul_ps (c, _mm_loadu_ps (middle + k));
            const auto odd = _mm_loadu_ps (sums + k);
            _mm_storeu_ps (destination + 2 * k, _mm_unpacklo_ps (even, odd));
            _mm_storeu_ps (destination + 2 * k + 4, _mm_unpackhi_ps (even, odd));
        }
    }
    else
    {
        for (const auto c = _mm_set1_pd (centreTap); k + 2 <= values; k += 2)
        {
            const auto even = _mm_mul_pd (c, _mm_loadu_pd (middle + k));
            const auto odd = _mm_loadu_pd (sums + k);
            _mm_storeu_pd (destination + 2 * k, _mm_unpacklo_pd (even, odd));
            _mm_storeu_pd (destination + 2 * k + 2, _mm_unpackhi_pd (even, odd));
        }
    }

    for (; k < values; ++k)
    {
        destination[2 * k] = centreTap * middle[k];
        destination[2 * k + 1] = sums[k];
    }

    if (n % 2 != 0)
        destination[n - 1] = centreTap * middle[values];

    ends[line] += (n + 1) / 2;

    if (n % 2 != 0)
        evenLine = 1 - line;
}

// After a shift both lines hold stuffed samples: every output takes the odd-distance taps over one line and the
// centre tap over the other.
template <typename T>
void HalfbandFIRFilter<T>::interpolateMixedChunk (const T* source, int n, T* destination) noexcept
{
    const int evens = (n + 1) / 2;
    const int odds = n / 2;
    makeRoom (evenLine, evens);
    makeRoom (1 - evenLine, evens);
    T* we = window (evenLine);
    T* wo = window (1 - evenLine);
    std::copy_n (source, odds, we + centre);

    if (n % 2 != 0)
        we[centre + odds] = T (0);

    std::fill_n (wo + centre, odds, T (0));
    T* sums = products.getData();

    correlate (oddTaps.getData(), centre, wo, sums, evens);

    for (int k = 0; k < evens; ++k)
        destination[2 * k] = sums[k] + centreTap * we[centre / 2 + k];

    correlate (oddTaps.getData(), centre, we + 1, sums, odds);

    for (int k = 0; k < odds; ++k)
        destination[2 * k + 1] = sums[k] + centreTap * wo[centre / 2 + k];

    advance (n);
}

template <typename T>
void HalfbandFIRFilter<T>::decimate (const T* source, int filterSamples, T* destination) noexcept
{
    if (! isUsable() || filterSamples <= 0)
        return;

    for (int done = 0; done < filterSamples; done += chunkSamples)
    {
        const int n = std::min (chunkSamples, filterSamples - done);
        decimateChunk (source + done, n, destination + done / 2);
    }

    fill = (fill + filterSamples) & (blockSize - 1);
}

// The kept outputs take the odd-distance taps over the odd line and the centre tap over the even line.
template <typename T>
void HalfbandFIRFilter<T>::decimateChunk (const T* source, int n, T* destination) noexcept
{
    makeRoom (evenLine, (n + 1) / 2);
    makeRoom (1 - evenLine, (n + 1) / 2);
    T* we = window (evenLine);
    T* wo = window (1 - evenLine);
    splitByParity (source, n, we + centre, wo + centre);

    const int kept = n / 2;
    correlate (oddTaps.getData(), centre, wo, destination, kept);

    const T* middle = we + centre / 2;
    int k = 0;

    if constexpr (std::is_same_v<T, float>)
    {
        for (const auto c = _mm_set1_ps (centreTap); k + 4 <= kept; k += 4)
            _mm_storeu_ps (destination + k,
                           _mm_add_ps (_mm_loadu_ps (destination + k), _mm_mul_ps (c, _mm_loadu_ps (middle + k))));
    }
    else
    {
        for (const auto c = _mm_set1_pd (centreTap); k + 2 <= kept; k += 2)
            _mm_storeu_pd (destination + k,
                           _mm_add_pd (_mm_loadu_pd (destination + k), _mm_mul_pd (c, _mm_loadu_pd (middle + k))));
    }

    for (; k < kept; ++k)
        destination[k] = destination[k] + centreTap * middle[k];

    advance (n);
}

template <typename T>
void HalfbandFIRFilter<T>::correlate (const T* taps, int numTaps, const T* source, T* out, int count) const noexcept
{
    if (wide)
        HalfbandFIRKernels::correlateAvx2 (taps, laidTaps.data(), numTaps, source, out, count);
    else
        HalfbandFIRKernels::correlateBaseline (taps, numTaps, source, out, count);
}

template class HalfbandFIRFilter<float>;
template class HalfbandFIRFilter<double>;
} // namespace Sorvik
