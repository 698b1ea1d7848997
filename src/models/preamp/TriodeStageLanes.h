#pragma once

// Triode stages solved in the lanes of a vector: every lane performs the scalar solve of `TriodeStage` (begin,
// Newton steps, finish), operation for operation and with the same rounding, so a lane's results equal the plain
// `TriodeStage::process` bit for bit. Included by the baseline build and, for the 256-bit lanes, by a file built
// for AVX2; everything here has internal linkage so the two builds never stand in for each other.
//
// The requirement for the vector types: lane-wise IEEE add/sub/mul/div/sqrt (exact per lane) and no fused
// multiply-add, which the baseline never has and the AVX2 file does not enable.

#include "TubeAndTapePreampModel.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace Sorvik
{
namespace
{
/** Two lanes in one SSE2 register. */
struct TwoLanes
{
    static constexpr int width = 2;
    __m128d v;

    static TwoLanes broadcast (double x) noexcept
    {
        return { _mm_set1_pd (x) };
    }
    static TwoLanes load (const double* p) noexcept
    {
        return { _mm_loadu_pd (p) };
    }
    /** Lane l holds `valueOf (l)`, put together in registers: lanes stored one by one and loaded as a vector would
        wait for the stores to drain. */
    template <typename ValueOf>
    static TwoLanes fromEach (ValueOf valueOf) noexcept
    {
        return { _mm_set_pd (valueOf (1), valueOf (0)) };
    }
    /** The channels' samples (channel c in lane c) in the lanes of their first stages (lane 2c). */
    static TwoLanes spreadChannels (__m128d channels) noexcept
    {
        return { channels };
    }
    void store (double* p) const noexcept
    {
        _mm_storeu_pd (p, v);
    }

    friend TwoLanes operator+ (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_add_pd (a.v, b.v) };
    }
    friend TwoLanes operator- (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_sub_pd (a.v, b.v) };
    }
    friend TwoLanes operator* (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_mul_pd (a.v, b.v) };
    }
    friend TwoLanes operator/ (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_div_pd (a.v, b.v) };
    }
    friend TwoLanes operator& (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_and_pd (a.v, b.v) };
    }
    friend TwoLanes operator| (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_or_pd (a.v, b.v) };
    }
    friend TwoLanes operator^ (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_xor_pd (a.v, b.v) };
    }
    /** `x` where `mask` is clear, 0 where it is set. */
    friend TwoLanes clearWhere (TwoLanes mask, TwoLanes x) noexcept
    {
        return { _mm_andnot_pd (mask.v, x.v) };
    }
    friend TwoLanes squareRoot (TwoLanes a) noexcept
    {
        return { _mm_sqrt_pd (a.v) };
    }
    /** As `_mm_max_pd`: `b` where either is NaN. */
    friend TwoLanes maximum (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_max_pd (a.v, b.v) };
    }
    friend TwoLanes lessThan (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_cmplt_pd (a.v, b.v) };
    }
    friend TwoLanes lessOrEqual (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_cmple_pd (a.v, b.v) };
    }
    friend TwoLanes greaterThan (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_cmpgt_pd (a.v, b.v) };
    }
    friend TwoLanes equal (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_cmpeq_pd (a.v, b.v) };
    }
    friend bool anyLane (TwoLanes mask) noexcept
    {
        return _mm_movemask_pd (mask.v) != 0;
    }
    /** Lanes 0 of `a` and of `b` (for two lanes: a0, b0). */
    friend TwoLanes evenOfEach (TwoLanes a, TwoLanes b) noexcept
    {
        return { _mm_unpacklo_pd (a.v, b.v) };
    }
};

/**
    Four lanes in two SSE2 registers: two independent chains of the same operations, which the core overlaps, for
    machines without 256-bit vectors.
*/
struct FourLanesInPairs
{
    static constexpr int width = 4;
    TwoLanes lo, hi;

    static FourLanesInPairs broadcast (double x) noexcept
    {
        return { TwoLanes::broadcast (x), TwoLanes::broadcast (x) };
    }
    static FourLanesInPairs load (const double* p) noexcept
    {
        return { TwoLanes::load (p), TwoLanes::load (p + 2) };
    }
    template <typename ValueOf>
    static FourLanesInPairs fromEach (ValueOf valueOf) noexcept
    {
        return { TwoLanes::fromEach (valueOf), TwoLanes::fromEach ([&] (int lane) { return valueOf (lane + 2); }) };
    }
    static FourLanesInPairs spreadChannels (__m128d channels) noexcept
    {
        return { { channels }, { _mm_unpackhi_pd (channels, channels) } };
    }
    void store (double* p) const noexcept
    {
        lo.store (p);
        hi.store (p + 2);
    }

#define SORVIK_TRIODE_LANES_PAIRWISE(op)                                                                               \
    friend FourLanesInPairs op (FourLanesInPairs a, FourLanesInPairs b) noexcept                                       \
    {                                                                                                                  \
        return { op (a.lo, b.lo), op (a.hi, b.hi) };                                                                   \
    }
    SORVIK_TRIODE_LANES_PAIRWISE (operator+)
    SORVIK_TRIODE_LANES_PAIRWISE (operator-)
    SORVIK_TRIODE_LANES_PAIRWISE (operator*)
    SORVIK_TRIODE_LANES_PAIRWISE (operator/)
    SORVIK_TRIODE_LANES_PAIRWISE (operator&)
    SORVIK_TRIODE_LANES_PAIRWISE (operator|)
    SORVIK_TRIODE_LANES_PAIRWISE (operator^)
    SORVIK_TRIODE_LANES_PAIRWISE (clearWhere)
    SORVIK_TRIODE_LANES_PAIRWISE (maximum)
    SORVIK_TRIODE_LANES_PAIRWISE (lessThan)
    SORVIK_TRIODE_LANES_PAIRWISE (lessOrEqual)
    SORVIK_TRIODE_LANES_PAIRWISE (greaterThan)
    SORVIK_TRIODE_LANES_PAIRWISE (equal)
    SORVIK_TRIODE_LANES_PAIRWISE (evenOfEach)
#undef SORVIK_TRIODE_LANES_PAIRWISE

