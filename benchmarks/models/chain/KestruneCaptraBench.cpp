// The capture host's stereo entry, live input, at 44.1, 48 and 96 kHz host rate with blocks of 64 and 512
// samples, in three configurations:
// - defaults: the host as built (EQs, preamp, compressor and final limiter in the chain);
// - everyModuleOn: all fifteen modules placed and switched on at their defaults;
// - worstCase: every module on, the three EQs at their steepest slopes, the captured preamp playing a two-array
//   model, and the longest reverb with its longest decay;
// - everyModuleOnReferenceFilters (48 kHz only): everyModuleOn with the over- and undersamplers filtering through
//   their reference FFT convolvers instead of their direct polyphase filters, the peer of everyModuleOn.
// Below 88.2 kHz the chain runs twice oversampled. Each call is timed on its own: the mean and the worst call as a
// fraction of the block's real time ("mean_rt", "worst_rt"; 1 is just in time) and the mean as a multiple of real
// time ("x_realtime"); the stages the host times itself (dry copy, dry delay, oversampled chain, final stage, mix)
// as their share of the mean. Beside them, a plain loop that copies the block with a gain: "ratio_to_copy" is the
// host's mean over that loop's, measured in the same case.
//
// The modules read their impulse responses and the tape hiss from the generated archives of the build tree.
// Allocations and locks per call are checked by KestruneCaptraTest (zero), not here.

#include "models/chain/KestruneCaptra.h"
#include "models/chain/KestruneCoreLayout.h"

