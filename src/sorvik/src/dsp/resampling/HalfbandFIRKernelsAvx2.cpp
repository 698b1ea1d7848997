// The half-band correlation for AVX2 with FMA, chosen at run time (HalfbandFIRFilter asks the CPU) and never called
// on a machine without them. Everything the standard library brings is included before the target switch, so only
// the kernels below are built for AVX2.

#include "HalfbandFIRKernels.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

#include "HalfbandFIRKernelBody.h"

namespace Sorvik::HalfbandFIRKernels
{
namespace
{
struct Avx2Float
{
    typedef float V __attribute__ ((vector_size (32)));
    static constexpr int width = 8;

    static inline V zero() noexcept
    {
        return V {};
    }
    static inline V broadcast (float c) noexcept
    {
        return (V) _mm256_set1_ps (c);
    }
    static inline V load (const float* p) noexcept
    {
        return (V) _mm256_loadu_ps (p);
    }
    static inline V madd (V c, V x, V acc) noexcept
    {
        return (V) _mm256_fmadd_ps ((__m256) c, (__m256) x, (__m256) acc);
    }
};

struct Avx2Double
{
    typedef double V __attribute__ ((vector_size (32)));
    static constexpr int width = 4;

    static inline V zero() noexcept
    {
        return V {};
    }
    static inline V broadcast (double c) noexcept
    {
        return (V) _mm256_set1_pd (c);
    }
    static inline V load (const double* p) noexcept
    {
        return (V) _mm256_loadu_pd (p);
    }
    static inline V madd (V c, V x, V acc) noexcept
    {
        return (V) _mm256_fmadd_pd ((__m256d) c, (__m256d) x, (__m256d) acc);
    }
};

/** Outputs j .. j + groups · w. At step u every group meets the same tap vector (loaded once) with its own
    broadcast sample, u samples into its window: the broadcasts are narrow, aligned loads that never cross a cache
    line, and the groups' sums run side by side from the first step to the last, enough of them to cover the
    latency of a multiply-add. */
template <int groups, typename T, typename Lanes>
inline __attribute__ ((always_inline)) void correlateGroups (const T* laid, int steps, const T* source, T* out,
                                                             int j) noexcept
{
    using V = typename Lanes::V;
    constexpr int w = Lanes::width;
    const T* s = source + j;
    V a[groups];

#pragma GCC unroll 8
    for (int g = 0; g < groups; ++g)
        a[g] = Lanes::zero();

#pragma GCC unroll 2
    for (int u = 0; u < steps; ++u)
    {
        const V taps = Lanes::load (laid + u * w);

#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g)
            a[g] = Lanes::madd (Lanes::broadcast (s[g * w + u]), taps, a[g]);
    }

#pragma GCC unroll 8
    for (int g = 0; g < groups; ++g)
        std::memcpy (out + j + g * w, &a[g], sizeof (V));
}

template <typename T, typename Lanes>
inline __attribute__ ((always_inline)) void correlateLaid (const T* taps, const T* laid, int numTaps,
                                                           const T* source, T* out, int count) noexcept
{
    constexpr int w = Lanes::width;
    const int steps = laidTapsLength (numTaps, static_cast<int> (sizeof (T))) / w;
    int j = 0;

    for (; j + 8 * w <= count; j += 8 * w)
        correlateGroups<8, T, Lanes> (laid, steps, source, out, j);

    // Fewer sums side by side wait on each other's latency here; the tap-by-tap loop, bound by its loads instead,
    // is the quicker for them, and it gives the same bits.
    if (j < count)
        correlateWith<T, Lanes> (taps, numTaps, source + j, out + j, count - j);
}
} // namespace

void correlateAvx2 (const float* taps, const float* laidTaps, int numTaps, const float* source, float* out,
                    int count) noexcept
{
    correlateLaid<float, Avx2Float> (taps, laidTaps, numTaps, source, out, count);
}

void correlateAvx2 (const double* taps, const double* laidTaps, int numTaps, const double* source, double* out,
                    int count) noexcept
{
    correlateLaid<double, Avx2Double> (taps, laidTaps, numTaps, source, out, count);
}
} // namespace Sorvik::HalfbandFIRKernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