    friend FourLanesInPairs squareRoot (FourLanesInPairs a) noexcept
    {
        return { squareRoot (a.lo), squareRoot (a.hi) };
    }
    friend bool anyLane (FourLanesInPairs mask) noexcept
    {
        return anyLane (mask.lo | mask.hi);
    }
};

#if defined(SORVIK_TRIODE_LANES_AVX2)
/** Four lanes in one 256-bit register. */
struct FourLanes
{
    static constexpr int width = 4;
    __m256d v;

    static FourLanes broadcast (double x) noexcept
    {
        return { _mm256_set1_pd (x) };
    }
    static FourLanes load (const double* p) noexcept
    {
        return { _mm256_loadu_pd (p) };
    }
    template <typename ValueOf>
    static FourLanes fromEach (ValueOf valueOf) noexcept
    {
        return { _mm256_set_pd (valueOf (3), valueOf (2), valueOf (1), valueOf (0)) };
    }
    static FourLanes spreadChannels (__m128d channels) noexcept
    {
        return { _mm256_insertf128_pd (_mm256_castpd128_pd256 (channels), _mm_unpackhi_pd (channels, channels), 1) };
    }
    void store (double* p) const noexcept
    {
        _mm256_storeu_pd (p, v);
    }
};

// Free functions rather than friends: GCC applies the file's target switch to namespace-scope functions but not
// to friends defined inside a class.
inline FourLanes operator+ (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_add_pd (a.v, b.v) };
}
inline FourLanes operator- (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_sub_pd (a.v, b.v) };
}
inline FourLanes operator* (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_mul_pd (a.v, b.v) };
}
inline FourLanes operator/ (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_div_pd (a.v, b.v) };
}
inline FourLanes operator& (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_and_pd (a.v, b.v) };
}
inline FourLanes operator| (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_or_pd (a.v, b.v) };
}
inline FourLanes operator^ (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_xor_pd (a.v, b.v) };
}
inline FourLanes clearWhere (FourLanes mask, FourLanes x) noexcept
{
    return { _mm256_andnot_pd (mask.v, x.v) };
}
inline FourLanes squareRoot (FourLanes a) noexcept
{
    return { _mm256_sqrt_pd (a.v) };
}
inline FourLanes maximum (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_max_pd (a.v, b.v) };
}
// The ordered, signalling-free predicates of SSE2's cmplt/cmple/cmpgt/cmpeq: false where a NaN takes part.
inline FourLanes lessThan (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_cmp_pd (a.v, b.v, _CMP_LT_OS) };
}
inline FourLanes lessOrEqual (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_cmp_pd (a.v, b.v, _CMP_LE_OS) };
}
inline FourLanes greaterThan (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_cmp_pd (a.v, b.v, _CMP_GT_OS) };
}
inline FourLanes equal (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_cmp_pd (a.v, b.v, _CMP_EQ_OQ) };
}
inline bool anyLane (FourLanes mask) noexcept
{
    return _mm256_movemask_pd (mask.v) != 0;
}
/** Lanes 0 and 2 of `a`, each followed by the same lane of `b`: a0, b0, a2, b2. */
inline FourLanes evenOfEach (FourLanes a, FourLanes b) noexcept
{
    return { _mm256_unpacklo_pd (a.v, b.v) };
}
#endif

#if defined(SORVIK_TRIODE_LANES_FMA)
/** a · b + c, rounded once. */
inline FourLanes multiplyAdd (FourLanes a, FourLanes b, FourLanes c) noexcept
{
    return { _mm256_fmadd_pd (a.v, b.v, c.v) };
}
/** a · b − c, rounded once. */
inline FourLanes multiplySubtract (FourLanes a, FourLanes b, FourLanes c) noexcept
{
    return { _mm256_fmsub_pd (a.v, b.v, c.v) };
}
/** c − a · b, rounded once. */
inline FourLanes subtractProduct (FourLanes a, FourLanes b, FourLanes c) noexcept
{
    return { _mm256_fnmadd_pd (a.v, b.v, c.v) };
}
inline bool everyLane (FourLanes mask) noexcept
{
    return _mm256_movemask_pd (mask.v) == 0xf;
}
/** One blend instead of three logic operations; the masks are whole lanes, so the result is the same. */
inline FourLanes select (FourLanes mask, FourLanes whenSet, FourLanes otherwise) noexcept
{
    return { _mm256_blendv_pd (otherwise.v, whenSet.v, mask.v) };
}
#endif

template <typename V>
V select (V mask, V whenSet, V otherwise) noexcept
{
    return (mask & whenSet) | clearWhere (mask, otherwise);
}

template <typename V>
V negate (V a) noexcept
{
    return V::broadcast (-0.0) ^ a;
}

/**
    The constants and state of `V::width` stages, one per lane, taken from the stages at the start of a run and
    handed back at its end. Sums that the scalar step forms from constants alone (`-gRg`, `gRk + gCk`, ...) are
    formed once here: the same operations on the same operands, so the same bits.
*/
template <typename V>
struct TriodeLanes
{
    static constexpr int width = V::width;

