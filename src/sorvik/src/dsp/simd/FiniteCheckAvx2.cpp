// The finite check on AVX2 vectors with fused multiply-adds, chosen at run time (FiniteCheck::allFinite asks the CPU)
// and never called on a machine without them. Everything the standard library brings is included before the target
// switch, so only the check below is built for AVX2.

#include "FiniteCheck.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace Sorvik::FiniteCheck
{
namespace
{
struct Doubles
{
    using Sample = double;
    using V = __m256d;
    static constexpr int width = 4;

    static inline V zero() noexcept
    {
        return _mm256_setzero_pd();
    }
    // acc + x·0 in one instruction: the product is exact (±0, or NaN for an infinity or a NaN), so fusing it rounds
    // nothing.
    static inline V addTimesZero (const double* p, V acc) noexcept
    {
        return _mm256_fmadd_pd (_mm256_loadu_pd (p), _mm256_setzero_pd(), acc);
    }
    static inline V add (V a, V b) noexcept
    {
        return _mm256_add_pd (a, b);
    }
    /** Whether every lane is zero (of either sign); a NaN lane is not. */
    static inline bool allZero (V v) noexcept
    {
        return _mm256_movemask_pd (_mm256_cmp_pd (v, _mm256_setzero_pd(), _CMP_NEQ_UQ)) == 0;
    }
};

struct Floats
{
    using Sample = float;
    using V = __m256;
    static constexpr int width = 8;

    static inline V zero() noexcept
    {
        return _mm256_setzero_ps();
    }
    static inline V addTimesZero (const float* p, V acc) noexcept
    {
        return _mm256_fmadd_ps (_mm256_loadu_ps (p), _mm256_setzero_ps(), acc);
    }
    static inline V add (V a, V b) noexcept
    {
        return _mm256_add_ps (a, b);
    }
    static inline bool allZero (V v) noexcept
    {
        return _mm256_movemask_ps (_mm256_cmp_ps (v, _mm256_setzero_ps(), _CMP_NEQ_UQ)) == 0;
    }
};

/** Every channel into the same four accumulators: the loads bound the check, not one chain of additions. */
template <typename Lanes, typename T>
bool check (const T* const* channels, int numChannels, int numSamples) noexcept
{
    constexpr int width = Lanes::width;
    auto a0 = Lanes::zero(), a1 = Lanes::zero(), a2 = Lanes::zero(), a3 = Lanes::zero();
    T tail = T (0);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const T* const samples = channels[channel];
        int i = 0;

        for (; i + 4 * width <= numSamples; i += 4 * width)
        {
            a0 = Lanes::addTimesZero (samples + i, a0);
            a1 = Lanes::addTimesZero (samples + i + width, a1);
            a2 = Lanes::addTimesZero (samples + i + 2 * width, a2);
            a3 = Lanes::addTimesZero (samples + i + 3 * width, a3);
        }

        for (; i + width <= numSamples; i += width)
            a0 = Lanes::addTimesZero (samples + i, a0);

        for (; i < numSamples; ++i)
            tail += samples[i] * T (0);
    }

    const bool finite = Lanes::allZero (Lanes::add (Lanes::add (a0, a1), Lanes::add (a2, a3))) && tail == T (0);

    // The callers are baseline SSE2 code, which runs several times slower while the upper halves are dirty.
    _mm256_zeroupper();
    return finite;
}
} // namespace

bool allFiniteAvx2 (const double* const* channels, int numChannels, int numSamples) noexcept
{
    return check<Doubles> (channels, numChannels, numSamples);
}

bool allFiniteAvx2 (const float* const* channels, int numChannels, int numSamples) noexcept
{
    return check<Floats> (channels, numChannels, numSamples);
}
} // namespace Sorvik::FiniteCheck

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
