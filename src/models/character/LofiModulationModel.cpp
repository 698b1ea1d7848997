#include "LofiModulationModel.h"

#include "models/chain/KestruneModuleHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <type_traits>

namespace Sorvik
{
LofiModulationModel::LofiModulationModel()
    : LofiModulationModel (seedFromRandomDevice())
{
}

LofiModulationModel::LofiModulationModel (std::uint32_t seed)
    : generator (seed)
{
}

double LofiModulationModel::drawFraction() noexcept
{
    return drawUniformFraction (generator);
}

double LofiModulationModel::drawUniform() noexcept
{
    return uniformMin + (uniformMax - uniformMin) * drawFraction();
}

double LofiModulationModel::drawGauss() noexcept
{
    if (hasCachedGauss)
    {
        hasCachedGauss = false;
        return gaussMean + gaussDeviation * cachedGauss;
    }

    // The polar method: a point inside the unit circle gives two independent normal values.
    double u, v, s;

    do
    {
        u = 2.0 * drawFraction() - 1.0;
        v = 2.0 * drawFraction() - 1.0;
        s = u * u + v * v;
    } while (s > 1.0 || s == 0.0);

    const auto factor = std::sqrt (-2.0 * std::log (s) / s);
    cachedGauss = v * factor;
    hasCachedGauss = true;
    return gaussMean + gaussDeviation * u * factor;
}

namespace
{
// std::round (half away from zero) without the library call, which x86-64 cannot inline before SSE4.1. Below 2^52
// the truncation through a 64-bit integer is exact, and so is the remainder; from 2^52 up every double is whole.
inline double roundHalfAwayFromZero (double x) noexcept
{
    if (! (std::abs (x) < 4503599627370496.0))
        return x;

    const auto whole = static_cast<double> (static_cast<std::int64_t> (x));
    const auto remainder = x - whole;
    const auto rounded = remainder >= 0.5 ? whole + 1.0 : remainder <= -0.5 ? whole - 1.0 : whole;

    // A result of 0 keeps the input's sign, as std::round's does.
    return std::copysign (rounded, x);
}

// The same rounding on two lanes. Adding and taking away 2^52 rounds a magnitude below 2^52 to the nearest whole
// number, ties to even, exactly; a tie that went down to even is then taken up, so halves go away from zero.
inline __m128d roundHalfAwayFromZero (__m128d x) noexcept
{
    const auto signBit = _mm_set1_pd (-0.0);
    const auto limit = _mm_set1_pd (4503599627370496.0);
    const auto magnitude = _mm_andnot_pd (signBit, x);
    const auto nearest = _mm_sub_pd (_mm_add_pd (magnitude, limit), limit);
    const auto tieWentDown = _mm_cmpge_pd (_mm_sub_pd (magnitude, nearest), _mm_set1_pd (0.5));
    const auto rounded = _mm_add_pd (nearest, _mm_and_pd (tieWentDown, _mm_set1_pd (1.0)));
    const auto signedRounded = _mm_or_pd (rounded, _mm_and_pd (signBit, x));
    const auto inRange = _mm_cmplt_pd (magnitude, limit);
    return _mm_or_pd (_mm_and_pd (inRange, signedRounded), _mm_andnot_pd (inRange, x));
}

/** round-half-away ((0.5 s + 0.5) L) / L * 2 - 1 on two lanes. `step` is 1 / L when that is exact, L otherwise. */
template <bool multiplies>
inline __m128d quantise (__m128d shaped, __m128d levels, __m128d step) noexcept
{
    const auto half = _mm_set1_pd (0.5);
    const auto rounded = roundHalfAwayFromZero (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (half, shaped), half), levels));
    const auto scaled = multiplies ? _mm_mul_pd (rounded, step) : _mm_div_pd (rounded, step);
    return _mm_sub_pd (_mm_mul_pd (scaled, _mm_set1_pd (2.0)), _mm_set1_pd (1.0));
}
} // namespace

double LofiModulationModel::process (bool gated, double x) noexcept
{
    if (! (feedbackMode == 3 && static_cast<long long> (noiseLevel) != 0))
        residual = 0.0;

    const bool addNoise = ! gated || std::abs (x) > gateThreshold;
    const auto amplitude = noiseAmplitude * noiseLevel;
    auto shaped = x;

    switch (noiseType)
    {
        case 0:
            // With no noise level the draw only advances the generator: x + 0 * draw is x for any x but a zero,
            // so the generator skips its two outputs without tempering or scaling them.
            if (addNoise && amplitude == 0.0 && x != 0.0)
            {
                generator.discard (2);
                shaped = x - residual;
            }
            else
            {
                shaped = (addNoise ? x + amplitude * drawUniform() : x) - residual;
            }
            break;
        case 1:
            if (addNoise)
            {
                const auto d = drawUniform();
                shaped = x + amplitude * (d - previousDraw) - residual;
                previousDraw = d;
            }
            else
            {
                shaped = x - residual;
            }
            break;
        case 2:
            shaped = (addNoise ? x + amplitude * (2.0 * drawGauss() - 1.0) : x) - residual;
            break;
        default:
            break;
    }

    updateLevels();
    const auto y = roundHalfAwayFromZero ((0.5 * shaped + 0.5) * levels) / levels * 2.0 - 1.0;
    residual = shaped - y;
    return y;
}

