/*
 * Holds the 16-byte road of the finite check and the run-time choice between it and the AVX2 road.
 * Each channel is reduced to one total that is zero or NaN, and the channels' answers are then
 * combined.
 */
#include "FiniteCheck.h"

#include <cstring>

namespace Sorvik::FiniteCheck
{
namespace
{
// Left undefined, so a sample type other than float or double fails to compile.
template <typename T>
struct SixteenBytes;

template <>
struct SixteenBytes<float>
{
    typedef float V __attribute__ ((vector_size (16)));
};

template <>
struct SixteenBytes<double>
{
    typedef double V __attribute__ ((vector_size (16)));
};

/** Summed in four vector accumulators, so the loads bound the check, not the latency of one chain of additions. */
template <typename T>
bool channelFinite (const T* samples, int numSamples) noexcept
{
    using V = typename SixteenBytes<T>::V;
    constexpr int width = (int) (sizeof (V) / sizeof (T));
    const auto load = [samples] (int at) noexcept
    {
        V v;
        std::memcpy (&v, samples + at, sizeof (V));
        // Relies on strict IEEE arithmetic: under fast-math the compiler may fold this product to
        // zero, and the check would pass everything.
        return v * T (0);
    };

    V a0 {}, a1 {}, a2 {}, a3 {};
    int i = 0;

    // For 23 floats this loop takes 16, the next one 4 and the scalar one the last 3, so nothing
    // past numSamples is read.
    for (; i + 4 * width <= numSamples; i += 4 * width)
    {
        a0 += load (i);
        a1 += load (i + width);
        a2 += load (i + 2 * width);
        a3 += load (i + 3 * width);
    }

    for (; i + width <= numSamples; i += width)
        a0 += load (i);

    const V sum = (a0 + a1) + (a2 + a3);
    T total = T (0);

    for (int lane = 0; lane < width; ++lane)
        total += sum[lane];

    for (; i < numSamples; ++i)
        total += samples[i] * T (0);

    // A NaN survives every addition and equals nothing, so it gives false; -0 passes, and so does
    // an empty channel.
    return total == T (0);
}

template <typename T>
bool baseline (const T* const* channels, int numChannels, int numSamples) noexcept
{
    bool finite = true;

    // The call stands left of &&, so every channel is scanned even after one has failed. No
    // channels at all count as finite.
    for (int channel = 0; channel < numChannels; ++channel)
        finite = channelFinite (channels[channel], numSamples) && finite;

    return finite;
}
} // namespace

bool allFiniteBaseline (const double* const* channels, int numChannels, int numSamples) noexcept
{
    return baseline (channels, numChannels, numSamples);
}

bool allFiniteBaseline (const float* const* channels, int numChannels, int numSamples) noexcept
{
    return baseline (channels, numChannels, numSamples);
}

bool allFinite (const double* const* channels, int numChannels, int numSamples) noexcept
{
    return cpuHasAvx2() ? allFiniteAvx2 (channels, numChannels, numSamples)
                        : allFiniteBaseline (channels, numChannels, numSamples);
}

bool allFinite (const float* const* channels, int numChannels, int numSamples) noexcept
{
    return cpuHasAvx2() ? allFiniteAvx2 (channels, numChannels, numSamples)
                        : allFiniteBaseline (channels, numChannels, numSamples);
}

bool cpuHasAvx2() noexcept
{
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
}
} // namespace Sorvik::FiniteCheck