    explicit TriodeLanes (TriodeStage* const* stagesToRun) noexcept
    {
        std::copy (stagesToRun, stagesToRun + width, stages);
        coefficient = gather ([] (const TriodeStage& s) { return s.tube.gridCurrent.coefficient; });
        twoCoefficient = gather ([] (const TriodeStage& s) { return 2.0 * s.tube.gridCurrent.coefficient; });
        kneeVoltage = gather ([] (const TriodeStage& s) { return s.tube.gridCurrent.kneeVoltage; });
        slopeAboveKnee = gather ([] (const TriodeStage& s) { return s.tube.gridCurrent.slopeAboveKnee; });
        currentAtKnee = gather ([] (const TriodeStage& s) { return s.tube.gridCurrent.currentAtKnee; });
        mu = gather ([] (const TriodeStage& s) { return s.tube.plateCurrent.mu; });
        perveancePerGridVolt = gather ([] (const TriodeStage& s) { return s.tube.plateCurrent.perveancePerGridVolt; });
        plateKneeVoltage = gather ([] (const TriodeStage& s) { return s.tube.plateCurrent.plateKneeVoltage; });
        perveance = gather ([] (const TriodeStage& s) { return s.tube.plateCurrent.perveance; });
        offsetVoltage = gather ([] (const TriodeStage& s) { return s.tube.plateCurrent.offsetVoltage; });

        gRg = gather ([] (const TriodeStage& s) { return s.gRg; });
        gRp = gather ([] (const TriodeStage& s) { return s.gRp; });
        gRk = gather ([] (const TriodeStage& s) { return s.gRk; });
        gRl = gather ([] (const TriodeStage& s) { return s.gRl; });
        gCk = gather ([] (const TriodeStage& s) { return s.gCk; });
        gCc = gather ([] (const TriodeStage& s) { return s.gCc; });
        gCgp = gather ([] (const TriodeStage& s) { return s.gCgp; });
        supply = gather ([] (const TriodeStage& s) { return s.circuit.supply; });
        toOutput = gather ([] (const TriodeStage& s) { return s.outputElimination; });
        minusGRg = gather ([] (const TriodeStage& s) { return -s.gRg; });
        minusGRpMinusGCgp = gather ([] (const TriodeStage& s) { return -s.gRp - s.gCgp; });
        gRkPlusGCk = gather ([] (const TriodeStage& s) { return s.gRk + s.gCk; });
        j33 = gather ([] (const TriodeStage& s) { return -s.gCc - s.gRl; });
        toOutputTimesGCc = gather ([] (const TriodeStage& s) { return s.outputElimination * s.gCc; });

        rest[0] = gather ([] (const TriodeStage& s) { return s.circuit.restVg; });
        rest[1] = gather ([] (const TriodeStage& s) { return s.circuit.restVp; });
        rest[2] = gather ([] (const TriodeStage& s) { return s.circuit.restVk; });
        rest[3] = gather ([] (const TriodeStage& s) { return s.circuit.restVo; });

        for (int n = 0; n < 4; ++n)
        {
            last[n] = gather ([n] (const TriodeStage& s) { return s.last[n]; });
            previous[n] = gather ([n] (const TriodeStage& s) { return s.previous[n]; });
        }

        iCgp = gather ([] (const TriodeStage& s) { return s.iCgp; });
        iCk = gather ([] (const TriodeStage& s) { return s.iCk; });
        iCc = gather ([] (const TriodeStage& s) { return s.iCc; });
        lastIterations = gather ([] (const TriodeStage& s) { return (double) s.lastIterations; });
        mostIterations = gather ([] (const TriodeStage& s) { return (double) s.mostIterations; });
        addedIterations = V::broadcast (0.0);
    }

    /** Hands the state back to the stages. */
    void finish() noexcept
    {
        double values[11][width];

        for (int n = 0; n < 4; ++n)
        {
            last[n].store (values[n]);
            previous[n].store (values[4 + n]);
        }

        iCgp.store (values[8]);
        iCk.store (values[9]);
        iCc.store (values[10]);
        double counts[3][width];
        lastIterations.store (counts[0]);
        mostIterations.store (counts[1]);
        addedIterations.store (counts[2]);

        for (int lane = 0; lane < width; ++lane)
        {
            auto& s = *stages[lane];

            for (int n = 0; n < 4; ++n)
            {
                s.last[n] = values[n][lane];
                s.previous[n] = values[4 + n][lane];
            }

            s.iCgp = values[8][lane];
            s.iCk = values[9][lane];
            s.iCc = values[10][lane];
            s.lastIterations = (int) counts[0][lane];
            s.mostIterations = (int) counts[1][lane];
            s.totalIterations += (std::uint64_t) counts[2][lane];
        }
    }

