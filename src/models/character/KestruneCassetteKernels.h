#pragma once

// The cassette's packed kernels, built twice: in KestruneCassetteProcessor.cpp for SSE2, and with fused multiply-adds
// in KestruneCassetteKernelsFma.cpp for the CPUs that have them (chosen at run time). Everything here has internal
// linkage, so neither build can stand in for the other.

#include "KestruneCassetteProcessor.h"
#include "dsp/simd/PackedExp.h"
#include "models/chain/KestruneModuleHelpers.h"
#include "models/dynamics/MatchedBiquad.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace Sorvik
{
namespace CassetteKernelEntries
{
/** The fused builds of `runStereoTape`, `runMonoTape` and `runPairs`; call only where `cpuHasFma` says so. */
void runStereoTapeFma (TapeHysteresis (&hysteresis)[2], TapeWowFlutter (&wowFlutter)[2], TapeBandFilter (&band)[2],
                       double* left, double* right, int numSamples) noexcept;
void runMonoTapeFma (TapeHysteresis& hysteresis, TapeHysteresis& idleLane, TapeWowFlutter& wowFlutter,
                     TapeBandFilter& band, double* x, int numSamples) noexcept;
void runPairsFma (TapeHysteresis& left, TapeHysteresis& right, double* x, double* y, int numSamples) noexcept;

/** Whether the CPU has AVX2 and FMA (asked once). Defined in the baseline build. */
bool cpuHasFma() noexcept;
} // namespace CassetteKernelEntries

namespace
{
constexpr double hysteresisTrim = 0.5011872336; // -6 dB
constexpr double bhaskaraPi = 3.14159265;
constexpr double oscillatorTwoPi = 6.2831853;

/** One modulated delay line of the ring's column `line`: writes x, then reads `delay` samples back. */
[[gnu::always_inline]] inline double modulatedDelay (TapeWowFlutter::Ring& ring, int line, std::int32_t& write,
                                                     double delay, double x) noexcept
{
    constexpr int size = TapeWowFlutter::ringSize;
    ring[static_cast<std::size_t> (write)][static_cast<std::size_t> (line)] = x;
    const auto n = static_cast<int> (delay);
    const auto fraction = delay - n;
    // Wrapped by comparison rather than by a remainder: the delay never exceeds the ring.
    auto newerIndex = write - n;
    newerIndex += newerIndex < 0 ? size : 0;
    const auto olderIndex = newerIndex == 0 ? size - 1 : newerIndex - 1;
    const auto newer = ring[static_cast<std::size_t> (newerIndex)][static_cast<std::size_t> (line)];
    const auto older = ring[static_cast<std::size_t> (olderIndex)][static_cast<std::size_t> (line)];
    write = write + 1 == size ? 0 : write + 1;
    return (1.0 - fraction) * newer + fraction * older;
}
/** `modulatedDelay` at a delay of +0, operation for operation: x, plus the older sample times 0 (which keeps the
    sign a zero sum takes). */
[[gnu::always_inline]] inline double undelayedLine (TapeWowFlutter::Ring& ring, int line, std::int32_t& write,
                                                    double x) noexcept
{
    constexpr int size = TapeWowFlutter::ringSize;
    ring[static_cast<std::size_t> (write)][static_cast<std::size_t> (line)] = x;
    const auto older =
        ring[static_cast<std::size_t> (write == 0 ? size - 1 : write - 1)][static_cast<std::size_t> (line)];
    write = write + 1 == size ? 0 : write + 1;
    return x + 0.0 * older;
}

/** Two channels' values, one per lane. */
inline __m128d pair (double left, double right) noexcept
{
    return _mm_set_pd (right, left);
}

inline __m128d select (__m128d mask, __m128d whenSet, __m128d otherwise) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, whenSet), _mm_andnot_pd (mask, otherwise));
}

/** a · b + c, rounded once where `fused`. */
template <bool fused>
inline __m128d mulAdd (__m128d a, __m128d b, __m128d c) noexcept
{
    if constexpr (fused)
        return _mm_fmadd_pd (a, b, c);
    else
        return _mm_add_pd (_mm_mul_pd (a, b), c);
}

/** a · b - c, rounded once where `fused`. */
template <bool fused>
inline __m128d mulSub (__m128d a, __m128d b, __m128d c) noexcept
{
    if constexpr (fused)
        return _mm_fmsub_pd (a, b, c);
    else
        return _mm_sub_pd (_mm_mul_pd (a, b), c);
}

/** c - a · b, rounded once where `fused`. */
template <bool fused>
inline __m128d negatedMulAdd (__m128d a, __m128d b, __m128d c) noexcept
{
    if constexpr (fused)
        return _mm_fnmadd_pd (a, b, c);
    else
        return _mm_sub_pd (c, _mm_mul_pd (a, b));
}

/** The tape's constants of both channels for a block of the fast step. */
struct PairConstants
{
    PairConstants (const TapeHysteresis& left, const TapeHysteresis& right) noexcept
    {
        alpha = pair (left.alpha, right.alpha);
        mS = pair (left.mS, right.mS);
        inverseA = _mm_div_pd (_mm_set1_pd (1.0), pair (left.a, right.a));
        const auto c = pair (left.c, right.c);
        oneMinusC = _mm_sub_pd (_mm_set1_pd (1.0), c);
        pinning = _mm_mul_pd (oneMinusC, pair (left.k, right.k));
        slopeScale = _mm_mul_pd (_mm_mul_pd (c, mS), inverseA);
        alphaOverA = _mm_mul_pd (alpha, inverseA);
        alphaSlopeScale = _mm_mul_pd (alpha, slopeScale);
        fourAlphaSlopeScale = _mm_mul_pd (_mm_set1_pd (4.0), alphaSlopeScale);
        nearZeroG = _mm_sub_pd (_mm_set1_pd (1.0), _mm_mul_pd (alphaSlopeScale, _mm_set1_pd (1.0 / 3.0)));
        alphaMs = _mm_mul_pd (alpha, mS);
        minusTwoAlphaMs = _mm_mul_pd (_mm_set1_pd (-2.0), alphaMs);
        T = pair (left.T, right.T);
        outputGain = pair (left.outputGain, right.outputGain);

        // (2α / a)^j / j!: e^2αm/a - 1 as a polynomial in m (the constant term unused).
        const auto twoAlphaOverA = _mm_add_pd (alphaOverA, alphaOverA);
        auto power = twoAlphaOverA;

        for (int j = 1; j < seriesLength; ++j)
        {
            series[j] = _mm_div_pd (power, _mm_set1_pd (factorial (j)));
            halfStepSeries[j] = _mm_mul_pd (series[j], _mm_set1_pd (std::ldexp (1.0, -j)));
            power = _mm_mul_pd (power, twoAlphaOverA);
        }

        // The rates k whose x = α k / a stays within the half-step series' reach.
        halfStepReach = _mm_div_pd (_mm_set1_pd (halfStepSeriesReach), alphaOverA);
        halfAlphaOverA = _mm_mul_pd (alphaOverA, _mm_set1_pd (0.5));
    }

