#include "capture/StaticCurveObjective.h"

namespace Sorvik
{
float staticCurveObjective (const capture::FloatArray& values, capture::FloatArray* /*gradient*/, void* data)
{
    const auto& fit = *static_cast<const StaticCurveFitData*> (data);
    const auto& x = *fit.inputLevels;
    const auto& y = *fit.measuredLevels;

    const float t = values[0];
    float a = values[1];
    const float k = values[2];
    const float m = values[3];

    // Keep the ratio off its pole at a = 0.5 without moving any other value.
    if (0.4999999f < a && a <= 0.5f)
        a = 0.4999999f;
    if (0.5f <= a && a < 0.5000001f)
        a = 0.5000001f;

    const float ratio = 1.0f / (1.0f - (a + a));
    const float slope = 1.0f - 1.0f / ratio;
    const float w = (-t) * k;

    capture::FloatArray g = xt::minimum (0.0f, (t - x) * slope);

    // The knee test is made in double, so a width equal to the float nearest 0.1 already takes the soft knee.
    if (static_cast<double> (w) > 0.1)
    {
        const float h = w * 0.5f;
        const double lo = static_cast<double> (t) - 0.5 * static_cast<double> (w);
        const double hi = static_cast<double> (t) + 0.5 * static_cast<double> (w);
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            const auto level = static_cast<double> (x[n]);
            if (lo < level && level < hi)
            {
                const float u = (x[n] - t) + h;
                g[n] = slope * ((u * (u * -0.5f)) / w);
            }
        }
    }

    // Broadcasting as the array library does: a measured vector of length one is compared with every step.
    const capture::FloatArray out = (x + g) + m;
    const capture::FloatArray difference = out - y;

    float sum = 0.0f;
    for (const float e : difference)
        sum += e * e;
    return sum;
}
} // namespace Sorvik