    /**
        One sample in every lane set in `active` (all bits set): the stage's begin, Newton steps to convergence or
        the cap, and finish. Returns the output node's voltage of each lane (of an inactive lane: its last one).
    */
    V solve (V u, V active) noexcept
    {
        const auto zero = V::broadcast (0.0), two = V::broadcast (2.0), one = V::broadcast (1.0);
        const auto oneAndHalf = V::broadcast (1.5);
        const auto [lg, lp, lk, lo] = last;

        auto vg = two * lg - previous[0];
        auto vp = two * lp - previous[1];
        auto vk = two * lk - previous[2];
        auto vo = two * lo - previous[3];
        auto running = active;
        auto iterations = zero;

        do
        {
            const auto vgk = vg - vk;
            const auto vpk = vp - vk;

            // Grid current: nothing below 0 V, quadratic up to the knee, linear above.
            const auto belowKnee = lessThan (vgk, kneeVoltage);
            const auto cutOff = lessOrEqual (vgk, zero);
            const auto gridCurrent = clearWhere (cutOff, select (belowKnee, coefficient * vgk * vgk,
                                                                 currentAtKnee + slopeAboveKnee * (vgk - kneeVoltage)));
            const auto gi = clearWhere (cutOff, select (belowKnee, twoCoefficient * vgk, slopeAboveKnee));

            // Plate current: nothing where the effective voltage is not positive.
            const auto x = mu * vgk + vpk + offsetVoltage;
            const auto plateOff = lessOrEqual (x, zero);
            const auto root = squareRoot (x);
            const auto power = x * root;
            const auto knee = vpk + plateKneeVoltage;
            const auto plateFactor = vpk / knee;
            const auto plateFactorSlope = plateKneeVoltage / (knee * knee);
            const auto gridFactor = perveancePerGridVolt * vgk + perveance;
            const auto plateCurrent = clearWhere (plateOff, plateFactor * gridFactor * power);
            const auto gm = clearWhere (
                plateOff, plateFactor * (perveancePerGridVolt * power + gridFactor * oneAndHalf * root * mu));
            const auto gp = clearWhere (plateOff, plateFactorSlope * gridFactor * power
                                                      + plateFactor * gridFactor * oneAndHalf * root);

            const auto newCgp = gCgp * ((vg - lg) - (vp - lp)) - iCgp;
            const auto newCk = gCk * (vk - lk) - iCk;
            const auto newCc = gCc * ((vp - lp) - (vo - lo)) - iCc;

            const auto f0 = (u - vg) * gRg - gridCurrent - newCgp;
            const auto f1 = (supply - vp) * gRp + newCgp - plateCurrent - newCc;
            const auto f2 = vk * gRk + newCk - plateCurrent - gridCurrent;
            const auto f3 = newCc - vo * gRl;

            const auto j00 = minusGRg - gi - gCgp;
            const auto j01 = gCgp, j02 = gi;
            const auto j10 = gCgp - gm;
            const auto j11 = minusGRpMinusGCgp - gp - gCc;
            const auto j12 = gm + gp;
            const auto j20 = negate (gm) - gi;
            const auto j21 = negate (gp);
            const auto j22 = gRkPlusGCk + gm + gp + gi;
            const auto j31 = gCc;

            // The output eliminated first, the rest by Cramer's rule, as the scalar step solves it.
            const auto b11 = j11 - toOutputTimesGCc;
            const auto g1 = f1 - toOutput * f3;
            const auto c0 = b11 * j22 - j12 * j21;
            const auto c1 = j10 * j22 - j12 * j20;
            const auto c2 = j10 * j21 - b11 * j20;
            const auto inverse = one / (j00 * c0 - j01 * c1 + j02 * c2);
            const auto d0 = g1 * j22 - j12 * f2;
            const auto d1 = g1 * j21 - b11 * f2;
            const auto d2 = j10 * f2 - g1 * j20;
            const auto x0 = (f0 * c0 - j01 * d0 + j02 * d1) * inverse;
            const auto x1 = (j00 * d0 - f0 * c1 + j02 * d2) * inverse;
            const auto x2 = (j00 * (b11 * f2 - g1 * j21) - j01 * d2 + f0 * c2) * inverse;
            const auto x3 = (f3 - j31 * x1) / j33;

            vg = select (running, vg - x0, vg);
            vp = select (running, vp - x1, vp);
            vk = select (running, vk - x2, vk);
            vo = select (running, vo - x3, vo);

            running = keepsRunning (running, iterations, x0, x1, x2, x3);
        } while (anyLane (running));

        return settle (vg, vp, vk, vo, iterations, active);
    }

    /**
        Counts the step in the running lanes and returns those that go on: the largest of the four steps, as
        std::max keeps it (a NaN step leaves the running maximum as it was), above the tolerance and the count
        below the cap.
    */
    static V keepsRunning (V running, V& iterations, V x0, V x1, V x2, V x3) noexcept
    {
        const auto zero = V::broadcast (0.0);
        const auto absolute = [] (V x) { return clearWhere (V::broadcast (-0.0), x); };
        auto largest = maximum (absolute (x0), zero);
        largest = maximum (absolute (x1), largest);
        largest = maximum (absolute (x2), largest);
        largest = maximum (absolute (x3), largest);

        iterations = iterations + (running & V::broadcast (1.0));
        return running & greaterThan (largest, V::broadcast (TriodeStage::tolerance))
               & lessThan (iterations, V::broadcast ((double) TriodeStage::maximumIterations));
    }

    /**
        Ends the sample of every lane set in `active` on the solved voltages: the history currents, the last two
        solutions and the statistics. Returns the output node's voltage of each lane (of an inactive lane: its last
        one).
    */
    V settle (V vg, V vp, V vk, V vo, V iterations, V active) noexcept
    {
        const auto zero = V::broadcast (0.0);
        const auto [lg, lp, lk, lo] = last;

        // A solution that left the finite numbers would stay there: that stage settles back to its rest state.
        const auto finite =
            equal (vg - vg, zero) & equal (vp - vp, zero) & equal (vk - vk, zero) & equal (vo - vo, zero);
        const auto keep = active & finite;
        const auto toRest = clearWhere (finite, active);

        const V solved[4] { vg, vp, vk, vo };
        const auto keptOrSettled = [&] (V whenKept, V whenSettled, V otherwise)
        { return select (keep, whenKept, select (toRest, whenSettled, otherwise)); };

        // The history currents of the final voltages.
        iCgp = keptOrSettled (gCgp * ((vg - lg) - (vp - lp)) - iCgp, zero, iCgp);
        iCk = keptOrSettled (gCk * (vk - lk) - iCk, zero, iCk);
        iCc = keptOrSettled (gCc * ((vp - lp) - (vo - lo)) - iCc, zero, iCc);

        for (int n = 0; n < 4; ++n)
        {
            previous[n] = keptOrSettled (last[n], rest[n], previous[n]);
            last[n] = keptOrSettled (solved[n], rest[n], last[n]);
        }

        lastIterations = select (active, iterations, lastIterations);
        addedIterations = addedIterations + (keep & iterations);
        mostIterations = select (keep, maximum (iterations, mostIterations), mostIterations);
        return last[3];
    }

    template <typename Field>
    V gather (Field field) const noexcept
    {
        return V::fromEach ([&] (int lane) { return field (*stages[lane]); });
    }