    static constexpr double factorial (int j) noexcept
    {
        return j <= 1 ? 1.0 : j * factorial (j - 1);
    }

    // Terms of e^x - 1 kept, as `PackedExp::expm1NearZero` keeps them: x^9 / 9! is below 3e-15 of e^x for
    // |x| = |2αm/a| <= 0.1, which the stages of a step reach at the most "Drive" (m three times mS where a stage
    // overshoots).
    static constexpr int seriesLength = 9;
    static constexpr double halfStepSeriesReach = 0.02;

    __m128d alpha, mS, inverseA, oneMinusC, pinning, slopeScale, alphaOverA, alphaSlopeScale, fourAlphaSlopeScale,
        nearZeroG, alphaMs, minusTwoAlphaMs, T, outputGain;
    __m128d series[seriesLength] {};
    // (α / a)^j / j!, the series of e^x - 1 for x = α k / a (half a step k).
    __m128d halfStepSeries[seriesLength] {};
    __m128d halfStepReach, halfAlphaOverA;
};

/** What a Runge–Kutta stage's rate needs besides the magnetisation, the same for each m the stage is tried with: the
    field and its derivative folded with the tape's constants (the step T included), and e^2q0 - 1 for q0 = h / a. */
struct StageTerms
{
    /** Written in place: the terms are many, and a copy of them would cost as much as designing them. */
    [[gnu::always_inline]] void design (const PairConstants& constants, __m128d h, __m128d hDotValue) noexcept
    {
        const auto stepDerivative = _mm_mul_pd (constants.T, hDotValue);
        fieldOverA = _mm_mul_pd (h, constants.inverseA);
        falling = _mm_andnot_pd (_mm_cmpgt_pd (hDotValue, _mm_setzero_pd()), _mm_set1_pd (-0.0));
        pinning = _mm_xor_pd (constants.pinning, falling);
        pinningLessAlphaMs = _mm_sub_pd (pinning, constants.alphaMs);
        irreversible = _mm_mul_pd (stepDerivative, constants.oneMinusC);
        irreversibleMs = _mm_mul_pd (irreversible, constants.mS);
        twoIrreversibleMs = _mm_add_pd (irreversibleMs, irreversibleMs);
        reversible = _mm_mul_pd (stepDerivative, constants.slopeScale);
        reversibleThird = _mm_mul_pd (reversible, _mm_set1_pd (1.0 / 3.0));
        direction = _mm_xor_pd (_mm_set1_pd (1.0), falling);
        twoDirection = _mm_xor_pd (_mm_set1_pd (2.0), falling);

        // Beyond |q| = 20 coth is ±1 to double precision; the clamp keeps D and S finite. A NaN stays.
        const auto clamped = _mm_max_pd (_mm_set1_pd (-20.0), _mm_min_pd (_mm_set1_pd (20.0), fieldOverA));
        fieldExpm1 = PackedExp::expm1 (_mm_add_pd (clamped, clamped));
        fieldExp = _mm_add_pd (fieldExpm1, _mm_set1_pd (1.0));
    }

    __m128d fieldOverA, falling, pinning, pinningLessAlphaMs, irreversible, irreversibleMs, twoIrreversibleMs,
        reversible, reversibleThird, direction, twoDirection, fieldExpm1, fieldExp;
};

/** `PackedExp::expm1` of four lanes, lane for lane its operations, for |x| <= 40 or NaN (where its clamp and its
    large-argument path change nothing). Built only where the CPU has AVX2. */
[[gnu::always_inline]] inline __m256d expm1FourLanes (__m256d x) noexcept
{
    const auto nLanes = _mm256_cvttpd_epi32 (_mm256_mul_pd (x, _mm256_set1_pd (0x1.71547652b82fep+6)));
    const auto n = _mm256_cvtepi32_pd (nLanes);
    const auto r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (n, _mm256_set1_pd (0x1.62e42fee00000p-7))),
                                  _mm256_mul_pd (n, _mm256_set1_pd (0x1.a39ef35793c76p-39)));

    const auto r2 = _mm256_mul_pd (r, r);
    const auto term = [&r] (double c, double cNext)
    { return _mm256_add_pd (_mm256_set1_pd (c), _mm256_mul_pd (r, _mm256_set1_pd (cNext))); };
    const auto upper =
        _mm256_add_pd (term (1.0 / 720.0, 1.0 / 5040.0), _mm256_mul_pd (r2, _mm256_set1_pd (1.0 / 40320.0)));
    const auto lower = _mm256_add_pd (term (1.0 / 2.0, 1.0 / 6.0), _mm256_mul_pd (r2, term (1.0 / 24.0, 1.0 / 120.0)));
    const auto tail = _mm256_add_pd (lower, _mm256_mul_pd (_mm256_mul_pd (r2, r2), upper));
    const auto series = _mm256_add_pd (r, _mm256_mul_pd (r2, tail));

    const auto entry = [&nLanes] (int lane)
    {
        const auto j = (lane == 0   ? _mm_cvtsi128_si32 (nLanes)
                        : lane == 1 ? _mm_extract_epi32 (nLanes, 1)
                        : lane == 2 ? _mm_extract_epi32 (nLanes, 2)
                                    : _mm_extract_epi32 (nLanes, 3))
                       & 63;
        return _mm_load_pd (PackedExp::powersOfTwo[j]);
    };
    const auto e0 = entry (0), e1 = entry (1), e2 = entry (2), e3 = entry (3);
    const auto high = _mm256_set_m128d (_mm_unpacklo_pd (e2, e3), _mm_unpacklo_pd (e0, e1));
    const auto low = _mm256_set_m128d (_mm_unpackhi_pd (e2, e3), _mm_unpackhi_pd (e0, e1));

    const auto rest = _mm256_add_pd (low, _mm256_mul_pd (high, series));
    const auto biased = _mm_add_epi32 (_mm_srai_epi32 (nLanes, 6), _mm_set1_epi32 (1023));
    const auto scale = _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_cvtepu32_epi64 (biased), 52));
    const auto nearZero =
        _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (scale, high), _mm256_set1_pd (1.0)), _mm256_mul_pd (scale, rest));
    return _mm256_blendv_pd (nearZero, x, _mm256_cmp_pd (x, _mm256_setzero_pd(), _CMP_EQ_OQ));
}

/** A sample's middle and end stage terms, as `StageTerms::design` takes each; the fused build takes both in one
    four-lane register, the terms not being on the chain but their count what the step's throughput is spent on. */
