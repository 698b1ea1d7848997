// The plug-in's cost over the capture host it runs: processBlock per stereo frame beside the capture host's own
// process entry on the same, identically configured capture host, and the time to load the plug-in (construct
// and prepare) beside the capture host alone and beside a load through JUCE's VST3 host; and processBlock with the
// per-block usage report on beside the same with it off.

#include "BlockTimer.h"
#include "ExtendedReportHandler.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <sys/time.h>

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

/** processBlock with the usage report on beside the same processor with it off, blocks taken in turns, at the
    block size of the argument: the report costs per block, so small blocks show it most. */
void processBlockUsageReportOnVsOff (benchmark::State& state)
{
    runtime();
    const auto length = (int) state.range (0);
    KestruneProfilerAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, length);
    processor.prepareToPlay (sampleRate, length);

    juce::AudioBuffer<float> buffer (2, length);
    juce::MidiBuffer midi;
    kestrune::bench::BlockTimer on, off;
    int block = 0;

    const auto play = [&] (kestrune::bench::BlockTimer& timer, bool report)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                buffer.setSample (channel, i,
                                  0.25f * std::sin (0.0576f * (float) (channel + 1) * (float) (block * length + i)));
        ++block;
        processor.getUsageReporter().setEnabled (report);
        timer.time ([&] { processor.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    };

    for (auto _ : state)
    {
        play (on, true);
        play (off, false);
    }

    state.counters["on_ns_per_block"] = on.mean();
    state.counters["off_ns_per_block"] = off.mean();
    state.counters["ratio_mean"] = on.mean() / off.mean();
    state.counters["ratio_worst"] = on.worst / off.worst;
    state.SetItemsProcessed (on.calls * length);
}
BENCHMARK (processBlockUsageReportOnVsOff)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

/** One block's report alone (the record filled and queued, the handler's thread building reports meanwhile)
    beside the least a hand-over can do: the same fields stored into a preallocated single-producer ring. */
void usageReportBesideAPlainRing (benchmark::State& state)
{
    runtime();
    KestruneProfilerAudioProcessor processor;
    auto& reporter = processor.getUsageReporter();

    struct PlainRecord
    {
        std::int64_t wallClockMs;
        std::int32_t sampleRate, blockLength;
        bool editorOpen;
    };
    std::vector<PlainRecord> ring (8192);
    std::size_t write = 0;
    kestrune::bench::BlockTimer ours, plain;

    const auto handler = ExtendedReportHandler::peekInstance();
    const auto droppedBefore = handler->getDroppedRecords();
    long blocks = 0;

    for (auto _ : state)
    {
        // Far more blocks per second than a host sends: the queue is emptied here, untimed, to keep it from filling.
        if (++blocks % 1024 == 0)
        {
            handler->buildPendingReports();
            handler->takeReports();
        }

        ours.time ([&] { reporter.report (48000, 64, false); });
        plain.time (
            [&]
            {
                timeval now {};
                gettimeofday (&now, nullptr);
                ring[write] = { (std::int64_t) now.tv_sec * 1000 + now.tv_usec / 1000, 48000, 64, false };
                write = (write + 1) % ring.size();
            });
        benchmark::DoNotOptimize (ring.data());
    }

    state.counters["dropped"] = (double) (handler->getDroppedRecords() - droppedBefore);
    state.counters["ours_ns_per_block"] = ours.mean();
    state.counters["plain_ring_ns_per_block"] = plain.mean();
    state.counters["ratio_mean"] = ours.mean() / plain.mean();
    state.counters["ratio_worst"] = ours.worst / plain.worst;
}
BENCHMARK (usageReportBesideAPlainRing);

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
