#include "dsp/simd/PackedExp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
namespace
{
using Sorvik::PackedExp;

constexpr double infinity = std::numeric_limits<double>::infinity();

/** How far ours is from the C library's result, in units of the last place of that result. */
double ulpsApart (double ours, double expected)
{
    if (std::isnan (expected) || std::isnan (ours))
        return std::isnan (expected) && std::isnan (ours) ? 0.0 : infinity;

    if (ours == expected)
        return std::signbit (ours) == std::signbit (expected) ? 0.0 : infinity;

    if (std::isinf (expected) || std::isinf (ours))
        return infinity;

    const auto magnitude = std::abs (expected);
    return std::abs (ours - expected) / (std::nextafter (magnitude, infinity) - magnitude);
}

/** Arguments: a dense even sweep of [from, to], magnitudes from the subnormals up on both sides of 0, 2000 neighbours
   of every edge given (the method's switches, the callers' branch points, the ends of the normal range) and, for a
   whole range, the special values. */
std::vector<double> sweep (double from, double to, std::initializer_list<double> edges, bool wholeRange = true)
{
    std::vector<double> x;
    constexpr int steps = 1 << 20;

    for (int i = 0; i <= steps; ++i)
        x.push_back (from + (to - from) * i / steps);

    for (double magnitude = std::numeric_limits<double>::denorm_min(); magnitude < to;
         magnitude = std::max (magnitude * 1.001, std::nextafter (magnitude, infinity)))
    {
        x.push_back (magnitude);

        if (-magnitude > from)
            x.push_back (-magnitude);
    }

    for (const auto edge : edges)
    {
        auto below = edge, above = edge;

        for (int i = 0; i < 1000; ++i)
        {
            x.push_back (below = std::nextafter (below, -infinity));
            x.push_back (above = std::nextafter (above, infinity));
        }
    }

    if (! wholeRange)
        return x;

    for (const auto special :
         { 0.0, -0.0, infinity, -infinity, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max(),
           -std::numeric_limits<double>::max(), 1.0e300, -1.0e300, std::numeric_limits<double>::min(),
           std::numeric_limits<double>::denorm_min() })
        x.push_back (special);

    return x;
}

// Each function against the C library's over its whole range (the series alone over |x| <= 0.05), within 2 ulp; two
// different arguments per register, so a lane that took the other's table entry or exponent would show. The edges: for
// e^x - 1 the callers' branch points 0.002 and 1 (the tape's Langevin function switches at 2|q| = 0.002, its former
// method at 1), the 40 at which it clamps, the first table step ln 2 / 128 and the switch to e^x at 40; for both the
// ends of the normal and finite ranges.
TEST (PackedExp, WithinTwoUlpOfTheCLibraryOverTheWholeRange)
{
    struct Case
    {
        const char* name;
        __m128d (*ours) (__m128d) noexcept;
        double (*library) (double);
        std::vector<double> arguments;
    };

    const double ln2Over128 = std::log (2.0) / 128.0;
    const Case cases[] = {
        { "expm1", PackedExp::expm1, [] (double x) { return std::expm1 (x); },
          sweep (-60.0, 710.0,
                 { 0.0, 0.002, -0.002, 1.0, -1.0, 40.0, ln2Over128, -ln2Over128, 3.0 * ln2Over128, -50.0, 37.5,
                   709.782712893384 }) },
        { "expm1NearZero", PackedExp::expm1NearZero, [] (double x) { return std::expm1 (x); },
          sweep (-0.05, 0.05, { 0.0, 0.03, -0.03 }, false) },
        { "exp", PackedExp::exp, [] (double x) { return std::exp (x); },
          sweep (-750.0, 710.0,
                 { 0.0, 1.0, ln2Over128, -ln2Over128, 709.782712893384, -708.3964185322641, -745.1332191019411,
                   -744.44007192138121 }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double worst = 0.0, worstAt = 0.0;

        for (std::size_t i = 0; i < c.arguments.size(); ++i)
        {
            const auto x = c.arguments[i];
            const auto other = c.arguments[c.arguments.size() - 1 - i];
            double ours[2];
            _mm_storeu_pd (ours, c.ours (_mm_set_pd (other, x)));

            for (const auto& [argument, result] : { std::pair { x, ours[0] }, std::pair { other, ours[1] } })
            {
                const auto apart = ulpsApart (result, c.library (argument));

                if (apart > worst)
                {
                    worst = apart;
                    worstAt = argument;
                }
            }
        }

        EXPECT_LE (worst, 2.0) << "at " << worstAt;
        std::cout << c.name << ": " << c.arguments.size() << " arguments, at most " << worst << " ulp (at " << worstAt
                  << ")\n";
    }
}
} // namespace
#endif