template <bool fused>
[[gnu::always_inline]] inline void designStagePair (const PairConstants& constants, StageTerms& middle, StageTerms& end,
                                                    __m128d hMiddle, __m128d hDotMiddle, __m128d h,
                                                    __m128d hDotValue) noexcept
{
    if constexpr (! fused)
    {
        middle.design (constants, hMiddle, hDotMiddle);
        end.design (constants, h, hDotValue);
    }
    else
    {
        const auto wide = [] (const __m128d& v) { return _mm256_broadcast_pd (&v); };
        const auto keep = [&middle, &end] (__m128d StageTerms::*member, __m256d v)
        {
            middle.*member = _mm256_castpd256_pd128 (v);
            end.*member = _mm256_extractf128_pd (v, 1);
        };

        const auto field = _mm256_set_m128d (h, hMiddle);
        const auto derivative = _mm256_set_m128d (hDotValue, hDotMiddle);
        const auto stepDerivative = _mm256_mul_pd (wide (constants.T), derivative);
        const auto fieldOverA = _mm256_mul_pd (field, wide (constants.inverseA));
        const auto falling =
            _mm256_andnot_pd (_mm256_cmp_pd (derivative, _mm256_setzero_pd(), _CMP_GT_OS), _mm256_set1_pd (-0.0));
        const auto pinning = _mm256_xor_pd (wide (constants.pinning), falling);
        const auto irreversible = _mm256_mul_pd (stepDerivative, wide (constants.oneMinusC));
        const auto irreversibleMs = _mm256_mul_pd (irreversible, wide (constants.mS));
        const auto reversible = _mm256_mul_pd (stepDerivative, wide (constants.slopeScale));
        keep (&StageTerms::fieldOverA, fieldOverA);
        keep (&StageTerms::falling, falling);
        keep (&StageTerms::pinning, pinning);
        keep (&StageTerms::pinningLessAlphaMs, _mm256_sub_pd (pinning, wide (constants.alphaMs)));
        keep (&StageTerms::irreversible, irreversible);
        keep (&StageTerms::irreversibleMs, irreversibleMs);
        keep (&StageTerms::twoIrreversibleMs, _mm256_add_pd (irreversibleMs, irreversibleMs));
        keep (&StageTerms::reversible, reversible);
        keep (&StageTerms::reversibleThird, _mm256_mul_pd (reversible, _mm256_set1_pd (1.0 / 3.0)));
        keep (&StageTerms::direction, _mm256_xor_pd (_mm256_set1_pd (1.0), falling));
        keep (&StageTerms::twoDirection, _mm256_xor_pd (_mm256_set1_pd (2.0), falling));

        const auto clamped = _mm256_max_pd (_mm256_set1_pd (-20.0), _mm256_min_pd (_mm256_set1_pd (20.0), fieldOverA));
        const auto fieldExpm1 = expm1FourLanes (_mm256_add_pd (clamped, clamped));
        keep (&StageTerms::fieldExpm1, fieldExpm1);
        keep (&StageTerms::fieldExp, _mm256_add_pd (fieldExpm1, _mm256_set1_pd (1.0)));
    }
}

/** What a rate takes from its magnetisation m besides m itself: F = e^2q - 1, q, and mS (1 - c) T Ḣ - m (1 - c) T Ḣ. */
struct RateInputs
{
    __m128d f, q, irreversibleLessM;
};

/** (e^2αm/a - 1) / m by its series, whose coefficients are the block's. */
template <bool fused>
[[gnu::always_inline]] inline __m128d magnetisationSeries (const PairConstants& constants, __m128d m) noexcept
{
    const auto* const c = constants.series;
    const auto m2 = _mm_mul_pd (m, m);
    const auto lower = mulAdd<fused> (m2, mulAdd<fused> (m, c[4], c[3]), mulAdd<fused> (m, c[2], c[1]));
    const auto upper = mulAdd<fused> (m2, mulAdd<fused> (m, c[8], c[7]), mulAdd<fused> (m, c[6], c[5]));
    return mulAdd<fused> (_mm_mul_pd (m2, m2), upper, lower);
}

/** F = e^2h/a - 1 + e^2h/a (e^2αm/a - 1), given the series of `magnetisationSeries`. */
template <bool fused>
[[gnu::always_inline]] inline __m128d fieldTerm (const StageTerms& terms, __m128d m, __m128d series) noexcept
{
    return mulAdd<fused> (_mm_mul_pd (terms.fieldExp, m), series, terms.fieldExpm1);
}

/** A rate's inputs from m itself; `series` is left with the series of m. */
template <bool fused>
[[gnu::always_inline]] inline RateInputs inputsAt (const PairConstants& constants, const StageTerms& terms, __m128d m,
                                                   __m128d& series) noexcept
{
    series = magnetisationSeries<fused> (constants, m);
    return { fieldTerm<fused> (terms, m, series), mulAdd<fused> (constants.alphaOverA, m, terms.fieldOverA),
             negatedMulAdd<fused> (terms.irreversible, m, terms.irreversibleMs) };
}

/**
    The middle stages' terms for m = m0 + k / 2, k the previous stage's rate and m0 the sample's magnetisation: with
    x = α k / a, F = e^2h/a e^2αm0/a e^x - 1 = F0 + B (e^x - 1) (F0 the middle field's F at m0, B = F0 + 1) is a
    polynomial in k, its coefficients taken from m0 while the first stage runs. From k to F is then three multiply-adds
    deep, where through m and the series of m it is five. (The end stage keeps the series of m: its own coefficients
    cost more work than its shorter chain saves.)
*/
struct HalfStepTerms
{
    /** `e0` is e^2αm0/a - 1. */
    template <bool fused>
    [[gnu::always_inline]] void design (const PairConstants& constants, const StageTerms& terms, __m128d m0,
                                        __m128d e0) noexcept
    {
        powers[0] = mulAdd<fused> (terms.fieldExp, e0, terms.fieldExpm1);
        const auto b = mulAdd<fused> (terms.fieldExp, e0, terms.fieldExp);

        for (int j = 1; j < degree + 1; ++j)
            powers[j] = _mm_mul_pd (b, constants.halfStepSeries[j]);

        qOffset = mulAdd<fused> (constants.alphaOverA, m0, terms.fieldOverA);
        irreversibleOffset = negatedMulAdd<fused> (terms.irreversible, m0, terms.irreversibleMs);
        irreversibleSlope = _mm_mul_pd (terms.irreversible, _mm_set1_pd (0.5));
    }

