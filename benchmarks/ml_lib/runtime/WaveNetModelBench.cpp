// The captured-model runtime at play, beside the plain loops it must agree with.
//
// - process/<configuration>/<block>: WaveNetModel on a 48 kHz signal, in `process` calls of 4096 samples or in
//   processBlock calls of a host's 64 or 512, for the example configuration (8 and 4 channels) and a 16-channel
//   one; every product of both runs on an unrolled kernel. Each call is timed
//   on its own; the counters give ns per sample, the mean and worst call as a fraction of the call's real-time
//   length at 48 kHz ("*_rt": 1 means the call took as long as the audio it produced; a rewind every 65536 samples
//   makes some calls dearer), and the same samples through the naive double-precision network of the tests
//   ("naive_*", plain loops over the whole block with std::tanh), with our time over its ("ratio_vs_naive", below
//   1 is faster). Beside ours, the same model on the kernels it ran before the fused layer kernel (the matrix-
//   product path every machine has, WaveNetModel::useReferenceKernels) on the same samples in the same iteration:
//   "reference_*", and "speedup_vs_reference" its time over ours (above 1 is faster).
// - matMul/M/K/N: each shape with an unrolled kernel, and a few odd ones on the general kernel, over N columns (a
//   host block of 64, or a 4096-sample `process` call), beside cblas_sgemm (OpenBLAS, one thread) on the same
//   operands in the same iteration; "ratio_vs_cblas" is our time over the CBLAS one (below 1 is faster). The
//   runtime itself never calls cblas_sgemm: OpenBLAS takes a mutex on every call.

#include "runtime/MatMul.h"
#include "runtime/WaveNetModel.h"

#include "accelerate/Accelerate.h"
#include "accelerate/BlasThreading.h"

#include "ModelDocuments.h"
#include "NaiveWaveNet.h"
#include "RuntimeModels.h"

#include "BenchSignals.h"
#include "BlockTimer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
using kestrune::bench::BlockTimer;
using kestrune::bench::seededNoise;
using namespace kestrune::test;

constexpr double sampleRate = 48000.0;

ModelConfig configNamed (int index)
{
    return index == 0 ? exampleConfig() : sixteenChannelConfig();
}

void process (benchmark::State& state)
{
    const auto config = configNamed (static_cast<int> (state.range (0)));
    const auto block = static_cast<std::size_t> (state.range (1));
    const auto weights = seededWeights (config, 1);
    auto model = buildModel (config, weights);
    auto referenceModel = buildModel (config, weights);
    referenceModel->useReferenceKernels();
    const NaiveWaveNet naive (config, asStored (weights));

    // Ten seconds of signal, played round and round; the model keeps its histories across the wrap.
    const auto input = makeSignal (static_cast<std::size_t> (10 * sampleRate), sampleRate, 2);
    std::vector<float> output (block);
    std::vector<float> referenceOutput (block);

    for (auto* m : { model.get(), referenceModel.get() })
    {
        m->setMaximumBlockSize (block);
        m->setGainTargets (1.0f, 1.0f);
    }

    BlockTimer ours, previous, reference;
    std::size_t position = 0;
    // The naive network is far slower; it runs on every sixteenth call, on the same samples as ours.
    long call = 0;

    for (auto _ : state)
    {
        if (position + block > input.size())
            position = 0;

        const float* source = input.data() + position;
        ours.time (
            [&]
            {
                if (block == WaveNetModel::processBlockLength)
                    model->process (source, nullptr, output.data());
                else
                    model->processBlock (source, nullptr, output.data(), block);
            });
        benchmark::DoNotOptimize (output.data());

        previous.time (
            [&]
            {
                if (block == WaveNetModel::processBlockLength)
                    referenceModel->process (source, nullptr, referenceOutput.data());
                else
                    referenceModel->processBlock (source, nullptr, referenceOutput.data(), block);
            });
        benchmark::DoNotOptimize (referenceOutput.data());

        if (call++ % 16 == 0)
        {
            state.PauseTiming();
            const std::vector<float> slice (source, source + block);
            std::vector<double> expected;
            reference.time ([&] { expected = naive.run (slice, nullptr, sampleRate); });
            benchmark::DoNotOptimize (expected.data());
            state.ResumeTiming();
        }

        position += block;
    }

    const double blockNs = double (block) / sampleRate * 1e9;
    state.counters["ours_ns_per_sample"] = ours.mean() / double (block);
    state.counters["ours_mean_rt"] = ours.mean() / blockNs;
    state.counters["ours_worst_rt"] = ours.worst / blockNs;
    state.counters["naive_ns_per_sample"] = reference.mean() / double (block);
    state.counters["naive_mean_rt"] = reference.mean() / blockNs;
    state.counters["ratio_vs_naive"] = ours.mean() / reference.mean();
    state.counters["reference_ns_per_sample"] = previous.mean() / double (block);
    state.counters["reference_worst_rt"] = previous.worst / blockNs;
    state.counters["speedup_vs_reference"] = previous.mean() / ours.mean();
    state.SetItemsProcessed (state.iterations() * static_cast<long> (block));
}

void matMulShape (benchmark::State& state)
{
    const auto M = static_cast<std::size_t> (state.range (0));
    const auto K = static_cast<std::size_t> (state.range (1));
    const auto N = static_cast<std::size_t> (state.range (2));
    kestrune::platform::useSingleThreadedBlas();
    const auto A = seededNoise<float> (M * K, 1);
    const auto B = seededNoise<float> (K * N, 2);
    std::vector<float> C (M * N, 0.0f);

    BlockTimer unrolled, blas;

    for (auto _ : state)
    {
        unrolled.time ([&] { matMul (M, N, K, A.data(), M, B.data(), K, 1.0f, C.data(), M); });
        benchmark::DoNotOptimize (C.data());
        benchmark::ClobberMemory();

        blas.time (
            [&]
            {
                cblas_sgemm (CblasColMajor, CblasNoTrans, CblasNoTrans, int (M), int (N), int (K), 1.0f, A.data(),
                             int (M), B.data(), int (K), 1.0f, C.data(), int (M));
            });
        benchmark::DoNotOptimize (C.data());
        benchmark::ClobberMemory();

        // Accumulating for ever would run into infinities.
        std::fill (C.begin(), C.end(), 0.0f);
    }

    state.counters["unrolled_ns_per_column"] = unrolled.mean() / double (N);
    state.counters["cblas_ns_per_column"] = blas.mean() / double (N);
    state.counters["ratio_vs_cblas"] = unrolled.mean() / blas.mean();
}
} // namespace

// (configuration: 0 the example, 1 sixteen channels; block length)
BENCHMARK (process)
    ->ArgNames ({ "config", "block" })
    ->Args ({ 0, 64 })
    ->Args ({ 0, 512 })
    ->Args ({ 0, 4096 })
    ->Args ({ 1, 64 })
    ->Args ({ 1, 512 })
    ->Args ({ 1, 4096 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (matMulShape)
    ->Name ("matMul")
    ->ArgNames ({ "M", "K", "N" })
    ->ArgsProduct ({ { 8 }, { 1, 8, 16 }, { 64, 4096 } })
    ->ArgsProduct ({ { 16 }, { 1, 16 }, { 64, 4096 } })
    ->ArgsProduct ({ { 1 }, { 4, 8 }, { 64, 4096 } })
    ->ArgsProduct ({ { 4 }, { 1, 4, 8 }, { 64, 4096 } })
    ->ArgsProduct ({ { 3, 5 }, { 5, 3 }, { 64, 4096 } })
    ->Unit (benchmark::kMicrosecond);
