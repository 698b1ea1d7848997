// The FET's gain law with an inline power of two and a fused detector step, chosen at run time (Compressor1176Model
// asks the CPU) and never called on a machine without AVX2 and FMA. Each sample's gain waits for the previous one:
// the detector reads the output, so the chain from one gain to the next (detector, envelope, exponent, power) sets
// the speed. The library's exp2f there is a call that spills every live register around it; here the power is a
// short polynomial in registers, and the rare branches (flushes, the exponent's clamp) stay off the chain. The
// envelopes keep the plain law's arithmetic: fusing them too would move the level by an ulp, which a steep gain
// curve turns into several millionths of the output. Contraction stays off: only the multiply-add written as such
// is fused.

#include "Compressor1176Kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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
[[gnu::always_inline]] inline float powerOfTwo (float y) noexcept
{
    constexpr float roundingShift = 0x1.8p23f; // adding it leaves y rounded to a whole number in the low bits
    constexpr float c1 = 0x1.62e43p-1f, c2 = 0x1.ebfbd8p-3f, c3 = 0x1.c6af78p-5f, c4 = 0x1.3b30bp-7f,
                    c5 = 0x1.5f0a66p-10f, c6 = 0x1.3f906cp-13f;

    const float shifted = y + roundingShift;
    const float f = y - (shifted - roundingShift);
    const float f2 = f * f;
    const float q = std::fma (f2 * f2, std::fma (c6, f, c5), std::fma (f2, std::fma (c4, f, c3), std::fma (c2, f, c1)));
    const float p = std::fma (f, q, 1.0f); // one rounding where the sum comes near 1

    // The low bits of `shifted` hold n in two's complement; shifted up they land on the exponent field.
    const auto scale = std::bit_cast<float> ((std::bit_cast<std::uint32_t> (shifted) << 23) + 0x3f800000u);
    return p * scale;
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

    [[gnu::always_inline]] void step (const Law& law, double detector, double& signal) noexcept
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
        // 2^y with |y| < 1e-28, exactly 1 in float, as 2^0 does. Outside the curve (at rest, at the floor, NaN) the
        // gain is known without the power; that branch is taken at rest and rarely otherwise.
        const float x = nextL * c.slope;

        if (x < 0.0f && x > lowestExponent) [[likely]]
            g = powerOfTwo (x * log2OfTen);
        else
            g = keptAsBranch (x >= 0.0f ? 1.0f : x <= lowestExponent ? law.lowestGain : powerOfTwo (x));
        signal = static_cast<double> (static_cast<float> (signal) * g);
    }
};
} // namespace

void runFusedChannel (const Coefficients& c, ChannelState& state, const double* detector, double* signal,
                      int numSamples) noexcept
{
    const Law law (c);
    FusedEnvelope e { state.fast, state.slow, state.gain };

    for (int i = 0; i < numSamples; ++i)
        e.step (law, detector[i], signal[i]);

    state = { e.l, e.m, e.g };
}

void runFusedStereo (const Coefficients& c, ChannelState& left, ChannelState& right, const double* const* detectors,
                     double* const* signals, int numSamples) noexcept
{
    const Law law (c);
    FusedEnvelope l { left.fast, left.slow, left.gain };
    FusedEnvelope r { right.fast, right.slow, right.gain };
    const double* detectorL = detectors[0];
    const double* detectorR = detectors[1];
    double* signalL = signals[0];
    double* signalR = signals[1];

    for (int i = 0; i < numSamples; ++i)
    {
        l.step (law, detectorL[i], signalL[i]);
        r.step (law, detectorR[i], signalR[i]);
    }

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