    /** A rate's inputs at m = m0 + k / 2; F only where |x| <= `PairConstants::halfStepReach` (see `halfStepRates`). */
    template <bool fused>
    [[gnu::always_inline]] RateInputs inputs (const PairConstants& constants, __m128d k) const noexcept
    {
        const auto* const p = powers;
        const auto k2 = _mm_mul_pd (k, k);
        const auto lower = mulAdd<fused> (k2, mulAdd<fused> (k, p[3], p[2]), mulAdd<fused> (k, p[1], p[0]));
        const auto upper = mulAdd<fused> (k2, mulAdd<fused> (k, p[7], p[6]), mulAdd<fused> (k, p[5], p[4]));
        return { mulAdd<fused> (_mm_mul_pd (k2, k2), upper, lower),
                 mulAdd<fused> (k, constants.halfAlphaOverA, qOffset),
                 negatedMulAdd<fused> (k, irreversibleSlope, irreversibleOffset) };
    }

    // e^x - 1 to x^7: x^8 / 8! is below 1e-18 for |x| <= 0.02.
    static constexpr int degree = 7;

    __m128d powers[degree + 1];
    __m128d qOffset, irreversibleOffset, irreversibleSlope;
};

/**
    T · dM/dt for two channels with one division where `magnetisationRates` takes five, and no exponential on the path
    from m to the rate. With F = e^2q - 1 the Langevin function is L = P / D and its slope L' = S / D^2 (P = (F + 2) q
    - F, D = F q > 0, S = F^2 - 4 q^2 (F + 1)), and the rate's fractions over D and D^2 cancel into one:
    T Ḣ [(1 - c) δM A D^2 + c mS / a · S B] / (B G) with A = mS P - m D, B = (1 - c) δ k D - α A and
    G = D^2 - α c mS / a · S. In the small-field series (|q| <= 0.001: L = q / 3, L' = 1 / 3) the same holds with D = 1.

    The chain from one stage's m to the next bounds the step, so it is kept short: F comes from `inputsAt` or
    `HalfStepTerms`, a polynomial in m or in the previous stage's rate; every quantity after F is a polynomial of
    degree at most two in F, its coefficients taken from q and m while F is on its way; and the small-field lanes,
    rare on a signal, are worked out only when a lane is in the series. Rounding differs from the reference: near q = 0
    the cancellations are the reference's own, and F may lose a few ulp where q is small and h / a is not; the module's
    tests bound the output.
*/
template <bool fused>
[[gnu::always_inline]] inline __m128d stepRatesFrom (const PairConstants& constants, const StageTerms& terms,
                                                     __m128d m, const RateInputs& inputs) noexcept
{
    const auto zero = _mm_setzero_pd();
    const auto q = inputs.q;
    const auto f = inputs.f;
    const auto small = _mm_cmple_pd (_mm_andnot_pd (_mm_set1_pd (-0.0), q), _mm_set1_pd (0.001));

    // Coefficients of the polynomials in F, ahead of F: B = F (k' q - α X) - 2 α mS q with X = q (mS - m) - mS (so
    // that A = F X + 2 mS q), A D^2 = F^2 q^2 (F X + 2 mS q), the sign of L - m is that of F (q (1 - m) - 1) + 2 q
    // (turned over where the field falls), S = F (F - 4 q^2) - 4 q^2 and G = F (F (q^2 - α c mS / a) + 4 α c mS / a
    // q^2) + 4 α c mS / a q^2.
    const auto q2 = _mm_mul_pd (q, q);
    const auto bSlope =
        mulAdd<fused> (q, mulAdd<fused> (constants.alpha, m, terms.pinningLessAlphaMs), constants.alphaMs);
    const auto bOffset = _mm_mul_pd (q, constants.minusTwoAlphaMs);
    const auto irreversibleX = mulSub<fused> (q, inputs.irreversibleLessM, terms.irreversibleMs);
    const auto aSlope = _mm_mul_pd (q2, irreversibleX);
    const auto aOffset = _mm_mul_pd (q2, _mm_mul_pd (q, terms.twoIrreversibleMs));
    const auto differenceSlope =
        mulSub<fused> (q, negatedMulAdd<fused> (m, terms.direction, terms.direction), terms.direction);
    const auto differenceOffset = _mm_mul_pd (q, terms.twoDirection);
    const auto minusFourQ2 = _mm_mul_pd (_mm_set1_pd (-4.0), q2);
    const auto gSquare = _mm_sub_pd (q2, constants.alphaSlopeScale);
    const auto gLinear = _mm_mul_pd (q2, constants.fourAlphaSlopeScale);

    // δM: L - m (D > 0) along the field's direction.
    const auto alongField = _mm_cmpgt_pd (mulAdd<fused> (f, differenceSlope, differenceOffset), zero);
    const auto irreversibleAD2 = _mm_mul_pd (_mm_mul_pd (f, f), mulAdd<fused> (f, aSlope, aOffset));
    const auto b = mulAdd<fused> (f, bSlope, bOffset);
    const auto s = mulAdd<fused> (f, _mm_add_pd (f, minusFourQ2), minusFourQ2);
    const auto g = mulAdd<fused> (f, mulAdd<fused> (f, gSquare, gLinear), gLinear);
    // c mS / a · S B: the product with B waits no longer than δM does.
    const auto numerator =
        mulAdd<fused> (_mm_mul_pd (terms.reversible, b), s, _mm_and_pd (alongField, irreversibleAD2));
    const auto denominator = _mm_mul_pd (b, g);

    // The small-field lanes, from q and m alone: q crosses the band only as the field does, so the branch is predicted
    // and its work is skipped where no lane needs it. The other lane's result is the same either way.
    if (_mm_movemask_pd (small) == 0)
        return _mm_div_pd (numerator, denominator);

    const auto l = _mm_mul_pd (q, _mm_set1_pd (1.0 / 3.0));
    const auto aNear = mulSub<fused> (constants.mS, l, m);
    const auto alongFieldNear = _mm_cmpgt_pd (_mm_xor_pd (_mm_sub_pd (l, m), terms.falling), zero);
    const auto bNear = negatedMulAdd<fused> (constants.alpha, aNear, terms.pinning);
    const auto numeratorNear = mulAdd<fused> (terms.reversibleThird, bNear,
                                              _mm_and_pd (alongFieldNear, _mm_mul_pd (terms.irreversible, aNear)));
    const auto denominatorNear = _mm_mul_pd (bNear, constants.nearZeroG);

    return _mm_div_pd (select (small, numeratorNear, numerator), select (small, denominatorNear, denominator));
}

/** The rate at m. */
template <bool fused>
[[gnu::always_inline]] inline __m128d stepRates (const PairConstants& constants, const StageTerms& terms,
                                                 __m128d m) noexcept
{
    __m128d series;
    return stepRatesFrom<fused> (constants, terms, m, inputsAt<fused> (constants, terms, m, series));
}

