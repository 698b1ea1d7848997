// The whole module chain at 48 kHz, every module placed, stereo blocks of 32 to 1024 samples: once with every
// module switched on (what a busy preset costs; the convolution reverb dominates), once with every module
// switched on after a long silence (what the same preset costs between takes, when every decaying state has run
// down towards nothing), and once with every module switched off (the chain's own work: compensation delay,
// ordering, the limiter's and lo-fi's delays, the matching EQ's half-rate round trip). Beside them, a plain loop
// that copies the same buffers with a gain, the least any chain could do per block; the ratio of the two is the
// chain's overhead. Each call is timed on its own: mean per sample and the worst block, and as real-time figures at
// 48 kHz: "rt_factor", the audio's duration over the mean call's time (40 means forty times faster than real
// time), and "worst_block_fraction", the worst call over its block's duration. The chain cases run five
// repetitions; their median aggregates are the figures to quote (the median over repetitions of the worst call).
//
// The worst call of a repetition is the chain's own longest block plus whatever the machine took from it: on a
// shared or virtual machine a thread loses tens to hundreds of microseconds to interrupts and other tasks several
// times a second, and whole milliseconds when the cores are busy. Two more figures tell the two apart:
// - "periodic_worst_fraction": the chain's work that comes round with the block count (a long convolution
//   partition's transforms, a table refill) lands on the same calls of every cycle. Calls are grouped by their
//   place in a cycle of 16384 samples (every power-of-two period up to that length repeats within it), and the
//   figure is the largest group median over the block's duration: the worst block the chain makes itself, with
//   the machine's random interruptions voted out.
// - "steady_loop_worst_fraction": a fixed arithmetic loop as long as the chain's mean call, timed between the
//   chain's calls: the worst call the machine alone makes of a call that long, in the same run.
// Every repetition starts with a cycle of untimed calls, so no repetition times the caches refilling after the
// library's own work.
//
// The modules read their impulse responses and the tape hiss from the resources folder; run from the build tree,
// the generated archives there are used (the folder's development fallback, which says so on standard output).
// Allocations per processing call are checked by KestruneCoreTest (zero), not here.

#include "models/chain/KestruneCore.h"
#include "models/chain/KestruneCoreLayout.h"

#include "BenchSignals.h"
#include "BlockTimer.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
using kestrune::bench::BlockTimer;
using kestrune::bench::sinePlusNoise;

constexpr float sampleRate = 48000.0f;
constexpr int settleSamples = 2 * 48000;

/** Points the resources folder at the generated archives, and keeps the process-wide resources alive across
    the cases, as other plug-in instances would: otherwise every case would decode the tape hiss and resample it
    to 48 kHz again, which takes far longer than the measurement. */
void shareResourcesAcrossCases()
{
    static const auto keep = []
    {
        const auto buildTree = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory();

        if (buildTree.getFileName() == "build")
            buildTree.setAsCurrentWorkingDirectory();

        auto hiss = TapeHiss::WAVFileLoader::getShared();
        hiss->getResampled ((int) sampleRate);

        return std::make_tuple (hiss, Sorvik::KestruneConvolutionReverbProcessor::ReverbIRDescriptor::getShared(),
                                Sorvik::KestruneDelayProcessor::DelayIRDescriptor::getShared());
    }();

    benchmark::DoNotOptimize (&keep);
}

/** The mean time per sample and the worst block, and both against the block's duration at 48 kHz. */
void report (benchmark::State& state, const BlockTimer& times, int blockSize)
{
    const double blockNs = (double) blockSize / (double) sampleRate * 1.0e9;
    state.counters["ns_per_sample"] = times.mean() / blockSize;
    state.counters["worst_block_us"] = times.worst / 1000.0;
    state.counters["rt_factor"] = blockNs / times.mean();
    state.counters["worst_block_fraction"] = times.worst / blockNs;
    state.SetItemsProcessed (times.calls * blockSize);
}

enum Configuration
{
    everyModuleOn,
    everyModuleOnSilence,
    everyModuleOff,
    numConfigurations
};

/** One core per configuration for the whole run: building one, and bringing its impulse responses to 48 kHz,
    costs far more than any case measures. A case only sets its block size. */
Sorvik::KestruneCore& coreFor (Configuration configuration)
{
    static std::unique_ptr<Sorvik::KestruneCore> cores[numConfigurations];
    auto& core = cores[configuration];

    if (core == nullptr)
    {
        core = std::make_unique<Sorvik::KestruneCore>();
        core->setSampleRate (sampleRate);

        for (int module = 0; module < Sorvik::KestruneChainOrder::numModules; ++module)
            core->setMetadataValue (Sorvik::KestruneCoreLayout::positionKey (module), module + 1);

        for (const int status : { 1, 2, 3, 4, 5, 6, 105, 106, 124, 130, 134, 158, 207, 214, 222 })
            core->setParameterValue (status, configuration == everyModuleOff ? 0.0f : 1.0f);
    }

    return *core;
}

// The longest period of the chain's block-bound work: the convolvers' longest partitions (8192 samples) and every
// shorter power of two repeat within it.
constexpr int cycleSamples = 16384;

// Long enough for every filter, envelope and tail to have decayed as far as it ever will.
constexpr int silenceSamples = 20 * 48000;

