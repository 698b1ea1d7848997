// The whole module chain at 48 kHz, every module placed, stereo blocks of 32 to 1024 samples: once with every
// module switched on (what a busy preset costs; the convolution reverb dominates) and once with every module
// switched off (the chain's own work: compensation delay, ordering, the limiter's and lo-fi's delays, the matching
// EQ's half-rate round trip). Beside them, a plain loop that copies the same buffers with a gain, the least any
// chain could do per block; the ratio of the two is the chain's overhead. Each call is timed on its own: mean per
// sample and the worst block, and as real-time figures at 48 kHz: "rt_factor", the audio's duration over the mean
// call's time (40 means forty times faster than real time), and "worst_block_fraction", the worst call over its
// block's duration. The chain cases run five repetitions; their median aggregates are the figures to quote (the
// median over repetitions of the worst call).
//
// The modules read their impulse responses and the tape hiss from the resources folder; run from the build tree,
// the generated archives there are used (the folder's development fallback, which says so on standard output).
// Allocations per processing call are checked by KestruneCoreTest (zero), not here.

#include "models/orvanta/Kestrune/KestruneCore.h"
#include "models/orvanta/Kestrune/KestruneCoreLayout.h"

#include "BenchSignals.h"
#include "BlockTimer.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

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

/** One core per configuration for the whole run: building one, and bringing its impulse responses to 48 kHz,
    costs far more than any case measures. A case only sets its block size. */
Sorvik::KestruneCore& coreFor (bool modulesOn)
{
    static std::unique_ptr<Sorvik::KestruneCore> cores[2];
    auto& core = cores[modulesOn ? 1 : 0];

    if (core == nullptr)
    {
        core = std::make_unique<Sorvik::KestruneCore>();
        core->setSampleRate (sampleRate);

        for (int module = 0; module < Sorvik::KestruneChainOrder::numModules; ++module)
            core->setMetadataValue (Sorvik::KestruneCoreLayout::positionKey (module), module + 1);

        for (const int status : { 1, 2, 3, 4, 5, 6, 105, 106, 124, 130, 134, 158, 207, 214, 222 })
            core->setParameterValue (status, modulesOn ? 1.0f : 0.0f);
    }

    return *core;
}

void chain (benchmark::State& state, bool modulesOn)
{
    shareResourcesAcrossCases();
    const auto blockSize = (int) state.range (0);

    auto& core = coreFor (modulesOn);
    const auto inL = sinePlusNoise (blockSize, sampleRate, 440.0, 0.5, 0.1, 1);
    const auto inR = sinePlusNoise (blockSize, sampleRate, 660.0, 0.5, 0.1, 2);
    std::vector<double> outL ((std::size_t) blockSize), outR ((std::size_t) blockSize);

    // A new block size restarts the core and lets it settle, long enough for the impulse responses to be taken up
    // and every partition of the reverb to be in place; the repetitions of a size go on from there.
    static int settledBlockSize[2] = { 0, 0 };

    if (std::exchange (settledBlockSize[modulesOn ? 1 : 0], blockSize) != blockSize)
    {
        core.setMaximumBlockSize (blockSize);
        core.reset();

        for (int done = 0; done < settleSamples; done += blockSize)
            core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
    }

    BlockTimer times;

    for (auto _ : state)
    {
        times.time ([&] { core.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize); });
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();
    }

    report (state, times, blockSize);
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

BENCHMARK_CAPTURE (chain, everyModuleOn, true)->RangeMultiplier (2)->Range (32, 1024)->Repetitions (5);
BENCHMARK_CAPTURE (chain, everyModuleOff, false)->RangeMultiplier (2)->Range (32, 1024)->Repetitions (5);
BENCHMARK (plainCopyWithGain)->RangeMultiplier (2)->Range (32, 1024);
} // namespace
