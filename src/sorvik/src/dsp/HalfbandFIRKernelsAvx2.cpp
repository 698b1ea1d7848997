// The half-band correlation for AVX2 with FMA, chosen at run time (HalfbandFIRFilter asks the CPU) and never called
// on a machine without them. Everything the standard library brings is included before the target switch, so only
// the kernels below are built for AVX2.

#include "dsp/HalfbandFIRKernels.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

#include "dsp/HalfbandFIRKernelBody.h"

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
} // namespace

void correlateAvx2 (const float* taps, int numTaps, const float* source, float* out, int count) noexcept
{
    correlateWith<float, Avx2Float> (taps, numTaps, source, out, count);
}

void correlateAvx2 (const double* taps, int numTaps, const double* source, double* out, int count) noexcept
{
    correlateWith<double, Avx2Double> (taps, numTaps, source, out, count);
}
} // namespace Sorvik::HalfbandFIRKernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
