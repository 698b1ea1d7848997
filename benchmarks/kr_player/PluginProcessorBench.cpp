// The plug-in's cost over the capture host it runs: processBlock per stereo frame beside the capture host's own
// process entry on the same, identically configured capture host, and the time to load the plug-in (construct
// and prepare) beside the capture host alone and beside a load through JUCE's VST3 host.

#include "BlockTimer.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** JUCE's message manager for the processors and the VST3 host. It is left to the process's end: tearing it down
    from a static destructor races the other statics that JUCE and the plug-in's shared objects keep. */
void runtime()
{
    [[maybe_unused]] static auto* const messageManager = juce::MessageManager::getInstance();
}

void fill (juce::AudioBuffer<float>& buffer, int block)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (channel, i,
                              0.25f * std::sin (0.0576f * (float) (channel + 1) * (float) (block * blockSize + i)));
}

void processBlockBesideCaptureHost (benchmark::State& state)
{
    runtime();
    KestruneProfilerAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize);
    kestrune::bench::BlockTimer ours, captureHost;
    int block = 0;

    for (auto _ : state)
    {
        fill (buffer, block++);
        ours.time ([&] { processor.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        fill (buffer, block++);
        for (int i = 0; i < blockSize; ++i)
        {
            inL[(size_t) i] = buffer.getSample (0, i);
            inR[(size_t) i] = buffer.getSample (1, i);
        }
        captureHost.time (
            [&]
            { processor.getCaptureHost().runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize); });
        benchmark::DoNotOptimize (outL.data());
    }

    state.counters["ours_ns_per_frame"] = ours.mean() / blockSize;
    state.counters["capture_host_ns_per_frame"] = captureHost.mean() / blockSize;
    state.counters["ratio_mean"] = ours.mean() / captureHost.mean();
    state.counters["ratio_worst"] = ours.worst / captureHost.worst;
    state.SetItemsProcessed (ours.calls * blockSize);
}
BENCHMARK (processBlockBesideCaptureHost)->Unit (benchmark::kMicrosecond);

double millisecondsOf (const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void loadBesideCaptureHost (benchmark::State& state)
{
    runtime();
    double ours = 0.0, captureHost = 0.0, hosted = 0.0;
    long loads = 0;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, KESTRUNE_VST3_BUNDLE_PATH);

    for (auto _ : state)
    {
        ours += millisecondsOf (
            []
            {
                auto processor = std::make_unique<KestruneProfilerAudioProcessor>();
                processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
                processor->prepareToPlay (sampleRate, blockSize);
            });

        captureHost += millisecondsOf (
            []
            {
                Sorvik::KestruneCaptra host;
                host.setMaximumBlockSize (blockSize);
                host.setSampleRate ((float) sampleRate);
            });

        if (! types.isEmpty())
            hosted += millisecondsOf (
                [&]
                {
                    juce::String error;
                    auto plugin =
                        format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);
                    if (plugin != nullptr)
                        plugin->prepareToPlay (sampleRate, blockSize);
                });

        ++loads;
    }

    state.counters["ours_ms"] = ours / (double) loads;
    state.counters["capture_host_ms"] = captureHost / (double) loads;
    state.counters["vst3_host_ms"] = hosted / (double) loads;
    state.counters["ratio"] = ours / captureHost;
}
BENCHMARK (loadBesideCaptureHost)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
