// One training step of the standard capture configuration (batch 16, 8192-sample segments): forward, backward and
// the Adam steps of the engine's backward graph, at a given thread count. The PyTorch peer of the same network runs
// beside it from compare_pytorch.py, which reports the ratio.

#include "training/TrainingWrapper.h"

#include "StandardConfiguration.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
using nlohmann::json;

std::unique_ptr<Sorvik::TrainingWrapper> makeEngine (bool useGpu)
{
    std::ostringstream silenced;
    std::streambuf* previous = std::cout.rdbuf (silenced.rdbuf());
    auto built = std::make_unique<Sorvik::TrainingWrapper> (kestrune::bench::standardConfiguration(), 8192, 16, useGpu);
    std::cout.rdbuf (previous);

    std::mt19937 generator (7);
    std::uniform_real_distribution<float> values (-0.5f, 0.5f);
    for (ggml_tensor* t : { built->mInput, built->mTarget })
        for (int i2 = 0; i2 < t->ne[2]; ++i2)
            for (int i1 = 0; i1 < t->ne[1]; ++i1)
                for (int i0 = 0; i0 < t->ne[0]; ++i0)
                    ggml_set_f32_nd (t, i0, i1, i2, 0, values (generator));
    return built;
}

Sorvik::TrainingWrapper& engine()
{
    static std::unique_ptr<Sorvik::TrainingWrapper> instance = makeEngine (false);
    return *instance;
}

void trainingStep (benchmark::State& state)
{
    Sorvik::TrainingWrapper& e = engine();
    const int threads = static_cast<int> (state.range (0));
    ggml_cplan plan = ggml_graph_plan (&e.mGraphBackward, threads);
    std::vector<uint8_t> work (plan.work_size);
    plan.work_data = work.empty() ? nullptr : work.data();
    // Untimed, as PyTorch's steps beside it: the first step after the engine's build also pays for the first touch
    // of every page of its buffers.
    ggml_graph_compute (&e.mGraphBackward, &plan);

    for (auto _ : state)
    {
        ggml_graph_compute (&e.mGraphBackward, &plan);
        benchmark::DoNotOptimize (ggml_get_f32_1d (e.mLoss));
    }
    state.counters["samples/s"] = benchmark::Counter (8192.0 * 16.0, benchmark::Counter::kIsIterationInvariantRate);
}

// The same step on the GPU back end as the training loop drives it: upload the batch, compute, download the loss.
void trainingStepWebGpu (benchmark::State& state)
{
    static std::unique_ptr<Sorvik::TrainingWrapper> e = makeEngine (true);
    ggml_backend* backend = e->mBackend;
    if (e->mGpuBackend == nullptr)
    {
        state.SkipWithError ("no WebGPU device opened");
        return;
    }
    for (auto _ : state)
    {
        backend->iface.upload_tensor (backend, e->mInput);
        backend->iface.upload_tensor (backend, e->mTarget);
        backend->iface.graph_compute (backend, &e->mGraphBackward);
        backend->iface.download_tensor (backend, e->mLoss);
        benchmark::DoNotOptimize (ggml_get_f32_1d (e->mLoss));
    }
    state.counters["samples/s"] = benchmark::Counter (8192.0 * 16.0, benchmark::Counter::kIsIterationInvariantRate);
}

void threadCounts (benchmark::internal::Benchmark* b)
{
    const int all = static_cast<int> (std::thread::hardware_concurrency());
    b->Arg (1)->Arg (GGML_DEFAULT_N_THREADS);
    if (all != 1 && all != GGML_DEFAULT_N_THREADS)
        b->Arg (all);
}
} // namespace

BENCHMARK (trainingStep)->Apply (threadCounts)->ArgName ("threads")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (trainingStepWebGpu)->Unit (benchmark::kMillisecond)->UseRealTime();