/** The rate at m = m0 + k / 2 from the half-step terms; a lane whose x is beyond their reach (a stage overshooting at
    high "Drive") takes F from m as `stepRates` does, its result not depending on the other lane. */
template <bool fused>
[[gnu::always_inline]] inline __m128d halfStepRates (const PairConstants& constants, const StageTerms& terms,
                                                     const HalfStepTerms& halfStep, __m128d k, __m128d m) noexcept
{
    auto inputs = halfStep.inputs<fused> (constants, k);
    const auto beyond = _mm_cmpgt_pd (_mm_andnot_pd (_mm_set1_pd (-0.0), k), constants.halfStepReach);

    if (_mm_movemask_pd (beyond) != 0)
        inputs.f = select (beyond, fieldTerm<fused> (terms, m, magnetisationSeries<fused> (constants, m)), inputs.f);

    return stepRatesFrom<fused> (constants, terms, m, inputs);
}

inline __m128d flushedTiny (__m128d values) noexcept
{
    const auto magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), values);
    return _mm_andnot_pd (_mm_cmplt_pd (magnitude, _mm_set1_pd (1.0e-30)), values);
}

/** The presence peak of both channels for one sample: its output, with the state moved on and the kept output
    flushed as `afterHysteresis` flushes it (the returned one is not). */
[[gnu::always_inline]] inline __m128d presencePeak (__m128d filtered, __m128d b0, __m128d b1, __m128d b2, __m128d a1,
                                                    __m128d a2, __m128d& x1, __m128d& x2, __m128d& y1,
                                                    __m128d& y2) noexcept
{
    const auto y = _mm_sub_pd (
        _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b2, x2), _mm_mul_pd (b0, filtered)), _mm_mul_pd (b1, x1)),
                    _mm_mul_pd (a1, y1)),
        _mm_mul_pd (a2, y2));
    x2 = x1;
    x1 = filtered;
    y2 = y1;
    y1 = flushedTiny (y);
    return y;
}

/** `TapeHysteresis::takeFlushedField` of both channels, lane for lane its operations; the state is held here from
    `load` to `store`. */
struct FieldPair
{
    explicit FieldPair (const TapeHysteresis& left, const TapeHysteresis& right) noexcept
        : onePlusAlphaD (pair (1.0 + left.alphaD, 1.0 + right.alphaD))
        , alphaD (pair (left.alphaD, right.alphaD))
        , sampleRate (pair (left.sampleRate, right.sampleRate))
        , coefficient (pair (left.highPassCoefficient, right.highPassCoefficient))
    {
        load (left, right);
    }

    void load (const TapeHysteresis& left, const TapeHysteresis& right) noexcept
    {
        xPrev = pair (left.xPrev, right.xPrev);
        hDot = pair (left.hDot, right.hDot);
        in1 = pair (left.highPass1In, right.highPass1In);
        out1 = pair (left.highPass1Out, right.highPass1Out);
        in2 = pair (left.highPass2In, right.highPass2In);
        out2 = pair (left.highPass2Out, right.highPass2Out);
    }

    void store (TapeHysteresis& left, TapeHysteresis& right) const noexcept
    {
        for (auto [from, to] :
             { std::pair { xPrev, &TapeHysteresis::xPrev }, std::pair { hDot, &TapeHysteresis::hDot },
               std::pair { in1, &TapeHysteresis::highPass1In }, std::pair { out1, &TapeHysteresis::highPass1Out },
               std::pair { in2, &TapeHysteresis::highPass2In }, std::pair { out2, &TapeHysteresis::highPass2Out } })
        {
            _mm_storel_pd (&(left.*to), from);
            _mm_storeh_pd (&(right.*to), from);
        }
    }

    /** Takes both channels' next input; the field is `out2` and its derivative `hDot`. */
    void take (__m128d x) noexcept
    {
        hDot = _mm_sub_pd (_mm_mul_pd (_mm_mul_pd (_mm_sub_pd (x, xPrev), onePlusAlphaD), sampleRate),
                           _mm_mul_pd (alphaD, hDot));
        xPrev = x;
        out1 = _mm_mul_pd (coefficient, _mm_sub_pd (_mm_add_pd (out1, x), in1));
        in1 = x;
        out2 = _mm_mul_pd (coefficient, _mm_sub_pd (_mm_add_pd (out2, out1), in2));
        in2 = out1;
        hDot = flushedTiny (hDot);
        out1 = flushedTiny (out1);
        out2 = flushedTiny (out2);
    }

    __m128d onePlusAlphaD, alphaD, sampleRate, coefficient;
    __m128d xPrev, hDot, in1, out1, in2, out2;
};

