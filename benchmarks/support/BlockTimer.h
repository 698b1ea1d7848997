#pragma once

// The time of each call of one contender, read on the steady clock, and the counters that set ours beside JUCE's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace kestrune::bench
{
/** Mean and worst time per call of one contender, each call timed on its own. */
struct BlockTimer
{
    template <typename Body>
    void time (Body&& body)
    {
        const auto start = std::chrono::steady_clock::now();
        body();
        const double ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        latest = ns;
        total += ns;
        worst = std::max (worst, ns);
        ++calls;
    }

    double mean() const
    {
        return calls > 0 ? total / (double) calls : 0.0;
    }

    double total = 0.0, worst = 0.0, latest = 0.0;
    long calls = 0;
};

/** Our mean in ns per sample frame and JUCE's ("ours_ns_per_sample", "juce_ns_per_sample"), and our time over
    JUCE's for the mean and the worst call ("ratio_mean", "ratio_worst"; below 1 is faster). */
inline void reportBesideJuce (benchmark::State& state, const BlockTimer& ours, const BlockTimer& juce, int blockSize)
{
    state.counters["ours_ns_per_sample"] = ours.mean() / blockSize;
    state.counters["juce_ns_per_sample"] = juce.mean() / blockSize;
    state.counters["ratio_mean"] = ours.mean() / juce.mean();
    state.counters["ratio_worst"] = ours.worst / juce.worst;
    state.SetItemsProcessed (ours.calls * blockSize);
}
} // namespace kestrune::bench
