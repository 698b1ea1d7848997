#include "LofiModulationModel.h"

#include "KestruneModuleHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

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

    // The noise first, in sample order, so the generator gives the same values to the same samples; the shaped
    // samples go to `out`, which the rounding below then reads in place.
    switch (noiseType)
    {
        case 0:
            if (amplitude == 0.0)
            {
                // No sample that gets noise is 0 here, so each one only skips two outputs; they are skipped at once.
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

    updateLevels();
    const auto lastShaped = out[numSamples - 1];
    const auto half = _mm_set1_pd (0.5);
    const auto two = _mm_set1_pd (2.0);
    const auto one = _mm_set1_pd (1.0);
    const auto steps = _mm_set1_pd (levels);
    int i = 0;

    for (; i + 2 <= numSamples; i += 2)
    {
        const auto shaped = _mm_loadu_pd (out + i);
        const auto scaled = _mm_mul_pd (_mm_add_pd (_mm_mul_pd (half, shaped), half), steps);
        const auto y = _mm_sub_pd (_mm_mul_pd (_mm_div_pd (roundHalfAwayFromZero (scaled), steps), two), one);
        _mm_storeu_pd (out + i, y);
    }

    for (; i < numSamples; ++i)
        out[i] = roundHalfAwayFromZero ((0.5 * out[i] + 0.5) * levels) / levels * 2.0 - 1.0;

    residual = lastShaped - out[numSamples - 1];
}
} // namespace Sorvik