/**
    The fast step over a block of two channels in place; `afterEach (i)` runs once sample i's outputs are written (in
    the course of sample i + 1's step), in order of i.

    The field does not depend on the magnetisation, so every sample's field and stage terms (with their exponentials)
    are taken a few samples ahead, and what runs between one magnetisation and the next is only the chain of rates:
    the work ahead and whatever `afterEach` does fill the time the chain waits.
*/
template <bool fused, typename AfterEach>
void integrateBlock (TapeHysteresis& left, TapeHysteresis& right, double* x, double* y, int numSamples,
                     AfterEach&& afterEach) noexcept
{
    constexpr int ahead = 4, ringSize = 8;
    const PairConstants constants (left, right);
    TapeHysteresis* const lanes[2] = { &left, &right };
    double* const signals[2] = { x, y };
    // Sample j's field (both lanes side by side) in slot j mod ringSize, its middle stage, and its end (the next
    // sample's start); slot ringSize - 1 starts as the sample before the block.
    alignas (16) double fields[ringSize][2];
    alignas (16) double derivatives[ringSize][2];
    FieldPair field (left, right);
    StageTerms middles[ringSize], ends[ringSize];
    const auto half = _mm_set1_pd (0.5);
    const auto slot = [] (int j) { return (j + ringSize) % ringSize; };

    // Inlined: as a call it would spill every register the loop holds.
    const auto designStages = [&](int j) __attribute__ ((always_inline))
    {
        const auto previous = slot (j - 1), current = slot (j);
        const auto h = _mm_load_pd (fields[current]);
        const auto hDotValue = _mm_load_pd (derivatives[current]);
        designStagePair<fused> (constants, middles[current], ends[current],
                                _mm_mul_pd (_mm_add_pd (h, _mm_load_pd (fields[previous])), half),
                                _mm_mul_pd (_mm_add_pd (hDotValue, _mm_load_pd (derivatives[previous])), half), h,
                                hDotValue);
    };

    const auto takeFields = [&] (int j)
    {
        field.take (pair (x[j], y[j]));
        _mm_store_pd (fields[slot (j)], field.out2);
        _mm_store_pd (derivatives[slot (j)], field.hDot);
    };

    for (int lane = 0; lane < 2; ++lane)
    {
        fields[slot (-1)][lane] = lanes[lane]->hPrev;
        derivatives[slot (-1)][lane] = lanes[lane]->hDotPrev;
    }

    ends[slot (-1)].design (constants, pair (left.hPrev, right.hPrev), pair (left.hDotPrev, right.hDotPrev));

    for (int j = 0; j < std::min (ahead, numSamples); ++j)
    {
        takeFields (j);
        designStages (j);
    }

    auto m = pair (left.mPrev, right.mPrev);
    const auto sixth = _mm_set1_pd (1.0 / 6.0), third = _mm_set1_pd (1.0 / 3.0);
    const auto signBit = _mm_set1_pd (-0.0);
    const auto tiny = _mm_set1_pd (1.0e-30);
    const auto largest = _mm_set1_pd (std::numeric_limits<double>::max());
    const auto trim = _mm_set1_pd (hysteresisTrim);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto& start = ends[slot (i - 1)];
        const auto& middle = middles[slot (i)];
        __m128d series;
        const auto k1 = stepRatesFrom<fused> (constants, start, m, inputsAt<fused> (constants, start, m, series));

        // The middle stages start from m + k / 2: their F is taken from k, with what depends on m alone designed
        // here, while k1 is on its way.
        HalfStepTerms halfStep;
        halfStep.design<fused> (constants, middle, m, _mm_mul_pd (m, series));

        // Work that does not wait on this sample's chain is written between its rates, where it is issued while the
        // chain waits: the stages after the previous sample (whose output is out) and the field of a sample ahead.
        // Written after the chain, it would queue behind the chain's waiting operations and run after them.
        if (i > 0)
            afterEach (i - 1);

        const auto k2 = halfStepRates<fused> (constants, middle, halfStep, k1, mulAdd<fused> (k1, half, m));
        const auto k3 = halfStepRates<fused> (constants, middle, halfStep, k2, mulAdd<fused> (k2, half, m));

        if (i + ahead < numSamples)
        {
            takeFields (i + ahead);
            designStages (i + ahead);
        }

        const auto k4 = stepRates<fused> (constants, ends[slot (i)], _mm_add_pd (m, k3));
        const auto next = mulAdd<fused> (
            k4, sixth, mulAdd<fused> (k3, third, mulAdd<fused> (k2, third, mulAdd<fused> (k1, sixth, m))));

        double outputs[2];
        _mm_storeu_pd (outputs, _mm_mul_pd (_mm_mul_pd (constants.outputGain, next), trim));
        const auto magnitude = _mm_andnot_pd (signBit, next);
        // Flushed between samples as the reference does.
        m = _mm_andnot_pd (_mm_cmplt_pd (magnitude, tiny), next);

        if (_mm_movemask_pd (_mm_cmple_pd (magnitude, largest)) == 3)
        {
            x[i] = outputs[0];
            y[i] = outputs[1];
        }
        else
        {
            double ms[2];
            _mm_storeu_pd (ms, m);
            // The lane's field is taken again by its own scalar step.
            field.store (left, right);

            for (int lane = 0; lane < 2; ++lane)
            {
                signals[lane][i] = outputs[lane];

                if (std::isfinite (ms[lane]))
                    continue;

                // As `keepStep`: the lane starts again demagnetised, and the field taken ahead is taken again.
                lanes[lane]->clear();
                signals[lane][i] = ms[lane] = fields[slot (i)][lane] = derivatives[slot (i)][lane] = 0.0;
                ends[slot (i)].design (constants, _mm_load_pd (fields[slot (i)]), _mm_load_pd (derivatives[slot (i)]));

                for (int j = i + 1; j < std::min (i + 1 + ahead, numSamples); ++j)
                {
                    fields[slot (j)][lane] = lanes[lane]->takeFlushedField (signals[lane][j]);
                    derivatives[slot (j)][lane] = lanes[lane]->hDot;
                    designStages (j);
                }
            }

            field.load (left, right);
            m = _mm_loadu_pd (ms);
        }
    }

    if (numSamples > 0)
        afterEach (numSamples - 1);

    double ms[2];
    _mm_storeu_pd (ms, m);
    field.store (left, right);

    for (int lane = 0; lane < 2; ++lane)
    {
        if (numSamples > 0)
        {
            lanes[lane]->hPrev = fields[slot (numSamples - 1)][lane];
            lanes[lane]->hDotPrev = derivatives[slot (numSamples - 1)][lane];
        }

        lanes[lane]->mPrev = ms[lane];
    }
}

/** The phase step of `TapeOscillator::nextSine`, both channels. */
inline void advancePhases (__m128d& phase, __m128d increment) noexcept
{
    const auto twoPi = _mm_set1_pd (oscillatorTwoPi);
    phase = _mm_add_pd (phase, increment);
    phase = select (_mm_cmpgt_pd (phase, twoPi), _mm_sub_pd (phase, twoPi), phase);
}

/** `TapeOscillator::nextSine` of both channels. */
inline __m128d nextSines (__m128d& phase, __m128d increment) noexcept
{
    const auto pi = _mm_set1_pd (bhaskaraPi);
    const auto upper = _mm_cmpgt_pd (phase, pi);
    const auto u = select (upper, _mm_sub_pd (phase, pi), phase);
    const auto rest = _mm_sub_pd (pi, u);
    const auto s =
        _mm_div_pd (_mm_mul_pd (_mm_mul_pd (_mm_set1_pd (16.0), u), rest),
                    _mm_sub_pd (_mm_set1_pd (49.34802189267012), _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (4.0), u), rest)));
    advancePhases (phase, increment);
    return _mm_xor_pd (s, _mm_and_pd (upper, _mm_set1_pd (-0.0)));
}