    TriodeStage* stages[width] {};
    V coefficient, twoCoefficient, kneeVoltage, slopeAboveKnee, currentAtKnee;
    V mu, perveancePerGridVolt, plateKneeVoltage, perveance, offsetVoltage;
    V gRg, gRp, gRk, gRl, gCk, gCc, gCgp, supply, toOutput;
    V minusGRg, minusGRpMinusGCgp, gRkPlusGCk, j33, toOutputTimesGCc;
    V rest[4];
    V last[4], previous[4];
    V iCgp, iCk, iCc;
    V lastIterations, mostIterations, addedIterations;
};

#if defined(SORVIK_TRIODE_LANES_FMA)
/**
    The same Newton iteration as `TriodeLanes` (the linear extrapolation as start, the analytic Jacobian, the same
    stopping rule and cap), with each step's linear solve rearranged so that its chain of dependent operations is
    about half as long. It rounds differently, so it equals the exact lanes only within the solver's own accuracy.

    The step solves J · x = f for the grid, plate and cathode (the output eliminated as before). J is the constant
    matrix A of the resistors and capacitors less three rank-one terms: the grid current's slope gi and the plate
    current's slopes gm and gp, each a current injected along a fixed vector of nodes (d, a) and driven by a fixed
    difference of node voltages (b: grid to cathode, c: plate to cathode). A is block-diagonal and its inverse is
    formed once per run, and the residual's linear part through A⁻¹ is the node voltages plus offsets fixed per
    sample. gi is folded in by Sherman-Morrison with the scale σ = 1 − gi κ ≥ 1; gm, gp and the plate current by a
    second Sherman-Morrison step, in which all three are the square root of the plate's effective voltage times
    terms known before the root is. So a step ends in one multiply-add after the root, one division and one
    multiply-add per node. The plate's knee is not divided by (numerator and denominator are scaled by its square
    instead), nor is the output row: the output always lies on its linear relation with the plate, fixed per sample.
    A step in which no lane draws grid current (every step below heavy drive) drops the grid terms and the division
    by σ, and then its chain runs from the root through one multiply-add, the division and one multiply-add.
*/
template <typename V>
struct ReformulatedTriodeLanes : TriodeLanes<V>
{
    explicit ReformulatedTriodeLanes (TriodeStage* const* stagesToRun) noexcept
        : TriodeLanes<V> (stagesToRun)
    {
        // Per stage: A⁻¹'s grid/plate block [[gg, gp], [gp, pp]] and cathode entry kk; δ = A⁻¹ d, pa = A⁻¹ a.
        struct Terms
        {
            double gg, gp, pp, kk;
            double delta[3], plate[3], kappa, betaA;
        };

        const auto termsOf = [] (const TriodeStage& st)
        {
            const auto a = -st.gRg - st.gCgp;
            const auto q = st.gCgp;
            const auto s = ((-st.gRp - st.gCgp) - st.gCc) - st.outputElimination * st.gCc;
            const auto determinant = a * s - q * q;
            Terms t { s / determinant, -q / determinant, a / determinant, 1.0 / (st.gRk + st.gCk), {}, {}, 0.0, 0.0 };
            t.delta[0] = t.gg;
            t.delta[1] = t.gp;
            t.delta[2] = t.kk;
            t.plate[0] = t.gp;
            t.plate[1] = t.pp;
            t.plate[2] = t.kk;
            t.kappa = t.delta[0] - t.delta[2];
            t.betaA = t.plate[0] - t.plate[2];
            return t;
        };

        // Each lane's terms once (they cost four divisions), then each field taken from them.
        Terms laneTerms[V::width];

        for (int lane = 0; lane < V::width; ++lane)
            laneTerms[lane] = termsOf (*this->stages[lane]);

        const auto perLane = [&] (auto field) { return V::fromEach (field); };
        const auto terms = [&] (auto field) { return perLane ([&] (int lane) { return field (laneTerms[lane]); }); };

        inverseGG = terms ([] (const Terms& t) { return t.gg; });
        inverseGP = terms ([] (const Terms& t) { return t.gp; });
        inversePP = terms ([] (const Terms& t) { return t.pp; });
        inverseKK = terms ([] (const Terms& t) { return t.kk; });
        kappa = terms ([] (const Terms& t) { return t.kappa; });
        betaA = terms ([] (const Terms& t) { return t.betaA; });
        deltaPlateCathode = terms ([] (const Terms& t) { return t.delta[1] - t.delta[2]; });

        // σ B⁻¹ a = pa + gi (δ βa − κ pa), since σ + gi κ = 1; likewise its plate-to-cathode difference.
        for (int n = 0; n < 3; ++n)
        {
            plateAlone[n] = terms ([n] (const Terms& t) { return t.plate[n]; });
            plateWithGrid[n] = terms ([n] (const Terms& t) { return t.delta[n] * t.betaA - t.kappa * t.plate[n]; });
        }

        plateAloneAlongPlate = terms ([] (const Terms& t) { return t.plate[1] - t.plate[2]; });
        plateWithGridAlongPlate = terms (
            [] (const Terms& t) { return (t.delta[1] - t.delta[2]) * t.betaA - t.kappa * (t.plate[1] - t.plate[2]); });

        supplyCurrent = this->gather ([] (const TriodeStage& st) { return st.circuit.supply * st.gRp; });
        onePlusToOutput = this->gather ([] (const TriodeStage& st) { return 1.0 + st.outputElimination; });
        minusToOutput = this->gather ([] (const TriodeStage& st) { return -st.outputElimination; });
        inverseJ33 = this->gather ([] (const TriodeStage& st) { return 1.0 / (-st.gCc - st.gRl); });
        muPlusOne = this->gather ([] (const TriodeStage& st) { return st.tube.plateCurrent.mu + 1.0; });

        // The lines in vgk and X that the plate's slopes and λ are grouped into (see solve).
        const auto withLaw = [&] (auto field)
        {
            return perLane ([&] (int lane)
                            { return field (laneTerms[lane], this->stages[lane]->tube.plateCurrent); });
        };
        using Law = TriodePlateCurrentLaw;
        gmPerGridVolt = withLaw ([] (const Terms&, const Law& p) { return 1.5 * p.mu * p.perveancePerGridVolt; });
        gmAtZero = withLaw ([] (const Terms&, const Law& p) { return 1.5 * p.mu * p.perveance; });
        gmAlongGridPerEffectiveVolt =
            withLaw ([] (const Terms& t, const Law& p) { return t.betaA * p.perveancePerGridVolt; });
        gmAlongGridPerGridVolt =
            withLaw ([] (const Terms& t, const Law& p) { return t.betaA * (1.5 * p.mu * p.perveancePerGridVolt); });
        gmAlongGridAtZero =
            withLaw ([] (const Terms& t, const Law& p) { return t.betaA * (1.5 * p.mu * p.perveance); });
        gridFactorAlongPlatePerVolt =
            withLaw ([] (const Terms& t, const Law& p) { return (t.plate[1] - t.plate[2]) * p.perveancePerGridVolt; });
        gridFactorAlongPlateAtZero =
            withLaw ([] (const Terms& t, const Law& p) { return (t.plate[1] - t.plate[2]) * p.perveance; });
        effectiveAlongPlate =
            withLaw ([] (const Terms& t, const Law& p) { return p.mu * t.betaA + (t.plate[1] - t.plate[2]); });
        effectiveDelta =
            withLaw ([] (const Terms& t, const Law& p) { return p.mu * t.kappa + (t.delta[1] - t.delta[2]); });
    }