void LofiModulationModel::updateLevels() noexcept
{
    // 2^round(bits) as an exact power of two, kept until the bits change; the rounding of both steps is half away
    // from zero.
    if (bits != levelsBits)
    {
        levelsBits = bits;
        levels = std::ldexp (1.0, static_cast<int> (std::round (bits)));
    }
}

void LofiModulationModel::processBlock (bool gated, const double* in, double* out, int numSamples) noexcept
{
    // The fed-back error chains each sample to the one before, and without the gate (or with a threshold below 0) a
    // zero sample draws even when no noise is added; those take the sample-by-sample road.
    const bool feedsBack = feedbackMode == 3 && static_cast<long long> (noiseLevel) != 0;

    if (feedsBack || ! gated || ! (gateThreshold >= 0.0) || numSamples <= 0)
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = process (gated, in[i]);

        return;
    }

    residual = 0.0;
    const auto threshold = gateThreshold;
    const auto amplitude = noiseAmplitude * noiseLevel;
    updateLevels();

    // L is a power of two: while 1 / L is a normal number, x / L and x * (1 / L) are the same real number, rounded
    // the same way (and the same NaN), so the quotient is taken as the cheaper product.
    const auto reciprocal = 1.0 / levels;
    const bool multiplies = std::isnormal (levels) && std::isnormal (reciprocal);
    const auto steps = _mm_set1_pd (levels);
    const auto step = multiplies ? _mm_set1_pd (reciprocal) : steps;

    if (noiseType == 0 && amplitude == 0.0 && multiplies)
    {
        // The default: no sample that gets noise is 0 here, so each one only skips two outputs; they are skipped at
        // once, counted in the same pass that rounds (x - 0 is x, so the shaped sample is the input).
        const auto signBit = _mm_set1_pd (-0.0);
        const auto limit = _mm_set1_pd (threshold);
        auto counts = _mm_setzero_si128();
        const auto lastShaped = in[numSamples - 1] - residual;
        int i = 0;

        for (; i + 2 <= numSamples; i += 2)
        {
            const auto shaped = _mm_sub_pd (_mm_loadu_pd (in + i), _mm_setzero_pd());
            // Each lane's mask is all ones (-1) where the sample gets noise.
            counts = _mm_sub_epi64 (counts, _mm_castpd_si128 (_mm_cmpgt_pd (_mm_andnot_pd (signBit, shaped), limit)));
            _mm_storeu_pd (out + i, quantise<true> (shaped, steps, step));
        }

        alignas (16) std::uint64_t laneCounts[2];
        _mm_store_si128 (reinterpret_cast<__m128i*> (laneCounts), counts);
        auto skipped = laneCounts[0] + laneCounts[1];

        for (; i < numSamples; ++i)
        {
            const auto x = in[i];
            skipped += std::abs (x) > threshold ? 1u : 0u;
            out[i] = _mm_cvtsd_f64 (quantise<true> (_mm_set_sd (x - residual), steps, step));
        }

        generator.discard (2 * skipped);
        residual = lastShaped - out[numSamples - 1];
        return;
    }

    // The noise first, in sample order, so the generator gives the same values to the same samples; the shaped
    // samples go to `out`, which the rounding below then reads in place.
    switch (noiseType)
    {
        case 0:
            if (amplitude == 0.0)
            {
                unsigned long long skipped = 0;

                for (int i = 0; i < numSamples; ++i)
                {
                    const auto x = in[i];
                    skipped += std::abs (x) > threshold ? 1u : 0u;
                    out[i] = x - residual;
                }

                generator.discard (2 * skipped);
            }
            else
            {
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto x = in[i];
                    out[i] = (std::abs (x) > threshold ? x + amplitude * drawUniform() : x) - residual;
                }
            }
            break;
        case 1:
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = in[i];

                if (std::abs (x) > threshold)
                {
                    const auto d = drawUniform();
                    out[i] = x + amplitude * (d - previousDraw) - residual;
                    previousDraw = d;
                }
                else
                {
                    out[i] = x - residual;
                }
            }
            break;
        case 2:
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = in[i];
                out[i] = (std::abs (x) > threshold ? x + amplitude * (2.0 * drawGauss() - 1.0) : x) - residual;
            }
            break;
        default:
            if (out != in)
                std::copy (in, in + numSamples, out);
            break;
    }

    const auto lastShaped = out[numSamples - 1];
    const auto rounds = [&] (auto multiply)
    {
        constexpr bool m = decltype (multiply)::value;
        int i = 0;

        for (; i + 2 <= numSamples; i += 2)
            _mm_storeu_pd (out + i, quantise<m> (_mm_loadu_pd (out + i), steps, step));

        for (; i < numSamples; ++i)
            out[i] = _mm_cvtsd_f64 (quantise<m> (_mm_set_sd (out[i]), steps, step));
    };

    if (multiplies)
        rounds (std::true_type {});
    else
        rounds (std::false_type {});

    residual = lastShaped - out[numSamples - 1];
}
} // namespace Sorvik
