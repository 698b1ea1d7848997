#include "LofiModulationModel.h"

#include <cmath>

namespace Sorvik
{
namespace
{
std::uint32_t deviceSeed()
{
    std::random_device device ("/dev/urandom");
    return device();
}
} // namespace

LofiModulationModel::LofiModulationModel()
    : LofiModulationModel (deviceSeed())
{
}

LofiModulationModel::LofiModulationModel (std::uint32_t seed)
    : generator (seed)
{
}

double LofiModulationModel::drawFraction() noexcept
{
    const auto low = static_cast<double> (generator());
    const auto high = static_cast<double> (generator());
    // (low + high · 2^32) / 2^64, kept below 1 where the rounding to double would reach it.
    const auto fraction = (low + high * 4294967296.0) * 5.421010862427522e-20;
    return fraction < 1.0 ? fraction : 0.99999999999999989;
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
