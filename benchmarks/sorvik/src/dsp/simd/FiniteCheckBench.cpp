// The chain's finite check after an entry (two channels of 128 samples, the 2x oversampled 64-sample block) on each
// road, beside a plain loop of std::isfinite as the reference.

#include "dsp/simd/FiniteCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Times one finite check over two channels of noise, with the road and sample type fixed as
// template arguments so that each registered benchmark contains a single variant. The noise is
// finite throughout, so what is measured is the full scan with no early exit.
constexpr int blockSamples = 128;

template <typename T>
std::vector<T> noise (unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<T> samples (blockSamples);

    for (auto& sample : samples)
        sample = (T) distribution (generator);

    return samples;
}

enum class Road
{
    plainLoop,
    baseline,
    avx2
};

template <typename T, Road road>
void finiteCheck (benchmark::State& state)
{
    // The AVX2 road is compiled in regardless of the CPU, so support is tested at run time;
    // without it the instructions could fault. Returning before the loop leaves this benchmark
    // reported as skipped while the others still run.
    if (road == Road::avx2 && ! Sorvik::FiniteCheck::cpuHasAvx2())
    {
        state.SkipWithError ("no AVX2 with FMA on this CPU");
        return;
    }

    auto left = noise<T> (1);
    auto right = noise<T> (2);
    const T* const channels[] = { left.data(), right.data() };

    for (auto _ : state)
    {
        // Makes the samples look possibly changed in each iteration, so the compiler cannot
        // compute the check once and reuse it.
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        bool finite = true;

        if constexpr (road == Road::plainLoop)
        {
            for (const auto* channel : channels)
                for (int i = 0; i < blockSamples; ++i)
                    finite = finite && std::isfinite (channel[i]);
        }
        else if constexpr (road == Road::baseline)
        {
            finite = Sorvik::FiniteCheck::allFiniteBaseline (channels, 2, blockSamples);
        }
        else
        {
            finite = Sorvik::FiniteCheck::allFiniteAvx2 (channels, 2, blockSamples);
        }

        // Without a use of the result, the whole check could be removed as dead code.
        benchmark::DoNotOptimize (finite);
    }

    // Counts samples across both channels: 2 * 128 = 256 per iteration.
    state.SetItemsProcessed (state.iterations() * 2 * blockSamples);
}
} // namespace

BENCHMARK_TEMPLATE (finiteCheck, double, Road::plainLoop);
BENCHMARK_TEMPLATE (finiteCheck, double, Road::baseline);
BENCHMARK_TEMPLATE (finiteCheck, double, Road::avx2);
BENCHMARK_TEMPLATE (finiteCheck, float, Road::plainLoop);
BENCHMARK_TEMPLATE (finiteCheck, float, Road::baseline);
BENCHMARK_TEMPLATE (finiteCheck, float, Road::avx2);
