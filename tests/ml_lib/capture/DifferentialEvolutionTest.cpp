/*
 * Tests the optimiser on functions with known minima, through minimiseByDifferentialEvolution with
 * settings from settingsFor. Wrappers around the objective watch the optimiser from outside: which
 * points it asks for, the lowest value it has been given and when it is cancelled. Those wrappers
 * change captured variables without locks, so they suit serial runs only; the parallel test passes
 * the plain functions.
 */
#include "capture/DifferentialEvolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace Sorvik;

namespace
{
capture::FloatArray filled (std::size_t n, float value)
{
    capture::FloatArray a = capture::FloatArray::from_shape ({ n });
    a.fill (value);
    return a;
}

// The minimum is moved to 1 in each coordinate, away from the middle of the box, so a result drawn
// to the centre would not pass.
float sphere (const capture::FloatArray& x, capture::FloatArray*, void*)
{
    float sum = 0.0f;
    for (const float v : x)
        sum += (v - 1.0f) * (v - 1.0f);
    return sum;
}

float rosenbrock (const capture::FloatArray& x, capture::FloatArray*, void*)
{
    float sum = 0.0f;
    for (std::size_t i = 0; i + 1 < x.size(); ++i)
        sum += 100.0f * (x[i + 1] - x[i] * x[i]) * (x[i + 1] - x[i] * x[i]) + (1.0f - x[i]) * (1.0f - x[i]);
    return sum;
}

float rastrigin (const capture::FloatArray& x, capture::FloatArray*, void*)
{
    float sum = 10.0f * static_cast<float> (x.size());
    for (const float v : x)
        sum += v * v - 10.0f * std::cos (2.0f * std::numbers::pi_v<float> * v);
    return sum;
}

struct Case
{
    const char* name;
    float (*objective) (const capture::FloatArray&, capture::FloatArray*, void*);
    std::size_t dimensions;
    float lower, upper;
    float optimum; // every coordinate
    float tolerance;
};

// Later tests take the sphere's settings from cases[0], so it has to stay first.
const Case cases[] = {
    { "sphere", sphere, 4, -5.0f, 5.0f, 1.0f, 1e-3f },
    { "rosenbrock", rosenbrock, 2, -2.0f, 2.0f, 1.0f, 1e-2f },
    { "rastrigin", rastrigin, 2, -5.12f, 5.12f, 0.0f, 1e-2f },
};

DifferentialEvolutionSettings settingsFor (const Case& c)
{
    DifferentialEvolutionSettings s;
    s.lowerBounds = filled (c.dimensions, c.lower);
    s.upperBounds = filled (c.dimensions, c.upper);
    s.populationSize = 100;
    s.generations = 600;
    s.seed = 1234;
    return s;
}
} // namespace

TEST (DifferentialEvolution, ConvergesOnStandardFunctionsInsideTheBounds)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = settingsFor (c);
        float seenLowest = std::numeric_limits<float>::infinity();
        bool outside = false;
        const DifferentialEvolutionObjective watched =
            [&] (const capture::FloatArray& x, capture::FloatArray* g, void* d)
        {
            for (const float v : x)
                outside = outside || v < c.lower || v > c.upper;
            const float value = c.objective (x, g, d);
            seenLowest = std::min (seenLowest, value);
            return value;
        };
        const auto result = minimiseByDifferentialEvolution (watched, nullptr, s);
        EXPECT_FALSE (outside);
        // The value returned must be exactly the lowest one evaluated, so no better candidate may
        // be lost along the way.
        EXPECT_EQ (result.value, seenLowest);
        for (const float v : result.solution)
            EXPECT_NEAR (v, c.optimum, c.tolerance);
    }
}

TEST (DifferentialEvolution, ParallelRunsEqualSerialRunsForOneSeed)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = settingsFor (c);
        // Fewer generations suffice, since the runs are compared with each other and not with the
        // optimum. Exact equality requires that random draws and replacements do not depend on
        // thread timing.
        s.generations = 80;
        const auto serial = minimiseByDifferentialEvolution (c.objective, nullptr, s);
        s.parallel = true;
        const auto parallel = minimiseByDifferentialEvolution (c.objective, nullptr, s);
        EXPECT_EQ (serial.value, parallel.value);
        EXPECT_EQ (serial.generations, parallel.generations);
        for (std::size_t j = 0; j < c.dimensions; ++j)
            EXPECT_EQ (serial.solution[j], parallel.solution[j]);
    }
}

TEST (DifferentialEvolution, ConvergenceTestProgressAndCancel)
{
    auto s = settingsFor (cases[0]);
    std::atomic<double> progress { -1.0 };
    s.progress = &progress;
    s.checkFrequency = 20;
    s.tolerance = 0.001;
    const auto converged = minimiseByDifferentialEvolution (sphere, nullptr, s);
    EXPECT_LT (converged.generations, s.generations);
    EXPECT_EQ (converged.generations % 20, 0);
    // Progress is the last generation's index modulo 100: stopping after 120 generations leaves
    // 119 % 100 = 19, or 0.19.
    EXPECT_DOUBLE_EQ (progress.load(), static_cast<double> ((converged.generations - 1) % 100) / 100.0);

    // The progress falls back every hundred generations.
    s.checkFrequency = 0;
    // The last index is 100, which wraps to 0. The earlier run ended on a multiple of 20 and so
    // could not have left 0 behind.
    s.generations = 101;
    minimiseByDifferentialEvolution (sphere, nullptr, s);
    EXPECT_DOUBLE_EQ (progress.load(), 0.0);

    std::atomic<bool> cancel { false };
    s.cancel = &cancel;
    int calls = 0;
    const DifferentialEvolutionObjective cancelling =
        [&] (const capture::FloatArray& x, capture::FloatArray* g, void* d)
    {
        // With 100 candidates, the first 100 calls score the initial population and the next 200
        // two generations, so call 300 cancels at the end of the second.
        if (++calls == 3 * s.populationSize)
            cancel = true;
        return sphere (x, g, d);
    };
    const auto cut = minimiseByDifferentialEvolution (cancelling, nullptr, s);
    EXPECT_TRUE (cut.cancelled);
    EXPECT_EQ (cut.generations, 2);
}

TEST (DifferentialEvolution, NonFiniteValuesNeverWin)
{
    auto s = settingsFor (cases[0]);
    s.generations = 50;
    // NaN covers a band around the optimum's first coordinate, so the best finite values lie at
    // its edges, near 0.25. Comparisons with NaN are false, so a candidate that starts as NaN
    // needs handling of its own.
    const DifferentialEvolutionObjective holes = [] (const capture::FloatArray& x, capture::FloatArray* g, void* d)
    { return x[0] > 0.5f && x[0] < 1.5f ? std::numeric_limits<float>::quiet_NaN() : sphere (x, g, d); };
    const auto result = minimiseByDifferentialEvolution (holes, nullptr, s);
    EXPECT_TRUE (std::isfinite (result.value));
    EXPECT_FALSE (result.solution[0] > 0.5f && result.solution[0] < 1.5f);
}