#include "BenchSignals.h"
#include "BlockTimer.h"
#include "ModelDocuments.h"
#include "core/diagnostics/TimingRegistry.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace
{
using kestrune::bench::BlockTimer;
using kestrune::bench::sinePlusNoise;
using Sorvik::KestruneCaptra;

enum Configuration
{
    defaults,
    everyModuleOn,
    worstCase,
    everyModuleOnReferenceFilters
};

void useBuildTreeArchives()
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

void configure (KestruneCaptra& host, Configuration configuration)
{
    if (configuration == defaults)
        return;

    for (int module = 0; module < Sorvik::KestruneChainOrder::numModules; ++module)
        host.setMetadataValue (Sorvik::KestruneCoreLayout::positionKey (module), module + 1);

    for (const int status : { 1, 2, 3, 4, 5, 6, 8, 9, 10, 135, 139, 163, 206, 213, 221 })
        host.setParameterValue (status, 1.0f);

    if (configuration == everyModuleOnReferenceFilters)
    {
        // The FFT convolvers the over- and undersamplers' direct filters stand in for: the host's oversampler and
        // both undersamplers around the chain's matching EQ.
        host.getChainOversampler().setUsesReferenceFilters (true);
        auto& matchingEq = host.getCore().matchingEqWrapper;
        matchingEq.setUsesReferenceFilters (true);

        if (auto* inner = dynamic_cast<Sorvik::FFTConvolutionFIRUndersamplerWrapper*> (matchingEq.getProcessors()[0]))
            inner->setUsesReferenceFilters (true);
    }

    if (configuration != worstCase)
        return;

    // The three EQs: high- and low-pass and every band at the steepest slope, away from the edges.
    for (const int first : { 11, 67, 140 })
    {
        host.setParameterValue (first + 2, 0.2f);  // HP frequency
        host.setParameterValue (first + 3, 1.0f);  // HP slope
        host.setParameterValue (first + 21, 0.8f); // LP frequency
        host.setParameterValue (first + 22, 1.0f); // LP slope

        for (int band = 0; band < 3; ++band)
            host.setParameterValue (first + 7 + 5 * band, 0.8f); // band gain
    }

    for (int slope = 194; slope <= 199; ++slope)
        host.setParameterValue (slope, 1.0f);

    for (int slope = 203; slope <= 205; ++slope)
        host.setParameterValue (slope, 1.0f);

    const auto config = kestrune::test::exampleConfig();
    const auto document = kestrune::test::makeDocument (config, kestrune::test::seededWeights (config, 11), 48000.0);
    host.setMetadataValue ("CaptraSaturationDescription", document.dump());
    host.setMetadataValue ("SaturationModel", "Captra");

    host.setMetadataValue ("ReverbModel", "Heaven/Hall 1/Long.wav");
    host.setParameterValue (102, 1.0f); // "Reverb Decay"
}

/** One host per rate and configuration for the whole run: building one and bringing its impulse responses to its
    rate costs far more than a case measures. A case only sets its block size. */
KestruneCaptra& hostFor (float rate, Configuration configuration)
{
    static std::map<std::pair<float, int>, std::unique_ptr<KestruneCaptra>> hosts;
    auto& host = hosts[{ rate, (int) configuration }];

    if (host == nullptr)
    {
        host = std::make_unique<KestruneCaptra>();
        host->setSampleRate (rate);
        host->setMaximumBlockSize (512);
        configure (*host, configuration);
    }

    return *host;
}

/** A label's count and sum of values so far on this thread, to take the mean of one case. */
struct StageTotals
{
    double count = 0.0;
    double sum = 0.0;

    static StageTotals of (const char* label)
    {
        auto& stats = Sorvik::findThreadEntry (label);
        return { (double) stats.count.load(), stats.sum.load() };
    }
};

const char* const stageLabels[] = { "p1dryBufferCopy", "p2latencyCompensationDelay", "p3oversampler",
                                    "p4noLimDelayOrLim", "p9mixProc" };

void captra (benchmark::State& state, Configuration configuration)
{
    useBuildTreeArchives();
    const auto rate = (float) state.range (0);
    const auto blockSize = (int) state.range (1);

    auto& host = hostFor (rate, configuration);
    host.reset();

    const auto inL = sinePlusNoise (blockSize, rate, 440.0, 0.5, 0.1, 1);
    const auto inR = sinePlusNoise (blockSize, rate, 660.0, 0.5, 0.1, 2);
    std::vector<double> outL ((std::size_t) blockSize), outR ((std::size_t) blockSize);
    std::vector<double> copyL ((std::size_t) blockSize), copyR ((std::size_t) blockSize);

    // Two seconds: the impulse responses and the captured model are taken up, every reverb partition is in place.
    for (int done = 0; done < 2 * (int) rate; done += blockSize)
        host.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);

    std::vector<StageTotals> before;

    for (const auto* label : stageLabels)
        before.push_back (StageTotals::of (label));

    BlockTimer ours, copy;

    for (auto _ : state)
    {
        ours.time ([&] { host.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize); });
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();

        copy.time (
            [&]
            {
                for (int i = 0; i < blockSize; ++i)
                    copyL[(std::size_t) i] = 0.5 * inL[(std::size_t) i];

                for (int i = 0; i < blockSize; ++i)
                    copyR[(std::size_t) i] = 0.5 * inR[(std::size_t) i];
            });
        benchmark::DoNotOptimize (copyL.data());
        benchmark::ClobberMemory();
    }

    const double blockNs = 1.0e9 * blockSize / rate;
    state.counters["mean_rt"] = ours.mean() / blockNs;
    state.counters["worst_rt"] = ours.worst / blockNs;
    state.counters["x_realtime"] = blockNs / ours.mean();
    state.counters["ratio_to_copy"] = ours.mean() / copy.mean();

    for (std::size_t k = 0; k < std::size (stageLabels); ++k)
    {
        const auto after = StageTotals::of (stageLabels[k]);
        const auto calls = after.count - before[k].count;

        if (calls > 0.0)
            state.counters[std::string (stageLabels[k]).substr (0, 2) + "_share"] =
                (after.sum - before[k].sum) / calls * 1.0e9 / ours.mean();
    }

    state.SetItemsProcessed (ours.calls * blockSize);
}

void rates (benchmark::internal::Benchmark* b)
{
    for (const int rate : { 44100, 48000, 96000 })
        for (const int block : { 64, 512 })
            b->Args ({ rate, block });
}

BENCHMARK_CAPTURE (captra, defaults, defaults)->Apply (rates)->UseRealTime();
BENCHMARK_CAPTURE (captra, everyModuleOn, everyModuleOn)->Apply (rates)->UseRealTime();
BENCHMARK_CAPTURE (captra, worstCase, worstCase)->Apply (rates)->UseRealTime();
BENCHMARK_CAPTURE (captra, everyModuleOnReferenceFilters, everyModuleOnReferenceFilters)
    ->Args ({ 48000, 64 })
    ->Args ({ 48000, 512 })
    ->UseRealTime();
} // namespace