/**
    What follows the hysteresis (wow and flutter, the band limit and its flush) for both channels at once, lane for
    lane the operations of `TapeWowFlutter::process` and `TapeBandFilter::process`; only the delay lines' reads and
    the warble's draws stay per channel. Takes the channels' state on construction and gives it back in `store`.
*/
class AfterHysteresisPair
{
public:
    AfterHysteresisPair (TapeWowFlutter& left, TapeWowFlutter& right, TapeBandFilter& leftBand,
                         TapeBandFilter& rightBand) noexcept
        : wowFlutter { &left, &right }
        , bands { &leftBand, &rightBand }
        , lowPass (leftBand.lowPass, rightBand.lowPass)
        , highPass (leftBand.highPass, rightBand.highPass)
        , b0 (pair (leftBand.b0, rightBand.b0))
        , b1 (pair (leftBand.b1, rightBand.b1))
        , b2 (pair (leftBand.b2, rightBand.b2))
        , a1 (pair (leftBand.a1, rightBand.a1))
        , a2 (pair (leftBand.a2, rightBand.a2))
        , x1 (pair (leftBand.x1, rightBand.x1))
        , x2 (pair (leftBand.x2, rightBand.x2))
        , y1 (pair (leftBand.y1, rightBand.y1))
        , y2 (pair (leftBand.y2, rightBand.y2))
        , wowPhase (pair (left.wow.phase, right.wow.phase))
        , flutterPhase (pair (left.flutter.phase, right.flutter.phase))
        , wowSamples (pair (static_cast<double> (left.wowDepth) / 1000.0 * left.sampleRate,
                            static_cast<double> (right.wowDepth) / 1000.0 * right.sampleRate))
        , flutterSamples (pair (static_cast<double> (left.flutterDepth) / 1000.0 * left.sampleRate,
                                static_cast<double> (right.flutterDepth) / 1000.0 * right.sampleRate))
        , flutterIncrement (pair (static_cast<double> (left.flutterRate) * oscillatorTwoPi / left.flutter.sampleRate,
                                  static_cast<double> (right.flutterRate) * oscillatorTwoPi / right.flutter.sampleRate))
        , twoPiOverRate (pair (oscillatorTwoPi, oscillatorTwoPi))
        , oscillatorRates (pair (left.wow.sampleRate, right.wow.sampleRate))
        , warbling (left.warbleOn || right.warbleOn)
    {
        // At zero depth every delay is +0 whatever the oscillators say (0 + s · 0), so the sines are not taken; the
        // phases still run and the lines still fill, so that a depth set later finds them where it would have.
        const auto none = [] (float depth) { return depth == 0.0f && ! std::signbit (depth); };
        undelayed =
            none (left.wowDepth) && none (right.wowDepth) && none (left.flutterDepth) && none (right.flutterDepth);
        const double rates[2] = { static_cast<double> (left.wowRate) + 0.0, static_cast<double> (right.wowRate) + 0.0 };
        steadyWowIncrement = _mm_div_pd (_mm_mul_pd (_mm_loadu_pd (rates), twoPiOverRate), oscillatorRates);
    }

    /** Whether both lines pass their input on undelayed (every depth zero): the stages can then run over a whole
        block in passes (`processUndelayedBlock`). */
    bool passesLinesThrough() const noexcept
    {
        return undelayed;
    }

    /** Inlined where the step calls it between its rates: a call there would spill the registers the rates hold. */
    [[gnu::always_inline]] void process (double& left, double& right) noexcept
    {
        const auto wowIncrement = nextWowIncrement();
        const double inputs[2] = { left, right };
        double afterLines[2];

        if (undelayed)
        {
            advancePhases (wowPhase, wowIncrement);
            advancePhases (flutterPhase, flutterIncrement);

            for (int c = 0; c < 2; ++c)
            {
                auto& w = *wowFlutter[c];
                afterLines[c] =
                    undelayedLine (w.ring, 1, w.flutterWrite, undelayedLine (w.ring, 0, w.wowWrite, inputs[c]));
            }
        }
        else
        {
            const auto wowDelay = _mm_add_pd (wowSamples, _mm_mul_pd (nextSines (wowPhase, wowIncrement), wowSamples));
            const auto flutterDelay =
                _mm_add_pd (flutterSamples, _mm_mul_pd (nextSines (flutterPhase, flutterIncrement), flutterSamples));
            double wowDelays[2], flutterDelays[2];
            _mm_storeu_pd (wowDelays, wowDelay);
            _mm_storeu_pd (flutterDelays, flutterDelay);

            for (int c = 0; c < 2; ++c)
            {
                auto& w = *wowFlutter[c];
                const auto afterWow = modulatedDelay (w.ring, 0, w.wowWrite, wowDelays[c], inputs[c]);
                afterLines[c] = modulatedDelay (w.ring, 1, w.flutterWrite, flutterDelays[c], afterWow);
            }
        }

        // Joined in registers: a vector load of the two values just stored one by one would wait for both stores to
        // retire, which no store forwards to.
        const auto filtered =
            highPass.tick (lowPass.tick (_mm_unpacklo_pd (_mm_set_sd (afterLines[0]), _mm_set_sd (afterLines[1]))));
        const auto y = presencePeak (filtered, b0, b1, b2, a1, a2, x1, x2, y1, y2);

        // As `afterHysteresis` flushes them per sample.
        lowPass.y1 = flushedTiny (lowPass.y1);
        highPass.y1 = flushedTiny (highPass.y1);

        _mm_storel_pd (&left, y);
        _mm_storeh_pd (&right, y);
    }

