#pragma once

#include "capture/CaptureArrays.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace Sorvik
{
/**
    Settings of one differential-evolution run. The defaults are those the static-curve fit leaves alone; the dynamic
    fit changes the population, the convergence test, the print level, the threads and the progress output.
*/
struct DifferentialEvolutionSettings
{
    capture::FloatArray lowerBounds;
    capture::FloatArray upperBounds;
    int populationSize = 200;
    int generations = 1000;
    float crossoverRate = 0.7f;
    float mutationFactor = 0.8f;
    /** Every checkFrequency generations the run ends when the best value's relative change since the previous
        check is below tolerance; 0 never checks. */
    int checkFrequency = 0;
    double tolerance = 1e-8;
    int printLevel = 0;
    /** Evaluates each generation's candidates on hardware_concurrency() threads. */
    bool parallel = false;
    /** Receives (generation mod 100) / 100 after every generation. */
    std::atomic<double>* progress = nullptr;
    /** Tested before every generation; a set flag ends the run with the best candidate so far. */
    const std::atomic<bool>* cancel = nullptr;
    /** Seed of the run's random draws; without one, a fresh seed from std::random_device. */
    std::optional<std::uint64_t> seed;
};

struct DifferentialEvolutionResult
{
    capture::FloatArray solution;
    float value = 0.0f;
    int generations = 0;
    bool cancelled = false;
};

/** An objective in the fits' signature: candidate, an unused gradient, opaque data. */
using DifferentialEvolutionObjective = std::function<float (const capture::FloatArray&, capture::FloatArray*, void*)>;

/**
    Minimises the objective inside the bounds by differential evolution: a population drawn uniformly within the
    bounds; each generation, for every member, the trial best + F·(x_r1 − x_r2) crossed binomially with the member
    (rate CR, one coordinate always from the trial), kept inside the bounds by reflection (a second violation clamps),
    and taken when its value is no worse. A value that is not finite counts as +infinity.

    Every random draw of a generation is made before its candidates are evaluated, so one seed gives one result
    whether the candidates are evaluated serially or on several threads. The objective must then be safe to call
    concurrently.
*/
DifferentialEvolutionResult minimiseByDifferentialEvolution (const DifferentialEvolutionObjective& objective,
                                                             void* data, const DifferentialEvolutionSettings& settings);
} // namespace Sorvik
