// The plug-in's cost over the capture host it runs: processBlock per stereo frame beside the capture host's own
// process entry on the same, identically configured capture host, and the time to load the plug-in (construct
// and prepare) beside the capture host alone and beside a load through JUCE's VST3 host; processBlock with the
// per-block usage report on beside the same with it off; the worst block with the editor's feeds on beside the
// same without them, and the spectrum snapshot beside a plain loop.

#include "BlockTimer.h"
#include "HostStateEditing.h"
#include "PluginProcessor.h"
#include "usage/ExtendedReportHandler.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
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

//==============================================================================
// The editor's feeds: the worst 64-sample block with the waveform view (limiter source, the costliest: two log10
// per channel and sample) and the spectrum view fed, beside an identical processor whose editor is closed. The
// argument is the spectrum ring length: 2048 is what the view asks for at 48 kHz with its default window, 65536
// the largest it may ask for (16384-point window at 192 kHz), so each snapshot copies 2 × 65536 samples.
constexpr int smallBlock = 64;

std::unique_ptr<KestruneProfilerAudioProcessor> makePrepared()
{
    auto processor = std::make_unique<KestruneProfilerAudioProcessor>();
    processor->setRateAndBufferSizeDetails (sampleRate, smallBlock);
    processor->prepareToPlay (sampleRate, smallBlock);
    return processor;
}

void fillSmall (juce::AudioBuffer<float>& buffer, long block)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < smallBlock; ++i)
            buffer.setSample (
                channel, i,
                0.25f * std::sin (0.0576f * (float) (channel + 1) * (float) ((block * smallBlock + i) % 100000)));
}

/** Mean and worst CPU time of one contender's calls on the calling thread: on a shared machine the wall clock's
    worst call is the scheduler's, not ours. */
struct ThreadCpuTimer
{
    static double nowNs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1.0e9 + (double) t.tv_nsec;
    }

    template <typename Body>
    void time (Body&& body)
    {
        const auto start = nowNs();
        body();
        const auto ns = nowNs() - start;
        total += ns;
        worst = std::max (worst, ns);
        ++calls;
        times.push_back (ns);
    }

    double mean() const
    {
        return calls > 0 ? total / (double) calls : 0.0;
    }

    /** The time that the fraction of calls stays at or below. */
    double quantile (double fraction)
    {
        if (times.empty())
            return 0.0;
        const auto at = times.begin() + (long) (fraction * (double) (times.size() - 1));
        std::nth_element (times.begin(), at, times.end());
        return *at;
    }

    double total = 0.0, worst = 0.0;
    long calls = 0;
    std::vector<double> times;
};

