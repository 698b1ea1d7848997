/*
 * Bends a value between 0 and 1 by one of several curves chosen by code. The helpers hold one
 * formula each, and the two-sided skews join a scaled half of each simple skew at 0.5. The way
 * back has no formulas of its own: it calls the forward function with the partner curve and the
 * same skew and centre.
 */
#include "ParameterCurve.h"

#include <cmath>

namespace Sorvik
{
namespace
{
// Every expression is written in float and in the order of the stored formulas, so that values that
// were saved in presets map to exactly the same plain values.
float skewLow (float x, float k)
{
    // Leaves 0 and 1 in place for a positive k. With k = 9, 0.5 becomes 0.5 / (9 - 4) = 0.1.
    return x / (k - (k - 1.0f) * x);
}
float skewHigh (float x, float k)
{
    // Undoes skewLow for the same k: with k = 9, 0.1 becomes 0.9 / 1.8 = 0.5.
    return x * k / ((k - 1.0f) * x + 1.0f);
}

float breakpointOf (float skew)
{
    // A skew of 1 or more, such as 9, cannot be a break inside 0..1, so the middle is used.
    return skew >= 1.0f ? 0.5f : skew;
}

bool piecewiseIsIdentity (float g, float c)
{
    // A break or centre on either end would make a divisor zero in one of the two directions.
    // Testing both values in both directions keeps the curves partners.
    return c == 0.0f || c == 1.0f || g == 0.0f || g == 1.0f;
}

float piecewiseLinear (float x, float skew, float c)
{
    const float g = breakpointOf (skew);

    if (piecewiseIsIdentity (g, c))
        return x;

    // With g = 0.5 and c = 0.2, 0.25 becomes 0.1 here and 0.75 becomes 0.6 on the segment below.
    if (x <= g)
        return (x / g) * c;

    return (x - g) * ((c - 1.0f) / (g - 1.0f)) + c;
}

float piecewiseLinearInverse (float x, float skew, float c)
{
    const float g = breakpointOf (skew);

    if (piecewiseIsIdentity (g, c))
        return x;

    if (x <= c)
        return g * x / c;

    return ((g - 1.0f) * x + c - g) / (c - 1.0f);
}

float stepped (float x, float skew)
{
    // Here the skew is the number of steps and must round to at least 1.
    const auto steps = std::nearbyint (skew); // ties to even under the default rounding mode
    auto index = static_cast<float> (static_cast<int> (x * steps));

    // With 4 steps, x = 1 gives index 4, which is pulled back to 3 and yields the last step's
    // middle, 0.875.
    if (index >= steps)
        index = index - 1.0f;

    return index * (1.0f / steps) + (1.0f / steps) * 0.5f;
}
} // namespace

float fromNormalisedCurve (int curve, float x, float skew, float centre)
{
    const float k = skew;

    switch (curve)
    {
        case ParameterCurve::SkewLow:
            return skewLow (x, k);

        case ParameterCurve::SkewHigh:
            return skewHigh (x, k);

        case ParameterCurve::SkewEnds:
            // With k = 9, 0.25 becomes 0.05 and 0.75 becomes 0.95; both halves meet at 0.5.
            if (x < 0.5f)
                return skewLow (2.0f * x, k) * 0.5f;
            return (skewHigh (2.0f * x - 1.0f, k) + 1.0f) * 0.5f;

        case ParameterCurve::SkewCentre:
            if (x < 0.5f)
                return skewHigh (2.0f * x, k) * 0.5f;
            return (skewLow (2.0f * x - 1.0f, k) + 1.0f) * 0.5f;

        case ParameterCurve::PiecewiseLinear:
            return piecewiseLinear (x, skew, centre);

        case ParameterCurve::PiecewiseLinearInverse:
            return piecewiseLinearInverse (x, skew, centre);

        case ParameterCurve::Stepped:
            return stepped (x, skew);

        default:
            return x;
    }
}

float toNormalisedCurve (int curve, float y, float skew, float centre)
{
    switch (curve)
    {
        case ParameterCurve::SkewLow:
            return fromNormalisedCurve (ParameterCurve::SkewHigh, y, skew, centre);
        case ParameterCurve::SkewHigh:
            return fromNormalisedCurve (ParameterCurve::SkewLow, y, skew, centre);
        case ParameterCurve::SkewEnds:
            return fromNormalisedCurve (ParameterCurve::SkewCentre, y, skew, centre);
        case ParameterCurve::SkewCentre:
            return fromNormalisedCurve (ParameterCurve::SkewEnds, y, skew, centre);
        case ParameterCurve::PiecewiseLinear:
            return fromNormalisedCurve (ParameterCurve::PiecewiseLinearInverse, y, skew, centre);
        case ParameterCurve::PiecewiseLinearInverse:
            return fromNormalisedCurve (ParameterCurve::PiecewiseLinear, y, skew, centre);
        default:
            return y;
    }
}
} // namespace Sorvik
