#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace Sorvik
{
/**
    e^x and e^x - 1 of the two doubles in an SSE2 register, for inner loops that would otherwise leave the register
    to call the C library once per lane. Results stay within 2 ulp of the C library's over the whole double range
    (the test sweeps it); NaN gives NaN, -0 gives -0 from `expm1`, overflow gives +inf and underflow the subnormal
    or 0 the C library gives.

    The method: x = (64 k + j) ln 2 / 64 + r with |r| < ln 2 / 64, e^r - 1 by its series to r^8, and 2^(j/64)
    from a table as a double and the rest, so that near x = 0 the result is the series itself and e^x - 1 loses
    nothing to cancellation. No branch, no division; safe on the audio thread.
*/
class PackedExp
{
public:
    static __m128d exp (__m128d x) noexcept;
    static __m128d expm1 (__m128d x) noexcept;
    /** e^x - 1 by its series to x^8 alone: within 1 ulp for |x| <= 0.05, a third of `expm1`'s latency. */
    static __m128d expm1NearZero (__m128d x) noexcept;

    /** 2^(j/64) for j = 0..63: the nearest double, then the rest. */
    alignas (16) static const double powersOfTwo[64][2];

private:
    /** x = (64 k + j) ln 2 / 64 + r: `series` is e^r - 1, `high` + `low` is 2^(j/64), k in the two low dwords. x
        must lie within ±2^31 ln 2 / 64 or be NaN. */
    struct Reduced
    {
        __m128d series, high, low;
        __m128i k;
    };

    static Reduced reduce (__m128d x) noexcept;
    /** 2^k of the two low dwords (biased exponent k + 1023 in 1..2047). */
    static __m128d powerOfTwo (__m128i k) noexcept;
    /** Lanes of `whenSet` where `mask` is set, else `otherwise`. */
    static __m128d select (__m128d mask, __m128d whenSet, __m128d otherwise) noexcept;
};

//==============================================================================
inline __m128d PackedExp::select (__m128d mask, __m128d whenSet, __m128d otherwise) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, whenSet), _mm_andnot_pd (mask, otherwise));
}

inline __m128d PackedExp::powerOfTwo (__m128i k) noexcept
{
    const auto biased = _mm_add_epi32 (k, _mm_set1_epi32 (1023));
    return _mm_castsi128_pd (_mm_slli_epi64 (_mm_unpacklo_epi32 (biased, _mm_setzero_si128()), 52));
}

inline PackedExp::Reduced PackedExp::reduce (__m128d x) noexcept
{
    // n = x · 64 / ln 2 cut towards 0, so that r has the sign of x and e^x - 1 is the sum of two terms of one sign
    // (rounding to the nearest n would leave a cancellation of one bit). Each argument used fits 32 bits.
    const auto nLanes = _mm_cvttpd_epi32 (_mm_mul_pd (x, _mm_set1_pd (0x1.71547652b82fep+6)));
    const auto n = _mm_cvtepi32_pd (nLanes);
    // ln 2 / 64 in two parts; n times the first (33 bits) is exact for every n used, and so is x less it.
    const auto r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (n, _mm_set1_pd (0x1.62e42fee00000p-7))),
                               _mm_mul_pd (n, _mm_set1_pd (0x1.a39ef35793c76p-39)));

    const auto series = expm1NearZero (r);

    // j = n mod 64 indexes the table whatever n is.
    const auto j0 = _mm_cvtsi128_si32 (nLanes) & 63;
    const auto j1 = _mm_cvtsi128_si32 (_mm_srli_si128 (nLanes, 4)) & 63;
    const auto entry0 = _mm_load_pd (powersOfTwo[j0]);
    const auto entry1 = _mm_load_pd (powersOfTwo[j1]);

    return { series, _mm_unpacklo_pd (entry0, entry1), _mm_unpackhi_pd (entry0, entry1), _mm_srai_epi32 (nLanes, 6) };
}

inline __m128d PackedExp::expm1NearZero (__m128d x) noexcept
{
    // x + x^2 (1/2 + x/3! + ... + x^6/8!): for |x| < ln 2 / 64, where `reduce` uses it, the next term is below 10^-18
    // of x; at 0.03 below 10^-16.
    const auto x2 = _mm_mul_pd (x, x);
    const auto term = [&x] (double c, double cNext)
    { return _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (x, _mm_set1_pd (cNext))); };
    const auto upper = _mm_add_pd (term (1.0 / 720.0, 1.0 / 5040.0), _mm_mul_pd (x2, _mm_set1_pd (1.0 / 40320.0)));
    const auto lower = _mm_add_pd (term (1.0 / 2.0, 1.0 / 6.0), _mm_mul_pd (x2, term (1.0 / 24.0, 1.0 / 120.0)));
    const auto tail = _mm_add_pd (lower, _mm_mul_pd (_mm_mul_pd (x2, x2), upper));
    return _mm_add_pd (x, _mm_mul_pd (x2, tail));
}

inline __m128d PackedExp::exp (__m128d x) noexcept
{
    // Beyond these e^x is 0 or +inf; the second operand of min and max is the one kept when x is NaN.
    const auto clamped = _mm_max_pd (_mm_set1_pd (-746.0), _mm_min_pd (_mm_set1_pd (710.0), x));
    const auto reduced = reduce (clamped);
    const auto mantissa =
        _mm_add_pd (reduced.high, _mm_add_pd (reduced.low, _mm_mul_pd (reduced.high, reduced.series)));
    // 2^k in two factors, so that neither leaves the normal range when the result does (subnormals, +inf).
    const auto half = _mm_srai_epi32 (reduced.k, 1);
    return _mm_mul_pd (_mm_mul_pd (mantissa, powerOfTwo (half)), powerOfTwo (_mm_sub_epi32 (reduced.k, half)));
}

inline __m128d PackedExp::expm1 (__m128d x) noexcept
{
    // Below -50 e^x - 1 is -1 to double precision; above 40 it is e^x.
    const auto clamped = _mm_max_pd (_mm_set1_pd (-50.0), _mm_min_pd (_mm_set1_pd (710.0), x));
    const auto reduced = reduce (clamped);
    const auto rest = _mm_add_pd (reduced.low, _mm_mul_pd (reduced.high, reduced.series));

    // (2^k hi - 1) is exact wherever the result is near 0, so the only rounding there is the last addition.
    const auto scale = powerOfTwo (reduced.k);
    const auto nearZero =
        _mm_add_pd (_mm_sub_pd (_mm_mul_pd (scale, reduced.high), _mm_set1_pd (1.0)), _mm_mul_pd (scale, rest));

    const auto half = _mm_srai_epi32 (reduced.k, 1);
    const auto large = _mm_mul_pd (_mm_mul_pd (_mm_add_pd (reduced.high, rest), powerOfTwo (half)),
                                   powerOfTwo (_mm_sub_epi32 (reduced.k, half)));

    const auto result = select (_mm_cmpgt_pd (x, _mm_set1_pd (40.0)), large, nearZero);
    // ±0 as given (the sum above would make -0 into +0).
    return select (_mm_cmpeq_pd (x, _mm_setzero_pd()), x, result);
}
} // namespace Sorvik
#endif
