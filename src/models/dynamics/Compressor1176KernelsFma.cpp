// The FET's gain law with an inline power of two and a fused detector step, chosen at run time (Compressor1176Model
// asks the CPU) and never called on a machine without AVX2 and FMA. Each sample's gain waits for the previous one:
// the detector reads the output, so the chain from one gain to the next (detector, envelope, exponent, power) sets
// the speed. The library's exp2f there is a call that spills every live register around it; here the power is a
// short polynomial in registers, and the rare branches (flushes, the exponent's clamp) stay off the chain. The
// envelopes keep the plain law's arithmetic: fusing them too would move the level by an ulp, which a steep gain
// curve turns into several millionths of the output. Contraction stays off: only the multiply-add written as such
// is fused.

#include "Compressor1176Kernels.h"
#include "MatchedBiquad.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC optimize("fp-contract=off")
#endif

namespace Sorvik::Compressor1176Kernels
{
namespace
{
/** 2^y for y in [-126, 0]; NaN gives NaN. y = n + f with n whole and |f| <= 1/2 (exact); 2^f = 1 + f q(f) with q
    of degree 5 (relative error of the whole 3.6e-9 with these float coefficients, fitted for relative error on
    [-1/2, 1/2]), q evaluated in Estrin's order so that the chain is four fused steps long; 2^n is built in the
    exponent bits, and the product is exact while it is a normal float. At most 1.2 ulp from 2^y, so within 1 ulp
    of the library's exp2f (equal on 99.7 % of [-2, 0]; Compressor1176Model's tests sweep the domain). */
[[gnu::always_inline]] inline __m128 powersOfTwo (__m128 y) noexcept
{
    const __m128 roundingShift =
        _mm_set1_ps (0x1.8p23f); // adding it leaves y rounded to a whole number in the low bits
    const __m128 c1 = _mm_set1_ps (0x1.62e43p-1f), c2 = _mm_set1_ps (0x1.ebfbd8p-3f), c3 = _mm_set1_ps (0x1.c6af78p-5f),
                 c4 = _mm_set1_ps (0x1.3b30bp-7f), c5 = _mm_set1_ps (0x1.5f0a66p-10f),
                 c6 = _mm_set1_ps (0x1.3f906cp-13f);

    const __m128 shifted = _mm_add_ps (y, roundingShift);
    const __m128 f = _mm_sub_ps (y, _mm_sub_ps (shifted, roundingShift));
    const __m128 f2 = _mm_mul_ps (f, f);
    const __m128 q = _mm_fmadd_ps (_mm_mul_ps (f2, f2), _mm_fmadd_ps (c6, f, c5),
                                   _mm_fmadd_ps (f2, _mm_fmadd_ps (c4, f, c3), _mm_fmadd_ps (c2, f, c1)));
    const __m128 p = _mm_fmadd_ps (f, q, _mm_set1_ps (1.0f)); // one rounding where the sum comes near 1

    // The low bits of `shifted` hold n in two's complement; shifted up they land on the exponent field.
    const __m128i scale = _mm_add_epi32 (_mm_slli_epi32 (_mm_castps_si128 (shifted), 23), _mm_set1_epi32 (0x3f800000));
    return _mm_mul_ps (p, _mm_castsi128_ps (scale));
}

/** One lane of powersOfTwo, so that a channel run alone gets the same powers as in a pair. */
[[gnu::always_inline]] inline float powerOfTwo (float y) noexcept
{
    return _mm_cvtss_f32 (powersOfTwo (_mm_set_ss (y)));
}

/** A value the compiler cannot see through, so that the rare branch it is assigned in stays a branch instead of a
    select that would wait for both sides on every sample. */
[[gnu::always_inline]] inline float keptAsBranch (float x) noexcept
{
    asm("" : "+x"(x));
    return x;
}

/** The block's coefficients, and the gain at the exponent's floor. */
struct Law
{
    explicit Law (const Coefficients& coefficients) noexcept
        : c (coefficients)
        , lowestGain (powerOfTwo (lowestExponent * log2OfTen))
    {
    }

    Coefficients c;
    float lowestGain;
};

struct FusedEnvelope
{
    float l, m, g;

