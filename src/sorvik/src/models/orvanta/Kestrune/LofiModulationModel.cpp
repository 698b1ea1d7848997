#include "LofiModulationModel.h"

#include "KestruneModuleHelpers.h"

#include <cmath>
#include <cstdint>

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

    // 2^round(bits) as an exact power of two, kept until the bits change; the rounding of both steps is half away
    // from zero.
    if (bits != levelsBits)
    {
        levelsBits = bits;
        levels = std::ldexp (1.0, static_cast<int> (std::round (bits)));
    }

    const auto y = roundHalfAwayFromZero ((0.5 * shaped + 0.5) * levels) / levels * 2.0 - 1.0;
    residual = shaped - y;
    return y;
}
} // namespace Sorvik
