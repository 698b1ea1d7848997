#include "LofiModulationModel.h"

#include "KestruneModuleHelpers.h"

#include <cmath>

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
            shaped = (addNoise ? x + amplitude * drawUniform() : x) - residual;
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

    // 2^round(bits) as an exact power of two; the rounding of both steps is half away from zero.
    const auto levels = std::ldexp (1.0, static_cast<int> (std::round (bits)));
    const auto y = std::round ((0.5 * shaped + 0.5) * levels) / levels * 2.0 - 1.0;
    residual = shaped - y;
    return y;
}
} // namespace Sorvik