    /** Moves the envelopes by one side-chain sample and returns the gain's exponent (log10 of the gain, before its
        clamp). */
    [[gnu::always_inline]] float advance (const Law& law, double detector) noexcept
    {
        const auto& c = law.c;
        const float excess = std::fma (std::abs (static_cast<float> (detector)), g, -c.linearThreshold);
        const float towardSlow = c.release * (m - l);
        float nextL, nextM;

        if (excess > l)
        {
            nextL = l + c.attack * (excess - l) + towardSlow;
            nextM = m + c.slowAttack * (excess - l) + c.slowFollow * (m - l) - c.slowDecay * m;
        }
        else
        {
            nextL = l + towardSlow;
            nextM = m - c.slowDecay * m;
        }

        // Flushes are rare (long silence) and taken by branches, which keeps them off the envelopes' chains.
        l = nextL;
        m = nextM;

        if (std::abs (nextL) < negligibleEnvelope) [[unlikely]]
            l = keptAsBranch (0.0f);

        if (std::abs (nextM) < negligibleEnvelope) [[unlikely]]
            m = keptAsBranch (0.0f);

        // Raised from the unflushed level, so the flush stays off the gain's chain: a level it would zero gives
        // 2^y with |y| < 1e-28, exactly 1 in float, as 2^0 does.
        return nextL * c.slope;
    }

    /** The gain outside the curve's open range (at rest, at the floor, NaN), known without the power but for NaN. */
    static float gainOutsideTheCurve (const Law& law, float x) noexcept
    {
        return x >= 0.0f ? 1.0f : x <= lowestExponent ? law.lowestGain : powerOfTwo (x);
    }

    static bool onTheCurve (float x) noexcept
    {
        return x < 0.0f && x > lowestExponent;
    }

    [[gnu::always_inline]] void step (const Law& law, double detector, double& signal) noexcept
    {
        const float x = advance (law, detector);

        // The branch is taken at rest and rarely otherwise.
        if (onTheCurve (x)) [[likely]]
            g = powerOfTwo (x * log2OfTen);
        else
            g = keptAsBranch (gainOutsideTheCurve (law, x));

        signal = static_cast<double> (static_cast<float> (signal) * g);
    }
};

/** One sample of both channels. Both channels' powers in the lanes of one register: half the work of two, the same
    powers bit for bit. */
[[gnu::always_inline]] inline void stepPair (const Law& law, FusedEnvelope& l, FusedEnvelope& r, double detectorL,
                                             double detectorR, double& signalL, double& signalR) noexcept
{
    const float xl = l.advance (law, detectorL);
    const float xr = r.advance (law, detectorR);

    if (FusedEnvelope::onTheCurve (xl) && FusedEnvelope::onTheCurve (xr)) [[likely]]
    {
        const __m128 gains = powersOfTwo (_mm_mul_ps (_mm_setr_ps (xl, xr, 0.0f, 0.0f), _mm_set1_ps (log2OfTen)));
        l.g = _mm_cvtss_f32 (gains);
        r.g = _mm_cvtss_f32 (_mm_shuffle_ps (gains, gains, 1));
    }
    else
    {
        l.g = keptAsBranch (FusedEnvelope::onTheCurve (xl) ? powerOfTwo (xl * log2OfTen)
                                                           : FusedEnvelope::gainOutsideTheCurve (law, xl));
        r.g = keptAsBranch (FusedEnvelope::onTheCurve (xr) ? powerOfTwo (xr * log2OfTen)
                                                           : FusedEnvelope::gainOutsideTheCurve (law, xr));
    }

    signalL = static_cast<double> (static_cast<float> (signalL) * l.g);
    signalR = static_cast<double> (static_cast<float> (signalR) * r.g);
}

/** How many samples from the start the channel stays at rest: 0 unless it rests now (both envelopes at 0, either
    sign, and gain 1). At rest a step's excess is |s|·1 - T, which the multiply-add rounds as the subtraction does;
    while it is not above 0 the step moves the envelopes by exactly 0 (to +0, whatever zeros they held), raises
    ±0 (1 exactly) and multiplies the float sample by 1. Finite coefficients keep those products 0. */
int restingRun (const Coefficients& c, const ChannelState& state, const double* detector, int numSamples) noexcept
{
    if (! (state.fast == 0.0f && state.slow == 0.0f && state.gain == 1.0f && std::isfinite (c.release)
           && std::isfinite (c.slowDecay) && std::isfinite (c.slope)))
        return 0;

    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 threshold = _mm_set1_ps (c.linearThreshold);
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 level = _mm_and_ps (_mm256_cvtpd_ps (_mm256_loadu_pd (detector + i)), magnitude);
        const int rising = _mm_movemask_ps (_mm_cmpgt_ps (_mm_sub_ps (level, threshold), _mm_setzero_ps()));

        if (rising != 0)
            return i + std::countr_zero (static_cast<unsigned> (rising));
    }