    // Inlined into the run's loop, so that a sample's state reaches the next one without a call in between.
    [[gnu::always_inline]] V solve (V u, V active) noexcept
    {
        const auto zero = V::broadcast (0.0), two = V::broadcast (2.0), one = V::broadcast (1.0);
        const auto oneAndHalf = V::broadcast (1.5);
        const auto lg = this->last[0], lp = this->last[1], lk = this->last[2], lo = this->last[3];

        // The sample's constant part of the residual (the input and the capacitors' history) through A⁻¹.
        const auto gridPlateHistory = multiplySubtract (this->gCgp, lp - lg, this->iCgp);
        const auto outputHistory = multiplySubtract (this->gCc, lo - lp, this->iCc);
        const auto cathodeHistory = negate (multiplyAdd (this->gCk, lk, this->iCk));
        const auto gridConstant = multiplySubtract (u, this->gRg, gridPlateHistory);
        const auto plateConstant = subtractProduct (onePlusToOutput, outputHistory, supplyCurrent + gridPlateHistory);
        const auto gridOffset = multiplyAdd (inverseGG, gridConstant, inverseGP * plateConstant);
        const auto plateOffset = multiplyAdd (inverseGP, gridConstant, inversePP * plateConstant);
        const auto cathodeOffset = inverseKK * cathodeHistory;
        const auto gridCathodeOffset = gridOffset - cathodeOffset;
        const auto plateCathodeOffset = plateOffset - cathodeOffset;
        const auto gridSolution = negate (gridOffset), plateSolution = negate (plateOffset);
        const auto cathodeSolution = negate (cathodeOffset);
        const auto outputOffset = negate (outputHistory) * inverseJ33;

        // 2 · last is exact, so the fused form rounds as the exact lanes' start does.
        auto vg = multiplySubtract (two, lg, this->previous[0]);
        auto vp = multiplySubtract (two, lp, this->previous[1]);
        auto vk = multiplySubtract (two, lk, this->previous[2]);
        auto vo = multiplySubtract (two, lo, this->previous[3]);
        auto running = active;
        auto iterations = zero;

        // The tube's controlling voltages: from the start here, then straight from each step's solution (below).
        auto vgk = vg - vk;
        auto vpk = vp - vk;
        // μ vgk + vpk + offset from the node voltages in two levels rather than three.
        auto effective = multiplyAdd (this->mu, vg, vp) - multiplySubtract (muPlusOne, vk, this->offsetVoltage);
        const auto gridCathodeSolution = negate (gridCathodeOffset);
        const auto plateCathodeSolution = negate (plateCathodeOffset);
        const auto effectiveSolution =
            multiplyAdd (this->mu, gridCathodeSolution, plateCathodeSolution) + this->offsetVoltage;

        // One Newton step. Without grid current (`withGrid` false) it is the general step with gi, the grid current
        // and every term they scale dropped, and σ = 1: each remaining operation is the general step's own, so a lane
        // without grid current rounds alike on either road and no lane's result depends on which road its neighbours
        // took (nor on how the blocks are cut). Below heavy drive no lane draws grid current and the cheaper road is
        // the one taken.
        const auto step = [&](auto withGrid) __attribute__ ((always_inline))
        {
            const auto root = clearWhere (lessOrEqual (effective, zero), squareRoot (effective));

            // The plate current's slopes and the current itself, scaled by the knee's square, are the root times
            // lines and products in vgk, vpk and X; λ is grouped so that it is ready when the root is.
            const auto knee = vpk + this->plateKneeVoltage;
            const auto plateKnee = vpk * knee;
            const auto gridFactor = multiplyAdd (this->perveancePerGridVolt, vgk, this->perveance);
            const auto gmFactor =
                multiplyAdd (this->perveancePerGridVolt, effective, multiplyAdd (gmPerGridVolt, vgk, gmAtZero));
            const auto gpFactor = multiplyAdd (oneAndHalf * vpk, knee, this->plateKneeVoltage * effective);
            const auto gmScaled = plateKnee * gmFactor;
            const auto gpScaled = gridFactor * gpFactor;
            const auto gmAlongGrid = multiplyAdd (gmAlongGridPerEffectiveVolt, effective,
                                                  multiplyAdd (gmAlongGridPerGridVolt, vgk, gmAlongGridAtZero));
            const auto lambdaWithoutGrid =
                multiplyAdd (plateKnee, gmAlongGrid,
                             multiplyAdd (gridFactorAlongPlatePerVolt, vgk, gridFactorAlongPlateAtZero) * gpFactor);
            auto currentScaled = (plateKnee * gridFactor) * effective;
            auto kneeSquared = knee * knee;
            auto gridCathode = vgk + gridCathodeOffset;
            auto plateCathode = vpk + plateCathodeOffset;
            auto lambda = lambdaWithoutGrid;
            [[maybe_unused]] V gi, sigma, gridTerm;

            if constexpr (withGrid)
            {
                const auto belowKnee = lessThan (vgk, this->kneeVoltage);
                const auto cutOff = lessOrEqual (vgk, zero);
                const auto gridCurrent = clearWhere (
                    cutOff, select (belowKnee, this->coefficient * vgk * vgk,
                                    multiplyAdd (this->slopeAboveKnee, vgk - this->kneeVoltage, this->currentAtKnee)));
                gi = clearWhere (cutOff, select (belowKnee, this->twoCoefficient * vgk, this->slopeAboveKnee));

                // The grid current folded in (σ B⁻¹ of the plate current's vector and of the residual, as
                // differences where only those are needed).
                sigma = subtractProduct (gi, kappa, one);
                gridTerm = multiplySubtract (gi, gridCathode, gridCurrent);
                lambda = multiplyAdd (gi, gpScaled * plateWithGridAlongPlate, lambdaWithoutGrid);
                currentScaled = sigma * currentScaled;
                kneeSquared = sigma * kneeSquared;
                const auto solvedPlateCathode = multiplyAdd (sigma, plateCathode, deltaPlateCathode * gridTerm);
                gridCathode = subtractProduct (kappa, gridCurrent, gridCathode);
                plateCathode = solvedPlateCathode;
            }

            // The plate current folded in: the new voltages are the linear solution plus terms over one
            // denominator.
            const auto scaledDenominator = subtractProduct (root, lambda, kneeSquared);
            const auto weight =
                subtractProduct (gpScaled, plateCathode, subtractProduct (gmScaled, gridCathode, currentScaled));
            const auto plateTerm = root * weight;
            V inverse, gridTermScaled;

            if constexpr (withGrid)
            {
                // One division by σ times the denominator rather than two (the one by σ would hold up the other);
                // with σ = 1 the product is the denominator itself.
                inverse = one / (sigma * scaledDenominator);
                gridTermScaled = gridTerm * scaledDenominator;
            }
            else
            {
                inverse = one / scaledDenominator;
            }

            // A node's change: the root times its weight along the plate current's vector (with grid current: that
            // vector widened by gi, less δ times the grid term).
            const auto along = [&] (V plateAloneTerm, V plateWithGridTerm)
            {
                if constexpr (withGrid)
                    return multiplyAdd (gi, plateWithGridTerm, plateAloneTerm);
                else
                    return plateAloneTerm;
            };
            const auto change = [&] (V alongTerm, V delta)
            {
                if constexpr (withGrid)
                    return multiplySubtract (plateTerm, alongTerm, delta * gridTermScaled);
                else
                    return plateTerm * alongTerm;
            };

            // Each node in its own variable: an array of them would live in memory and every step would wait for
            // its stores.
            const auto advance = [&] (V& node, int n, V delta, V linearSolution)
            {
                const auto next =
                    multiplyAdd (change (along (plateAlone[n], plateWithGrid[n]), delta), inverse, linearSolution);
                const auto stepSize = node - next;
                node = select (running, next, node);
                return stepSize;
            };

            const auto stepG = advance (vg, 0, inverseGG, gridSolution);
            const auto stepP = advance (vp, 1, inverseGP, plateSolution);
            const auto stepK = advance (vk, 2, inverseKK, cathodeSolution);
            const auto onRelation = multiplyAdd (minusToOutput, vp, outputOffset);

            // The next step's controlling voltages one multiply-add after the division, as the node voltages are,
            // rather than two levels after those (in a lane that has stopped they run on unused).
            const auto gridCathodeChange = change (betaA, kappa);
            const auto plateCathodeChange =
                change (along (plateAloneAlongPlate, plateWithGridAlongPlate), deltaPlateCathode);
            vgk = multiplyAdd (gridCathodeChange, inverse, gridCathodeSolution);
            vpk = multiplyAdd (plateCathodeChange, inverse, plateCathodeSolution);
            effective = multiplyAdd (change (along (effectiveAlongPlate, plateWithGridAlongPlate), effectiveDelta),
                                     inverse, effectiveSolution);
            const auto stepO = vo - onRelation;
            vo = select (running, onRelation, vo);

            // As `keepsRunning`, with the cap counted once for all lanes: a lane that runs has taken every step
            // so far, so its count is the loop's.
            const auto absolute = [] (V x) { return clearWhere (V::broadcast (-0.0), x); };
            auto largest = maximum (absolute (stepG), zero);
            largest = maximum (absolute (stepP), largest);
            largest = maximum (absolute (stepK), largest);
            largest = maximum (absolute (stepO), largest);
            iterations = iterations + (running & one);
            running = running & greaterThan (largest, V::broadcast (TriodeStage::tolerance));
        };
        const auto stepOnEitherRoad = [&]() __attribute__ ((always_inline))
        {
            if (everyLane (lessOrEqual (vgk, zero)))
                step (std::false_type {});
            else
                step (std::true_type {});
        };

        // The first step always runs, and nearly every sample takes a second: each of the two has its own exit
        // test, so that the branch predictor sees where in the solve each test stands.
        stepOnEitherRoad();

        if (anyLane (running))
        {
            stepOnEitherRoad();

            for (int steps = 2; anyLane (running) && steps < TriodeStage::maximumIterations; ++steps)
                stepOnEitherRoad();
        }

        // Nearly always every lane takes part and stays finite: then the sample ends with the general ending's
        // arithmetic but without its selects. x - x is 0 exactly where x is finite, and a sum of those is 0
        // exactly where all four are.
        const auto finite = equal (((vg - vg) + (vp - vp)) + ((vk - vk) + (vo - vo)), zero);

        if (! everyLane (active & finite))
            return this->settle (vg, vp, vk, vo, iterations, active);

        this->iCgp = this->gCgp * ((vg - lg) - (vp - lp)) - this->iCgp;
        this->iCk = this->gCk * (vk - lk) - this->iCk;
        this->iCc = this->gCc * ((vp - lp) - (vo - lo)) - this->iCc;
        this->previous[0] = lg;
        this->previous[1] = lp;
        this->previous[2] = lk;
        this->previous[3] = lo;
        this->last[0] = vg;
        this->last[1] = vp;
        this->last[2] = vk;
        this->last[3] = vo;
        this->lastIterations = iterations;
        this->addedIterations = this->addedIterations + iterations;
        this->mostIterations = maximum (iterations, this->mostIterations);
        return vo;
    }

