// How long a plug-in instance takes to open: constructing a processing core and preparing it for 48 kHz stereo
// (rate, block size, reset), for the first instance of a process and for a second one while the first lives.
// The first pays for what instances share: the resource archives' indexes, the tape hiss and the impulse
// responses brought to the session's rate; the second finds them in place. Both cores are dropped at the end of
// an iteration, which frees the shared copies with their last user, so every iteration's first core starts from
// nothing again (the archive files stay in the page cache). Beside them, what most of the first instance's time
// went to before: one channel of the tape hiss resampled from 96 to 48 kHz with the kernel tabulated per phase
// (ours) and with the kernel evaluated at every tap (the reference).
//
// The file is named so that it registers, and runs, before the chain benchmarks, which keep one core of each
// configuration (and so the shared resources) alive for the rest of the process; with a filter, run it alone.

#include "models/chain/KestruneCore.h"
#include "models/resources/SampleRateConversion.h"

#include "BenchSignals.h"
#include "BlockTimer.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{
constexpr float sampleRate = 48000.0f;
constexpr int blockSize = 512;

void useTheBuildTreesArchives()
{
    static const bool done = []
    {
        const auto buildTree = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory();

        if (buildTree.getFileName() == "build")
            buildTree.setAsCurrentWorkingDirectory();

        return true;
    }();
    benchmark::DoNotOptimize (done);
}

std::unique_ptr<Sorvik::KestruneCore> constructAndPrepare()
{
    auto core = std::make_unique<Sorvik::KestruneCore>();
    core->setSampleRate (sampleRate);
    core->setMaximumBlockSize (blockSize);
    core->reset();
    return core;
}

double millisecondsOf (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void constructAndPrepareAt48k (benchmark::State& state)
{
    useTheBuildTreesArchives();
    double first = 0.0, second = 0.0, worstFirst = 0.0, worstSecond = 0.0;
    long runs = 0;

    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        auto one = constructAndPrepare();
        const auto firstMs = millisecondsOf (start);

        start = std::chrono::steady_clock::now();
        auto two = constructAndPrepare();
        const auto secondMs = millisecondsOf (start);

        first += firstMs;
        second += secondMs;
        worstFirst = std::max (worstFirst, firstMs);
        worstSecond = std::max (worstSecond, secondMs);
        ++runs;

        state.PauseTiming();
        two.reset();
        one.reset();
        state.ResumeTiming();
    }

    state.counters["first_ms"] = first / (double) runs;
    state.counters["second_ms"] = second / (double) runs;
    state.counters["worst_first_ms"] = worstFirst;
    state.counters["worst_second_ms"] = worstSecond;
}

/** A further instance while one lives, alone and repeated: the steadier figure for the second instance. */
void constructAndPrepareBesideAnother (benchmark::State& state)
{
    useTheBuildTreesArchives();
    const auto first = constructAndPrepare();

    for (auto _ : state)
        benchmark::DoNotOptimize (constructAndPrepare().get());
}

/** One channel of the hiss's length (4 s at 96 kHz) to 48 kHz. */
void resampleHissChannel (benchmark::State& state, bool tabulated)
{
    const auto input = kestrune::bench::sinePlusNoise (384000, 96000.0, 1000.0, 0.1, 0.05, 7);
    std::vector<float> channel (input.size());
    std::transform (input.begin(), input.end(), channel.begin(), [] (double x) { return (float) x; });

    for (auto _ : state)
        benchmark::DoNotOptimize (
            tabulated ? Sorvik::resampleRecording (channel.data(), (int) channel.size(), 96000.0, 48000.0)
                      : Sorvik::resampleRecordingDirect (channel.data(), (int) channel.size(), 96000.0, 48000.0));
}

BENCHMARK (constructAndPrepareAt48k)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (constructAndPrepareBesideAnother)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (resampleHissChannel, tabulated, true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (resampleHissChannel, directReference, false)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
