// Timing one stage as the chain times each of its entries (one clock read that ends this stage and starts the next,
// one record of the elapsed seconds), through the registry's default clock and records, beside the same step done
// the plain way: std::chrono::steady_clock read straight and a running mean updated by division.

#include "core/diagnostics/TimingRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace
{
/** A record kept the plain way: the running mean updated at every value. */
struct PlainRecord
{
    std::uint64_t count = 0;
    double mean = 0.0;
    double minimum = std::numeric_limits<double>::max();
    double maximum = std::numeric_limits<double>::min();

    void record (double value) noexcept
    {
        ++count;
        minimum = std::min (minimum, value);
        maximum = std::max (maximum, value);
        mean = (static_cast<double> (count - 1) * mean + value) / static_cast<double> (count);
    }
};

constexpr int stagesPerBlock = 25;

void timeStages_registry (benchmark::State& state)
{
    Sorvik::TimingRegistry::setClock (nullptr);
    auto& stats = Sorvik::findThreadEntry ("timeStages_registry");
    auto last = Sorvik::TimingRegistry::now();

    for (auto _ : state)
    {
        for (int stage = 0; stage < stagesPerBlock; ++stage)
        {
            stats.start.store (last, std::memory_order_relaxed);
            last = Sorvik::TimingRegistry::now();
            stats.recordElapsed (last);
        }

        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * stagesPerBlock);
    const auto scale = Sorvik::TimingRegistry::tickScale();
    state.counters["ticks_per_ns"] =
        scale.nanosecondsPerTick == 0 ? 0.0 : 4294967296.0 / static_cast<double> (scale.nanosecondsPerTick);
}

void timeStages_plainSteadyClock (benchmark::State& state)
{
    PlainRecord stats;
    auto last = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        for (int stage = 0; stage < stagesPerBlock; ++stage)
        {
            const auto now = std::chrono::steady_clock::now();
            stats.record (std::chrono::duration<double> (now - last).count());
            last = now;
        }

        benchmark::DoNotOptimize (stats);
    }

    state.SetItemsProcessed (state.iterations() * stagesPerBlock);
}
} // namespace

BENCHMARK (timeStages_registry);
BENCHMARK (timeStages_plainSteadyClock);