    V inverseGG, inverseGP, inversePP, inverseKK, kappa, betaA, deltaPlateCathode;
    V plateAlone[3], plateWithGrid[3], plateAloneAlongPlate, plateWithGridAlongPlate;
    V supplyCurrent, onePlusToOutput, minusToOutput, inverseJ33, muPlusOne;
    V gmPerGridVolt, gmAtZero, gmAlongGridPerEffectiveVolt, gmAlongGridPerGridVolt, gmAlongGridAtZero;
    V gridFactorAlongPlatePerVolt, gridFactorAlongPlateAtZero, effectiveAlongPlate, effectiveDelta;
};
#endif

/**
    Runs pairs of stages over a run of samples: lanes 2c and 2c + 1 are the first and second stage of channel c
    (`stages` in that order). The first stage runs one sample ahead of the second, so each step holds the
    independent solves of sample i in the first stage and sample i - 1 in the second; each stage still sees its
    samples in order. `drivenAt (i)` gives sample i of every channel's input (channel c in lane c), called once per
    sample in order, just before the solves that take it. `solvedAt (i, output)` takes sample i's solved output
    node voltages (the second stage of channel c in lane 2c + 1), once per sample in order.
*/
template <typename V, typename Lanes = TriodeLanes<V>, typename DrivenAt, typename SolvedAt>
void runStagePairsFrom (TriodeStage* const* stages, DrivenAt&& drivenAt, SolvedAt&& solvedAt, double interStageGain,
                        int numSamples) noexcept
{
    constexpr int width = V::width;
    Lanes lanes (stages);

    // Lane masks: all bits set where a lane takes part.
    constexpr auto allSet = std::bit_cast<double> (~std::uint64_t {});
    double firstMask[width], secondMask[width];

    for (int lane = 0; lane < width; ++lane)
    {
        firstMask[lane] = lane % 2 == 0 ? allSet : 0.0;
        secondMask[lane] = lane % 2 == 0 ? 0.0 : allSet;
    }

    const auto everyLane = V::broadcast (allSet);
    const auto gain = V::broadcast (interStageGain);

    // The first sample enters the first stages only, and the last leaves the second stages only. The inputs come in
    // registers: a vector loaded right after its lanes were stored one by one could not take them from the pending
    // stores and would wait for them to drain, at the head of every solve.
    auto driven = V::spreadChannels (drivenAt (0));
    auto output = lanes.solve (driven, V::load (firstMask));

    for (int i = 1; i < numSamples; ++i)
    {
        driven = V::spreadChannels (drivenAt (i));
        output = lanes.solve (evenOfEach (driven, output * gain), everyLane);
        solvedAt (i - 1, output);
    }

    output = lanes.solve (evenOfEach (driven, output * gain), V::load (secondMask));
    solvedAt (numSamples - 1, output);
    lanes.finish();
}

