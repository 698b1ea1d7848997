#pragma once

// The tap-by-tap correlation loop of HalfbandFIRKernels, included by the baseline and the AVX2 unit, each with its
// own lane type. Internal linkage, so neither unit's instantiation can stand in for the other's.

#include <cstring>

namespace Sorvik::HalfbandFIRKernels
{
namespace
{
/** Outputs j .. j + groups · w of the correlation, `groups` vectors of them sharing each tap load. Each output sums
    its taps in order, whatever group it falls in. */
template <int groups, typename T, typename Lanes>
inline __attribute__ ((always_inline)) void correlateGroup (const T* taps, int numTaps, const T* source, T* out,
                                                            int j) noexcept
{
    using V = typename Lanes::V;
    constexpr int w = Lanes::width;
    const T* s = source + j;
    V a[groups];

#pragma GCC unroll 8
    for (int g = 0; g < groups; ++g)
        a[g] = Lanes::zero();

    for (int q = 0; q < numTaps; ++q)
    {
        const V c = Lanes::broadcast (taps[q]);

#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g)
            a[g] = Lanes::madd (c, Lanes::load (s + q + g * w), a[g]);
    }

#pragma GCC unroll 8
    for (int g = 0; g < groups; ++g)
        std::memcpy (out + j + g * w, &a[g], sizeof (V));
}

template <typename T, typename Lanes>
inline __attribute__ ((always_inline)) void correlateWith (const T* taps, int numTaps, const T* source, T* out,
                                                           int count) noexcept
{
    using V = typename Lanes::V;
    constexpr int w = Lanes::width;
    int j = 0;

    // Eight vectors of outputs share each tap load, then four: the loop is bound by loads, not by arithmetic.
    for (; j + 8 * w <= count; j += 8 * w)
        correlateGroup<8, T, Lanes> (taps, numTaps, source, out, j);

    for (; j + 4 * w <= count; j += 4 * w)
        correlateGroup<4, T, Lanes> (taps, numTaps, source, out, j);

    for (; j < count; j += w)
    {
        const T* s = source + j;
        V a = Lanes::zero();

        for (int q = 0; q < numTaps; ++q)
            a = Lanes::madd (Lanes::broadcast (taps[q]), Lanes::load (s + q), a);

        const int kept = count - j < w ? count - j : w;
        std::memcpy (out + j, &a, static_cast<std::size_t> (kept) * sizeof (T));
    }
}
} // namespace
} // namespace Sorvik::HalfbandFIRKernels