void worstBlockWithEditorFeeds (benchmark::State& state)
{
    runtime();
    auto withFeeds = makePrepared();
    auto without = makePrepared();

    withFeeds->editorOpen.store (true);
    auto& waveform = withFeeds->getWaveformFeed();
    waveform.setSamplesPerColumn (415); // 1154 columns over 10 s at 48 kHz
    waveform.setColumnCount (1154);
    waveform.setShowing (true);
    auto& spectrum = withFeeds->getSpectrumFeed();
    spectrum.setRingLength ((std::uint64_t) state.range (0));
    spectrum.setSnapshotPeriod (512);
    spectrum.setShowing (true);

    juce::AudioBuffer<float> buffer (2, smallBlock);
    juce::MidiBuffer midi;
    std::vector<WaveformColumn> drained (WaveformFeed::ringCapacity);
    ThreadCpuTimer on, off;
    on.times.reserve ((std::size_t) state.max_iterations);
    off.times.reserve ((std::size_t) state.max_iterations);
    long block = 0;

    for (auto _ : state)
    {
        fillSmall (buffer, block);
        on.time ([&] { withFeeds->processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        fillSmall (buffer, block);
        off.time ([&] { without->processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        // The views' side, as their timers would: take the columns and hand the snapshot back.
        waveform.readColumns (drained.data(), (int) drained.size());
        spectrum.releaseSnapshot();
        ++block;
    }

    state.counters["worst_on_us"] = on.worst / 1000.0;
    state.counters["worst_off_us"] = off.worst / 1000.0;
    state.counters["ratio_worst"] = on.worst / off.worst;
    state.counters["p999_on_us"] = on.quantile (0.999) / 1000.0;
    state.counters["p999_off_us"] = off.quantile (0.999) / 1000.0;
    state.counters["ratio_p999"] = on.quantile (0.999) / off.quantile (0.999);
    state.counters["mean_on_us"] = on.mean() / 1000.0;
    state.counters["mean_off_us"] = off.mean() / 1000.0;
    state.counters["ratio_mean"] = on.mean() / off.mean();
}
BENCHMARK (worstBlockWithEditorFeeds)
    ->Arg (2048)
    ->Arg (SpectrumFeed::ringCapacity)
    ->Iterations (10000)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMicrosecond);

//==============================================================================
// processBlock at 64-sample blocks on one thread, with the default program and with all fifteen modules placed and
// on: how many times real time the thread's CPU runs it, the CPU per sample (so 192 kHz can be set beside 48 kHz),
// and the worst block as a fraction of the block's duration beside the worst of a steady loop timed the same way
// in the same run: copies of the block, as many as take as long as our mean block, so that both are exposed to the
// machine's own interruptions for the same time (a single copy takes a fraction of a microsecond and is rarely hit).
// A read of the thread's CPU clock is a system call, which on a virtual machine can cost a microsecond, as much as
// a twentieth of a block: the mean is taken over batches of blocks between two reads, the worst block by itself,
// and the cost of an empty timed region is reported beside them.

/** All fifteen modules placed in order and switched on, as the program a host restores. */
void placeEveryModule (KestruneProfilerAudioProcessor& processor)
{
    for (const auto index : kestrune::test::moduleStatusParameters)
        processor.getParameters()[index]->setValueNotifyingHost (1.0f);

    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    auto program = nlohmann::json::parse (std::string (static_cast<const char*> (bytes.getData())));

    for (int i = 0; i < 15; ++i)
        program["Metadata"][kestrune::test::modulePositionKeys[i]] = i + 1;

    const auto text = program.dump() + std::string (1, '\0');
    processor.setStateInformation (text.data(), (int) text.size());
}

void realTimeAtSmallBlocks (benchmark::State& state)
{
    runtime();
    const auto rate = (double) state.range (0);
    KestruneProfilerAudioProcessor processor;

    if (state.range (1) != 0)
        placeEveryModule (processor);

    processor.setRateAndBufferSizeDetails (rate, smallBlock);
    processor.prepareToPlay (rate, smallBlock);

    juce::AudioBuffer<float> buffer (2, smallBlock), copy (2, smallBlock);
    constexpr int batchLength = 16;
    std::vector<juce::AudioBuffer<float>> batch (batchLength, juce::AudioBuffer<float> (2, smallBlock));
    juce::MidiBuffer midi;
    ThreadCpuTimer ours, steady, batches, emptyRegion;
    long block = 0;

    // A second of audio first: the rings' first pass and the caches are not what a playing session pays. Its
    // blocks also set how many copies the steady loop makes.
    ThreadCpuTimer warmUp, oneCopy;
    const auto copyBlock = [&]
    {
        for (int channel = 0; channel < 2; ++channel)
            copy.copyFrom (channel, 0, buffer, channel, 0, smallBlock);
        benchmark::DoNotOptimize (copy.getReadPointer (0));
    };

    for (; block < (long) rate / smallBlock; ++block)
    {
        fillSmall (buffer, block);
        warmUp.time ([&] { processor.processBlock (buffer, midi); });
        oneCopy.time ([&] { for (int k = 0; k < 100; ++k) copyBlock(); });
    }

    auto copies = std::max (1, (int) std::lround (100.0 * warmUp.quantile (0.5) / oneCopy.quantile (0.5)));
    ours.times.reserve ((std::size_t) state.max_iterations);
    steady.times.reserve ((std::size_t) state.max_iterations);

    for (auto _ : state)
    {
        for (auto& batchBuffer : batch)
            fillSmall (batchBuffer, block++);

        batches.time (
            [&]
            {
                for (auto& batchBuffer : batch)
                    processor.processBlock (batchBuffer, midi);
            });
        benchmark::DoNotOptimize (batch.back().getReadPointer (0));
        emptyRegion.time ([] {});

        fillSmall (buffer, block++);
        ours.time ([&] { processor.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        steady.time (
            [&]
            {
                for (int k = 0; k < copies; ++k)
                    copyBlock();
            });

        // Kept level with our mean as the run goes (a copy in the loop runs warmer than in the first second).
        if (steady.calls % 1024 == 0)
            copies = std::max (1, (int) std::lround (copies * ours.mean() / steady.mean()));
    }

    const auto blockNs = (double) smallBlock * 1.0e9 / rate;
    const auto meanBlock = batches.mean() / batchLength;
    state.counters["realtime_x"] = blockNs / meanBlock;
    state.counters["ns_per_sample"] = meanBlock / smallBlock;
    state.counters["timed_alone_mean_of_block"] = ours.mean() / blockNs;
    state.counters["empty_region_ns"] = emptyRegion.mean();
    state.counters["worst_of_block"] = ours.worst / blockNs;
    state.counters["p9999_of_block"] = ours.quantile (0.9999) / blockNs;
    state.counters["steady_worst_of_block"] = steady.worst / blockNs;
    state.counters["steady_p9999_of_block"] = steady.quantile (0.9999) / blockNs;
    state.counters["steady_mean_of_block"] = steady.mean() / blockNs;
}
BENCHMARK (realTimeAtSmallBlocks)
    ->ArgsProduct ({ { 48000, 192000 }, { 0, 1 } })
    ->ArgNames ({ "rate", "every_module" })
    ->Unit (benchmark::kMicrosecond);

/** The snapshot as first written: both snapshot channels cleared whole, then the ring copied in time order. */
void snapshotClearingEverything (const std::vector<float> (&ring)[2], std::vector<float> (&snapshot)[2], int length,
                                 int writeIndex)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        std::fill (snapshot[channel].begin(), snapshot[channel].end(), 0.0f);
        const auto* source = ring[channel].data();
        auto* destination = snapshot[channel].data();
        std::copy (source + writeIndex, source + length, destination);
        std::copy (source, source + writeIndex, destination + (length - writeIndex));
    }
}

// The 64-sample spectrum block that publishes a snapshot, ours (which clears only what the previous snapshot left
// beyond the new content) beside the plain loop that clears both 131072-sample channels each time.
void spectrumSnapshotBlock (benchmark::State& state)
{
    const auto length = (int) state.range (0);
    SpectrumFeed feed;
    feed.setRingLength ((std::uint64_t) length);
    feed.setSnapshotPeriod (512);
    std::vector<float> ring[2] = { std::vector<float> (SpectrumFeed::ringCapacity, 0.5f),
                                   std::vector<float> (SpectrumFeed::ringCapacity, 0.5f) };
    std::vector<float> snapshot[2] = { std::vector<float> (SpectrumFeed::snapshotCapacity),
                                       std::vector<float> (SpectrumFeed::snapshotCapacity) };
    std::vector<float> samples (512, 0.25f);
    const float* const channels[] = { samples.data(), samples.data() };
    kestrune::bench::BlockTimer ours, plain;

    feed.pushSpectrumBlock (channels, 2, 512);

    for (auto _ : state)
    {
        // Each timed block starts at a multiple of the period with the last snapshot handed back: it publishes one.
        feed.releaseSnapshot();
        ours.time ([&] { feed.pushSpectrumBlock (channels, 2, smallBlock); });
        feed.pushSpectrumBlock (channels, 2, 512 - smallBlock);
        plain.time (
            [&]
            {
                snapshotClearingEverything (ring, snapshot, length, length / 2);
                std::copy_n (samples.data(), smallBlock, ring[0].data());
                std::copy_n (samples.data(), smallBlock, ring[1].data());
            });
        benchmark::DoNotOptimize (snapshot[0].data());
        benchmark::DoNotOptimize (feed.getSnapshot (0));
    }

    state.counters["ours_us"] = ours.mean() / 1000.0;
    state.counters["plain_us"] = plain.mean() / 1000.0;
    state.counters["ratio_mean"] = ours.mean() / plain.mean();
    state.counters["ratio_worst"] = ours.worst / plain.worst;
}
BENCHMARK (spectrumSnapshotBlock)->Arg (2048)->Arg (SpectrumFeed::ringCapacity)->Unit (benchmark::kMicrosecond);
} // namespace