/** Dependent integer steps, the same work on every call: the spread of its call times is the machine's. */
std::uint64_t steadyLoop (std::uint64_t value, long steps) noexcept
{
    for (long i = 0; i < steps; ++i)
    {
        value = value * 6364136223846793005ull + 1442695040888963407ull;
        value ^= value >> 29;
    }

    return value;
}

/** Steps of steadyLoop that take about ns nanoseconds, from the quickest of a few timed runs. */
long steadyLoopStepsFor (double ns)
{
    constexpr long probeSteps = 1 << 16;
    double quickest = 1.0e300;

    for (int run = 0; run < 5; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (steadyLoop ((std::uint64_t) run, probeSteps));
        quickest = std::min (
            quickest, std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count());
    }

    return std::max (1L, (long) (ns / (quickest / (double) probeSteps)));
}

/** The largest median over the calls at the same place of the cycle (calls[i] was call i of the repetition). */
double worstPhaseMedian (const std::vector<double>& calls, int phases)
{
    double worst = 0.0;
    std::vector<double> group;

    for (int phase = 0; phase < phases; ++phase)
    {
        group.clear();

        for (auto i = (std::size_t) phase; i < calls.size(); i += (std::size_t) phases)
            group.push_back (calls[i]);

        if (group.empty())
            continue;

        const auto middle = group.begin() + (std::ptrdiff_t) (group.size() / 2);
        std::nth_element (group.begin(), middle, group.end());
        worst = std::max (worst, *middle);
    }

    return worst;
}

void chain (benchmark::State& state, Configuration configuration)
{
    shareResourcesAcrossCases();
    const auto blockSize = (int) state.range (0);

    auto& core = coreFor (configuration);
    const auto music = configuration != everyModuleOnSilence;
    auto inL = sinePlusNoise (blockSize, sampleRate, 440.0, 0.5, 0.1, 1);
    auto inR = sinePlusNoise (blockSize, sampleRate, 660.0, 0.5, 0.1, 2);
    std::vector<double> outL ((std::size_t) blockSize), outR ((std::size_t) blockSize);
    auto run = [&] { core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize); };

    // A new block size restarts the core and lets it settle, long enough for the impulse responses to be taken up
    // and every partition of the reverb to be in place (and, for silence, for every tail to die away); the
    // repetitions of a size go on from there.
    static int settledBlockSize[numConfigurations] {};

    if (std::exchange (settledBlockSize[configuration], blockSize) != blockSize)
    {
        core.setMaximumBlockSize (blockSize);
        core.reset();

        for (int done = 0; done < settleSamples; done += blockSize)
            run();

        if (! music)
        {
            std::fill (inL.begin(), inL.end(), 0.0);
            std::fill (inR.begin(), inR.end(), 0.0);

            for (int done = 0; done < silenceSamples; done += blockSize)
                run();
        }
    }

    if (! music)
    {
        std::fill (inL.begin(), inL.end(), 0.0);
        std::fill (inR.begin(), inR.end(), 0.0);
    }

    const int phases = std::max (cycleSamples / blockSize, 1);
    BlockTimer warmUp;

    for (int call = 0; call < phases; ++call)
        warmUp.time (run);

    const long steadySteps = steadyLoopStepsFor (warmUp.mean());
    std::vector<double> calls;
    calls.reserve ((std::size_t) state.max_iterations);
    BlockTimer times, steady;
    std::uint64_t steadyValue = 0;

    for (auto _ : state)
    {
        times.time (run);
        calls.push_back (times.latest);
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();

        state.PauseTiming();
        steady.time ([&] { steadyValue = steadyLoop (steadyValue, steadySteps); });
        benchmark::DoNotOptimize (steadyValue);
        state.ResumeTiming();
    }

    report (state, times, blockSize);
    const double blockNs = (double) blockSize / (double) sampleRate * 1.0e9;
    state.counters["periodic_worst_fraction"] = worstPhaseMedian (calls, phases) / blockNs;
    state.counters["steady_loop_worst_fraction"] = steady.worst / blockNs;
}

void plainCopyWithGain (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto inL = sinePlusNoise (blockSize, sampleRate, 440.0, 0.5, 0.1, 1);
    const auto inR = sinePlusNoise (blockSize, sampleRate, 660.0, 0.5, 0.1, 2);
    std::vector<double> outL ((std::size_t) blockSize), outR ((std::size_t) blockSize);
    const double gain = 0.5;
    BlockTimer times;

    for (auto _ : state)
    {
        times.time (
            [&]
            {
                for (int i = 0; i < blockSize; ++i)
                    outL[(std::size_t) i] = gain * inL[(std::size_t) i];

                for (int i = 0; i < blockSize; ++i)
                    outR[(std::size_t) i] = gain * inR[(std::size_t) i];
            });
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();
    }

    report (state, times, blockSize);
}

BENCHMARK_CAPTURE (chain, everyModuleOn, everyModuleOn)->RangeMultiplier (2)->Range (32, 1024)->Repetitions (5);
BENCHMARK_CAPTURE (chain, everyModuleOnSilence, everyModuleOnSilence)
    ->Arg (32)
    ->Arg (64)
    ->Arg (256)
    ->Arg (1024)
    ->Repetitions (5);
BENCHMARK_CAPTURE (chain, everyModuleOff, everyModuleOff)->RangeMultiplier (2)->Range (32, 1024)->Repetitions (5);
BENCHMARK (plainCopyWithGain)->RangeMultiplier (2)->Range (32, 1024);
} // namespace
