#include "dsp/HalfbandFIRFilter.h"

#include "dsp/HalfbandFIRKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Sorvik
{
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

    allTaps.setSize (length);

    for (int p = 0; p < length; ++p)
    {
        const int i = length - 1 - p;
        allTaps.getData()[p] = i == centre || (i - centre) % 2 != 0 ? coefficients[i] : T (0);
    }

    constexpr int readAhead = HalfbandFIRKernels::readAhead;
    line.setSize (historyLength + chunkSamples + readAhead);
    phase.setSize (centre + chunkSamples / 2 + readAhead);
    products.setSize (chunkSamples / 2 + readAhead);
    phase.clear();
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

    const bool polyphase = samplesSinceShift >= historyLength;
    const int values = filterSamples / 2;

    for (int done = 0; done < filterSamples; done += chunkSamples)
    {
        const int n = std::min (chunkSamples, filterSamples - done);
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

    for (int v = 0; v < centre - 1 + oddOutputs; ++v)
        p[v] = l[2 * v + 2];

    correlate (oddTaps.getData(), centre, p, sums, oddOutputs);

    for (int k = 0; k < oddOutputs; ++k)
    {
        destination[2 * k] = centreTap * l[2 * k + centre];
        destination[2 * k + 1] = sums[k];
    }

    if (n % 2 != 0)
        destination[n - 1] = centreTap * l[n - 1 + centre];
}

template <typename T>
void HalfbandFIRFilter<T>::decimate (const T* source, int filterSamples, T* destination) noexcept
{
    if (! isUsable() || filterSamples <= 0)
        return;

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

    for (int v = 0; v < centre - 1 + kept; ++v)
        p[v] = l[2 * v + 1];

    correlate (oddTaps.getData(), centre, p, sums, kept);

    for (int k = 0; k < kept; ++k)
        destination[k] = sums[k] + centreTap * l[2 * k + centre];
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
    std::memmove (l, l + filterSamples, static_cast<std::size_t> (historyLength) * sizeof (T));
}

template class HalfbandFIRFilter<float>;
template class HalfbandFIRFilter<double>;
} // namespace Sorvik
