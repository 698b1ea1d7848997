#include "capture/StaticCurveObjective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Sorvik;

namespace
{
float evaluate (std::initializer_list<float> candidate, const capture::FloatArray& x, const capture::FloatArray& y)
{
    const capture::FloatArray values = xt::adapt (std::vector<float> (candidate), std::array<std::size_t, 1> { 4 });
    StaticCurveFitData data { &x, &y };
    return staticCurveObjective (values, nullptr, &data);
}

capture::FloatArray levels (std::initializer_list<float> values)
{
    return xt::adapt (std::vector<float> (values), std::array<std::size_t, 1> { values.size() });
}
} // namespace

TEST (StaticCurveObjective, PredictionsOfTheWorkedCurve)
{
    // T = -20, a = 0.375 (4:1), k = 0.5 (W = 10), M = 0.
    const auto x = levels ({ -30.0f, -24.0f, -20.0f, -10.0f });
    const auto predicted = levels ({ -30.0f, -24.0375f, -20.9375f, -17.5f });
    EXPECT_NEAR (evaluate ({ -20.0f, 0.375f, 0.5f, 0.0f }, x, predicted), 0.0f, 1e-9f);

    // Each dB of error counts squared, summed and not averaged.
    const auto offByOne = levels ({ -29.0f, -23.0375f, -19.9375f, -16.5f });
    EXPECT_NEAR (evaluate ({ -20.0f, 0.375f, 0.5f, 0.0f }, x, offByOne), 4.0f, 1e-4f);
    // The output gain is added to every prediction.
    EXPECT_NEAR (evaluate ({ -20.0f, 0.375f, 0.5f, 1.0f }, x, offByOne), 0.0f, 1e-9f);
}

TEST (StaticCurveObjective, RatioParameterEdges)
{
    // T = -20, hard knee: output levels of inputs at -40, -10 and 0 dB for ratio parameters at the edges.
    const auto x = levels ({ -40.0f, -10.0f, 0.0f });
    struct Case
    {
        float a;
        std::initializer_list<float> out;
    };
    const Case cases[] = {
        { 0.0f, { -40.0f, -10.0f, 0.0f } },   // 1:1: no gain anywhere
        { 0.5f, { -40.0f, -20.0f, -20.0f } }, // held just below the pole: limits at the threshold
        { std::nextafter (0.5f, 1.0f), { -40.0f, -20.0f, -20.0f } }, // held just above it
        { 1.0f, { -40.0f, -30.0f, -40.0f } },                        // slope 2: a dB down per dB above the threshold
    };
    for (const auto& test : cases)
    {
        const float j = evaluate ({ -20.0f, test.a, 0.0f, 0.0f }, x, levels (test.out));
        EXPECT_TRUE (std::isfinite (j)) << test.a;
        EXPECT_LT (j, 1e-9f) << test.a;
    }
}

TEST (StaticCurveObjective, KneeBoundariesAndWidth)
{
    // W = 10 about T = -20: the ends of the open interval keep the hard-knee value, which equals the soft one there.
    const auto x = levels ({ -25.0f, -15.0f });
    const auto hard = levels ({ -25.0f, -15.0f - 3.75f });
    EXPECT_NEAR (evaluate ({ -20.0f, 0.375f, 0.5f, 0.0f }, x, hard), 0.0f, 1e-8f);

    // A width at or below 0.1 dB is a hard knee: T = 0 makes W = 0 whatever k is.
    const auto atThreshold = levels ({ 0.0f });
    EXPECT_NEAR (evaluate ({ 0.0f, 0.375f, 1.0f, 0.0f }, atThreshold, atThreshold), 0.0f, 1e-12f);
    // The float nearest 0.1 exceeds 0.1 in double, so it already takes the soft knee: T = -1, k = 0.1f.
    const auto inside = levels ({ -1.0f });
    const float w = 1.0f * 0.1f;
    const float softGain = 0.75f * (((0.5f * w) * ((0.5f * w) * -0.5f)) / w);
    const auto softOut = levels ({ -1.0f + softGain });
    EXPECT_NEAR (evaluate ({ -1.0f, 0.375f, 0.1f, 0.0f }, inside, softOut), 0.0f, 1e-12f);
}

TEST (StaticCurveObjective, EmptyNonFiniteAndBroadcast)
{
    const capture::FloatArray none = xt::zeros<float> ({ std::size_t { 0 } });
    EXPECT_EQ (evaluate ({ -20.0f, 0.375f, 0.5f, 0.0f }, none, none), 0.0f);

    const auto x = levels ({ -30.0f, -10.0f });
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (evaluate ({ -20.0f, 0.375f, 0.5f, 0.0f }, x, levels ({ -30.0f, -inf })), inf);
    EXPECT_TRUE (std::isnan (evaluate ({ -20.0f, 0.375f, 0.5f, 0.0f }, x, levels ({ -30.0f, NAN }))));

    // A measured vector of length one is compared with every step; any other mismatch is the caller's error.
    EXPECT_NEAR (evaluate ({ 0.0f, 0.0f, 0.0f, 0.0f }, x, levels ({ -20.0f })), 200.0f, 1e-3f);
    EXPECT_ANY_THROW (evaluate ({ 0.0f, 0.0f, 0.0f, 0.0f }, x, levels ({ 1.0f, 2.0f, 3.0f })));
}