/** `runStagePairs` over each channel's run of driven samples. */
template <typename V, typename Lanes = TriodeLanes<V>>
void runStagePairs (TriodeStage* const* stages, const double* const* driven, double* const* tube, double interStageGain,
                    int numSamples) noexcept
{
    const auto drivenAt = [driven] (int i)
    {
        if constexpr (V::width / 2 == 1)
            return _mm_load_sd (driven[0] + i);
        else
            return _mm_loadh_pd (_mm_load_sd (driven[0] + i), driven[1] + i);
    };

    const auto solvedAt = [tube] (int i, V output)
    {
        double outputs[V::width];
        output.store (outputs);

        for (int c = 0; c < V::width / 2; ++c)
            tube[c][i] = outputs[2 * c + 1];
    };

    runStagePairsFrom<V, Lanes> (stages, drivenAt, solvedAt, interStageGain, numSamples);
}
} // namespace

/** The AVX2 build of `runStagePairs` for two channels (four lanes); only called where the CPU has AVX2. */
void runTriodeStagePairsAvx2 (TriodeStage* const* stages, const double* const* driven, double* const* tube,
                              double interStageGain, int numSamples) noexcept;
/**
    `runStagePairsFrom` with `ReformulatedTriodeLanes` in 256-bit lanes, the stages driven by the pair's tape paths
    taken sample by sample from `tape` into the same loop, and their outputs added to the tape paths' there; only
    called where the CPU has AVX2 and FMA.
*/
void runTriodeStagePairsWithTapeFma (TriodeStage* const* stages, TubeAndTapePreampModel::TapePathPair& tape,
                                     double interStageGain, int numSamples) noexcept;
} // namespace Sorvik
