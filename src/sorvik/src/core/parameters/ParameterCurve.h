#pragma once

namespace Sorvik
{
/** Codes of the curves that map a normalised parameter value (0 to 1) to a proportion of its plain range. */
struct ParameterCurve
{
    enum : int
    {
        Linear = 0,
        SkewLow = 1,
        SkewHigh = 2,
        SkewEnds = 3,
        SkewCentre = 4,
        PiecewiseLinear = 5,
        PiecewiseLinearInverse = 6,
        Stepped = 7
    };
};

/** Proportion y of the plain range for the normalised value x. Unknown codes are linear. */
float fromNormalisedCurve (int curve, float x, float skew, float centre);

/** Normalised value for the proportion y: the partner curve of `curve`. Stepped and unknown codes return y. */
float toNormalisedCurve (int curve, float y, float skew, float centre);
} // namespace Sorvik