    for (; i < numSamples; ++i)
        if (std::abs (static_cast<float> (detector[i])) - c.linearThreshold > 0.0f)
            return i;

    return numSamples;
}

/** The callers are SSE2 code, and GCC leaves the upper halves of the registers dirty here: every SSE instruction
    after the return would pay for the mixed state. */
[[gnu::always_inline]] inline void leaveWideVectors() noexcept
{
    _mm256_zeroupper();
}

/** What the resting steps leave: each sample rounded to float and multiplied by a gain of 1, and the envelopes at +0
    once a step has run. */
void passAtRest (ChannelState& state, double* signal, int numSamples) noexcept
{
    const __m128 unity = _mm_set1_ps (1.0f);
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
        _mm256_storeu_pd (signal + i,
                          _mm256_cvtps_pd (_mm_mul_ps (_mm256_cvtpd_ps (_mm256_loadu_pd (signal + i)), unity)));

    for (; i < numSamples; ++i)
        signal[i] = static_cast<double> (static_cast<float> (signal[i]) * 1.0f);

    if (numSamples > 0)
        state = { 0.0f, 0.0f, 1.0f };
}
} // namespace

void runFusedChannel (const Coefficients& c, ChannelState& state, const double* detector, double* signal,
                      int numSamples, bool skipsRest) noexcept
{
    const int resting = skipsRest ? restingRun (c, state, detector, numSamples) : 0;
    passAtRest (state, signal, resting);
    leaveWideVectors();

    const Law law (c);
    FusedEnvelope e { state.fast, state.slow, state.gain };

    for (int i = resting; i < numSamples; ++i)
        e.step (law, detector[i], signal[i]);

    state = { e.l, e.m, e.g };
}

void runFusedStereo (const Coefficients& c, ChannelState& left, ChannelState& right, const double* const* detectors,
                     double* const* signals, int numSamples, bool skipsRest) noexcept
{
    const double* detectorL = detectors[0];
    const double* detectorR = detectors[1];
    double* signalL = signals[0];
    double* signalR = signals[1];

    // In the chain's usual setting the compressor rests for whole blocks; the loop below starts where the first
    // channel leaves rest.
    int resting = 0;

    if (skipsRest)
    {
        resting = restingRun (c, left, detectorL, numSamples);
        resting = restingRun (c, right, detectorR, resting);
        passAtRest (left, signalL, resting);
        passAtRest (right, signalR, resting);
        leaveWideVectors();
    }

    const Law law (c);
    FusedEnvelope l { left.fast, left.slow, left.gain };
    FusedEnvelope r { right.fast, right.slow, right.gain };

    for (int i = resting; i < numSamples; ++i)
        stepPair (law, l, r, detectorL[i], detectorR[i], signalL[i], signalR[i]);

    left = { l.l, l.m, l.g };
    right = { r.l, r.m, r.g };
}

void runFusedStereoFiltering (const Coefficients& c, ChannelState& left, ChannelState& right, MatchedBiquad& filterL,
                              MatchedBiquad& filterR, double* const* signals, int numSamples) noexcept
{
    MatchedBiquadLanes sections (filterL, filterR);
    double* signalL = signals[0];
    double* signalR = signals[1];

    const Law law (c);
    FusedEnvelope l { left.fast, left.slow, left.gain };
    FusedEnvelope r { right.fast, right.slow, right.gain };

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128d y = sections.tick (MatchedBiquadLanes::pair (signalL[i], signalR[i]));
        stepPair (law, l, r, _mm_cvtsd_f64 (y), _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y)), signalL[i], signalR[i]);
    }

    sections.keep (filterL, filterR);
    left = { l.l, l.m, l.g };
    right = { r.l, r.m, r.g };
}

float fusedPowerOfTwo (float y) noexcept
{
    return powerOfTwo (y);
}
} // namespace Sorvik::Compressor1176Kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