    /**
        `process` for each sample of a block where `passesLinesThrough`, after the block's hysteresis: the oscillators
        over the block, then the lines and the band, each lane's operations those of `process` in the same order.
        Beside the integration the same work waited in the processor's window with the chain and lengthened each
        sample; here its state stays in registers, and each line's older sample is the input before it.
    */
    void processUndelayedBlock (double* left, double* right, int numSamples) noexcept
    {
        // The warble's draws are calls, which would keep the loop's state in memory: its phases go first, on their
        // own. Without it they run in the loop below, their chains beside the band's.
        if (warbling)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                advancePhases (wowPhase, nextWowIncrement());
                advancePhases (flutterPhase, flutterIncrement);
            }
        }

        const auto steadyPhases = ! warbling;
        auto wow = wowPhase, flutter = flutterPhase;
        const auto wowStep = steadyWowIncrement, flutterStep = flutterIncrement;
        constexpr int size = TapeWowFlutter::ringSize;
        auto& leftLines = *wowFlutter[0];
        auto& rightLines = *wowFlutter[1];
        auto* const leftRing = leftLines.ring.data();
        auto* const rightRing = rightLines.ring.data();
        auto leftWow = leftLines.wowWrite, rightWow = rightLines.wowWrite;
        auto leftFlutter = leftLines.flutterWrite, rightFlutter = rightLines.flutterWrite;
        const auto before = [] (std::int32_t at) { return static_cast<std::size_t> (at == 0 ? size - 1 : at - 1); };
        const auto next = [] (std::int32_t at) { return at + 1 == size ? 0 : at + 1; };
        auto olderWow = _mm_set_pd (rightRing[before (rightWow)][0], leftRing[before (leftWow)][0]);
        auto olderFlutter = _mm_set_pd (rightRing[before (rightFlutter)][1], leftRing[before (leftFlutter)][1]);
        const auto zero = _mm_set1_pd (0.0);

        // Held in locals: the stores to the block may alias the members, which would keep them in memory.
        auto low = lowPass;
        auto high = highPass;
        const auto pb0 = b0, pb1 = b1, pb2 = b2, pa1 = a1, pa2 = a2;
        auto px1 = x1, px2 = x2, py1 = y1, py2 = y2;

        for (int i = 0; i < numSamples; ++i)
        {
            if (steadyPhases)
            {
                advancePhases (wow, wowStep);
                advancePhases (flutter, flutterStep);
            }

            const auto x = _mm_set_pd (right[i], left[i]);
            _mm_storel_pd (&leftRing[static_cast<std::size_t> (leftWow)][0], x);
            _mm_storeh_pd (&rightRing[static_cast<std::size_t> (rightWow)][0], x);
            const auto afterWow = _mm_add_pd (x, _mm_mul_pd (zero, olderWow));
            olderWow = x;
            _mm_storel_pd (&leftRing[static_cast<std::size_t> (leftFlutter)][1], afterWow);
            _mm_storeh_pd (&rightRing[static_cast<std::size_t> (rightFlutter)][1], afterWow);
            const auto afterLines = _mm_add_pd (afterWow, _mm_mul_pd (zero, olderFlutter));
            olderFlutter = afterWow;
            leftWow = next (leftWow);
            rightWow = next (rightWow);
            leftFlutter = next (leftFlutter);
            rightFlutter = next (rightFlutter);

            const auto filtered = high.tick (low.tick (afterLines));
            const auto y = presencePeak (filtered, pb0, pb1, pb2, pa1, pa2, px1, px2, py1, py2);
            low.y1 = flushedTiny (low.y1);
            high.y1 = flushedTiny (high.y1);
            _mm_storel_pd (left + i, y);
            _mm_storeh_pd (right + i, y);
        }

        wowPhase = wow;
        flutterPhase = flutter;
        leftLines.wowWrite = leftWow;
        rightLines.wowWrite = rightWow;
        leftLines.flutterWrite = leftFlutter;
        rightLines.flutterWrite = rightFlutter;

        for (auto [from, to] : { std::pair { &low, &lowPass }, std::pair { &high, &highPass } })
        {
            to->x1 = from->x1;
            to->x2 = from->x2;
            to->y1 = from->y1;
            to->y2 = from->y2;
        }

        x1 = px1;
        x2 = px2;
        y1 = py1;
        y2 = py2;
    }

    void store() const noexcept
    {
        lowPass.keep (bands[0]->lowPass, bands[1]->lowPass);
        highPass.keep (bands[0]->highPass, bands[1]->highPass);

        for (auto [from, to] : { std::pair { x1, &TapeBandFilter::x1 }, std::pair { x2, &TapeBandFilter::x2 },
                                 std::pair { y1, &TapeBandFilter::y1 }, std::pair { y2, &TapeBandFilter::y2 } })
        {
            _mm_storel_pd (&(bands[0]->*to), from);
            _mm_storeh_pd (&(bands[1]->*to), from);
        }

        _mm_storel_pd (&wowFlutter[0]->wow.phase, wowPhase);
        _mm_storeh_pd (&wowFlutter[1]->wow.phase, wowPhase);
        _mm_storel_pd (&wowFlutter[0]->flutter.phase, flutterPhase);
        _mm_storeh_pd (&wowFlutter[1]->flutter.phase, flutterPhase);
    }

private:
    /** The wow's phase step for the next sample: the same at every sample without the warble, which draws once per
        sample and channel. */
    [[gnu::always_inline]] __m128d nextWowIncrement() noexcept
    {
        if (! warbling)
            return steadyWowIncrement;

        double rates[2];

        for (int c = 0; c < 2; ++c)
        {
            auto& w = *wowFlutter[c];
            rates[c] = static_cast<double> (w.wowRate) + (w.warbleOn ? w.warble.nextValue() : 0.0);
        }

        // Joined in registers, as the lines' outputs are in `process`.
        return _mm_div_pd (_mm_mul_pd (_mm_unpacklo_pd (_mm_set_sd (rates[0]), _mm_set_sd (rates[1])), twoPiOverRate),
                           oscillatorRates);
    }

    TapeWowFlutter* wowFlutter[2];
    TapeBandFilter* bands[2];
    MatchedBiquadLanes lowPass, highPass;
    // The presence peak's coefficients and state.
    __m128d b0, b1, b2, a1, a2, x1, x2, y1, y2;
    __m128d wowPhase, flutterPhase, wowSamples, flutterSamples, flutterIncrement, twoPiOverRate, oscillatorRates;
    __m128d steadyWowIncrement;
    bool warbling, undelayed;
};

/** The tape after the clip for a stereo block in place: the fast hysteresis step, then wow and flutter and the band. */
template <bool fused>
void runStereoTape (TapeHysteresis (&hysteresis)[2], TapeWowFlutter (&wowFlutter)[2], TapeBandFilter (&band)[2],
                    double* left, double* right, int numSamples) noexcept
{
    // With wow or flutter the stages after the hysteresis run as each sample's magnetisation is out, in the time the
    // integration of the next waits on its chain; without them the lines only pass the signal on, and the stages run
    // over the block after the integration, cheaper in passes than the time they took from it.
    AfterHysteresisPair after (wowFlutter[0], wowFlutter[1], band[0], band[1]);

    if (after.passesLinesThrough())
    {
        integrateBlock<fused> (hysteresis[0], hysteresis[1], left, right, numSamples, [] (int) {});
        after.processUndelayedBlock (left, right, numSamples);
    }
    else
    {
        integrateBlock<fused> (
            hysteresis[0], hysteresis[1], left, right, numSamples,
            [&after, left, right ](int i) __attribute__ ((always_inline)) { after.process (left[i], right[i]); });
    }

    after.store();
}

/** The same for a mono block: the step takes two channels at once, and the second lane integrates silence. */
template <bool fused>
void runMonoTape (TapeHysteresis& hysteresis, TapeHysteresis& idleLane, TapeWowFlutter& wowFlutter,
                  TapeBandFilter& band, double* x, int numSamples) noexcept
{
    constexpr int chunk = 256;
    double silence[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto n = std::min (chunk, numSamples - start);
        auto* block = x + start;
        std::fill (silence, silence + n, 0.0);
        integrateBlock<fused> (
            hysteresis, idleLane, block, silence, n,
            [&wowFlutter, &band, block ](int i) __attribute__ ((always_inline)) {
                block[i] = band.process (wowFlutter.process (block[i]));
                flushTinyValues (band.lowPass.y1, band.highPass.y1, band.y1);
            });
    }
}

/** `TapeHysteresis::processPairs`. */
template <bool fused>
void runPairs (TapeHysteresis& left, TapeHysteresis& right, double* x, double* y, int numSamples) noexcept
{
    integrateBlock<fused> (left, right, x, y, numSamples, [] (int) {});
}
} // namespace
} // namespace Sorvik
