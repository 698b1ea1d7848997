// One epoch of the training job on the standard capture configuration, as the capture workflow runs it: shuffle,
// fill the segments with their history, the Adam steps of every batch on the engine's CPU back end (its own 4
// threads), the read-back and the captured-model document turned into compact text. compare_pytorch.py runs
// PyTorch's epoch over the same material beside it at 4 threads and reports the ratio.

#include "training/TrainingJob.h"

#include "StandardConfiguration.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace
{
using nlohmann::json;

/** Two full batches of 16 segments of 8192 samples. */
constexpr std::uint64_t epochSamples = 2 * 16 * 8192;

std::unique_ptr<Sorvik::TrainingJob> makeJob()
{
    auto job = std::make_unique<Sorvik::TrainingJob>();
    std::ostringstream silenced;
    std::streambuf* previous = std::cout.rdbuf (silenced.rdbuf());
    job->engine = std::make_unique<Sorvik::TrainingWrapper> (kestrune::bench::standardConfiguration(), 8192, 16, false);
    std::cout.rdbuf (previous);

    Tensor3D<float> input, target;
    input.resize (epochSamples, 2, 1);
    target.resize (epochSamples, 1, 1);
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> values (-0.5f, 0.5f);
    for (std::uint64_t i = 0; i < epochSamples; ++i)
    {
        input.data[i] = input.data[i + epochSamples] = values (generator);
        target.data[i] = std::tanh (3.0f * input.data[i]);
    }
    job->trainingData = std::make_unique<Sorvik::TrainingData>();
    job->trainingData->training.emplace (input, target);
    job->trainingData->validation.emplace (input, target);
    job->generator.seed (1);
    job->reset();
    return job;
}

void trainingEpoch (benchmark::State& state)
{
    auto job = makeJob();
    std::size_t textLength = 0;
    job->onModel = [&textLength] (json document) { textLength = document.dump().size(); };
    // Untimed, as PyTorch's first epoch beside it: the first epoch after the engine's build also pays for the first
    // touch of every page of its buffers.
    job->runEpoch();
    for (auto _ : state)
    {
        job->runEpoch(); // the job's thread stays idle: no work was given to it
        benchmark::DoNotOptimize (textLength);
    }
    state.counters["samples/s"] =
        benchmark::Counter (static_cast<double> (epochSamples), benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (trainingEpoch)->Unit (benchmark::kMillisecond)->UseRealTime();
