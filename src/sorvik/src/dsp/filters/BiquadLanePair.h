#pragma once

#include "BiquadDesign.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Sorvik
{
#if defined(__SSE2__)
/** One direct form I step of two sections, one per lane: y = b0 x + b1 x1 + b2 x2 − a1 y1 − a2 y2 in that order, as
    the scalar sections take it, then the histories move on. */
inline __m128d stepDirectFormOneLanes (__m128d b0, __m128d b1, __m128d b2, __m128d a1, __m128d a2, __m128d& x1,
                                       __m128d& x2, __m128d& y1, __m128d& y2, __m128d x) noexcept
{
    const auto y =
        _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1)), _mm_mul_pd (b2, x2)),
                                _mm_mul_pd (a1, y1)),
                    _mm_mul_pd (a2, y2));
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

/**
    The filter sections of two channels side by side, one per lane of an SSE2 pair of doubles, for owners whose
    sections are a BiquadDesign with direct form I state (design, x1, x2, y1, y2) run in double precision.

    Each lane does what the scalar section does for its channel, operation for operation:
    y = b0 x + b1 x1 + b2 x2 − a1 y1 − a2 y2, then y itself when the design's mix is within 1e-4 of 1, else
    mix y + (1 − mix) x. IEEE products and sums are exact per lane, so the two channels come out bit for bit as
    from two scalar sections, at about the cost of one.
*/
struct BiquadLanePair
{
    template <typename Section>
    BiquadLanePair (const Section& left, const Section& right) noexcept
        : b0 (_mm_set_pd (right.design.b0, left.design.b0))
        , b1 (_mm_set_pd (right.design.b1, left.design.b1))
        , b2 (_mm_set_pd (right.design.b2, left.design.b2))
        , a1 (_mm_set_pd (right.design.a1, left.design.a1))
        , a2 (_mm_set_pd (right.design.a2, left.design.a2))
        , mix (_mm_set_pd ((double) right.design.mix, (double) left.design.mix))
        , dryShare (_mm_set_pd (1.0 - (double) right.design.mix, 1.0 - (double) left.design.mix))
        , wetOnly (
              _mm_castsi128_pd (_mm_set_epi64x (isWetOnly (right.design) ? -1 : 0, isWetOnly (left.design) ? -1 : 0)))
        , x1 (_mm_set_pd (right.x1, left.x1))
        , x2 (_mm_set_pd (right.x2, left.x2))
        , y1 (_mm_set_pd (right.y1, left.y1))
        , y2 (_mm_set_pd (right.y2, left.y2))
    {
    }

    __m128d process (__m128d x) noexcept
    {
        const auto y = processWet (x);
        const auto mixed = _mm_add_pd (_mm_mul_pd (mix, y), _mm_mul_pd (dryShare, x));
        return _mm_or_pd (_mm_and_pd (wetOnly, y), _mm_andnot_pd (wetOnly, mixed));
    }

    /** `process` for pairs whose lanes are both wet only: without the blend, its three constants stay out of the
        owner's loop, which with two pairs in it would otherwise run out of registers and keep them on the stack. */
    __m128d processWet (__m128d x) noexcept
    {
        return stepDirectFormOneLanes (b0, b1, b2, a1, a2, x1, x2, y1, y2, x);
    }

    bool bothWetOnly() const noexcept
    {
        return _mm_movemask_pd (wetOnly) == 3;
    }

    /** `process`, or `processWet` where the owner has found both lanes wet only. */
    template <bool wet>
    __m128d run (__m128d x) noexcept
    {
        if constexpr (wet)
            return processWet (x);
        else
            return process (x);
    }

    /** Hands the state back to the two scalar sections. */
    template <typename Section>
    void storeInto (Section& left, Section& right) const noexcept
    {
        storeLane (x1, left.x1, right.x1);
        storeLane (x2, left.x2, right.x2);
        storeLane (y1, left.y1, right.y1);
        storeLane (y2, left.y2, right.y2);
    }

    static bool isWetOnly (const BiquadDesign& design) noexcept
    {
        const auto m = (double) design.mix;
        return m > 0.9999 && m < 1.0001;
    }

    static void storeLane (__m128d pair, double& left, double& right) noexcept
    {
        _mm_storel_pd (&left, pair);
        _mm_storeh_pd (&right, pair);
    }

    __m128d b0, b1, b2, a1, a2, mix, dryShare, wetOnly;
    __m128d x1, x2, y1, y2;
};
#endif
} // namespace Sorvik
