// The stages of a standard capture of the tube-and-tape preamp (mode 4), each timed once: loading the recording,
// the test data and alignment, the static fit, the dynamic fit (which the modes with a compressor run), one epoch
// of the standard training on the shipped tone on the CPU (every core) and on WebGPU, the delay measurement and the
// spectrum matching. A whole capture trains 70 epochs: its budget is these stages plus 69 more epochs.

#include "capture/TestTones.h"
#include "capture/TracingDataset.h"
#include "capture/TracingRecording.h"
#include "models/preamp/TubeAndTapePreampModel.h"
#include "tracing/CompressorFit.h"
#include "tracing/TracingManager.h"
#include "tracing/TrainingConfiguration.h"
#include "training/TrainingJob.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

using namespace Sorvik;

namespace
{
// One capture's state, passed from stage to stage: load fills recording and audio, alignment
// builds dataset from recording, the fits work on dataset and manager, and trainingEpoch leaves in
// manager the model that delay starts from.
struct Capture
{
    std::string path;
    TracingRecording recording;
    TracingDataset dataset;
    DecodedAudio audio;
    TracingManager manager;
};

/** The shipped test signal through the stock preamp at 48 kHz, written once as a 32-bit float WAV file. */
Capture& capture()
{
    // Both are function statics, so the signal is rendered and the file written on the first call
    // alone; later calls return the same object with what earlier stages left in it.
    static Capture made;
    static const bool prepared = []
    {
        const auto signal = renderTestSignal();
        TubeAndTapePreampModel preamp (48000.0f);
        preamp.setSampleRate (48000.0f);
        preamp.setMaximumBlockSize (4096);
        std::vector<double> in (4096), out (4096);
        std::vector<float> processed (signal.size());
        // Blocks never exceed the 4096 set above, and the last one is cut to what remains: 10000
        // samples would run as 4096, 4096 and 1808.
        for (std::size_t s = 0; s < signal.size(); s += 4096)
        {
            const auto n = std::min<std::size_t> (4096, signal.size() - s);
            std::copy_n (signal.data() + s, n, in.data());
            preamp.runMono (in.data(), out.data(), static_cast<int> (n));
            std::transform (out.data(), out.data() + n, processed.data() + s,
                            [] (double v) { return static_cast<float> (v); });
        }
        const auto file =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrune-capture-stages.wav");
        // A JUCE file output stream opens an existing file at its end, so a file left by an
        // earlier run has to go first.
        file.deleteFile();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (file.createOutputStream().release(), 48000.0, 1, 32, {}, 0));
        const float* channels[] = { processed.data() };
        writer->writeFromFloatArrays (channels, 1, static_cast<int> (processed.size()));
        // Destroying the writer completes the WAV header and closes the file, which must happen
        // before load reads the path.
        writer.reset();
        made.path = file.getFullPathName().toStdString();
        made.manager.mOptions.loadTestTone = [] (DecodedAudio& tone)
        {
            tone.sampleRate = 48000;
            // The mono tone is given as two identical channels.
            tone.samples.assign (2, renderTrainingTone());
            return true;
        };
        made.manager.mOptions.pollMilliseconds = 1;
        made.manager.mOptions.settleMilliseconds = 0;
        return true;
    }();
    benchmark::DoNotOptimize (prepared);
    return made;
}

// Mutes std::cout for a scope: with failbit set, every insertion does nothing. The destructor has
// to clear it before the benchmark returns, since the console reporter prints to the same stream.
struct Silence
{
    Silence()
    {
        std::cout.setstate (std::ios::failbit);
    }
    ~Silence()
    {
        std::cout.clear();
    }
};

void load (benchmark::State& state)
{
    // The first call renders the signal and writes the file; it stands before the timed loop so
    // that this work stays out of the figure.
    auto& c = capture();
    for (auto _ : state)
        benchmark::DoNotOptimize (c.recording.read (c.path, 0));
    c.audio.sampleRate = 48000;
    // Kept apart from the recording because training and matching take a DecodedAudio, while
    // alignment reads the recording's channels.
    c.audio.samples = c.recording.channels;
}
// Benchmarks run in the order they are registered, and each stage needs the results of earlier
// ones, so keep this order and run them in one process. Wall time is reported because work on
// other threads or the GPU does not show in the main thread's CPU time.
BENCHMARK (load)->Name ("stage/load")->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

void alignment (benchmark::State& state)
{
    auto& c = capture();
    Silence quiet;
    for (auto _ : state)
    {
        // Rebuilt inside the loop, so the figure covers making the test data as well as aligning
        // the recording to it.
        c.dataset = buildStaticCurveData (StaticCurveSettings::defaults (48000.0f));
        benchmark::DoNotOptimize (
            c.dataset.setRecording (c.recording.channels[0].data(), c.recording.channels[0].size()));
    }
}
BENCHMARK (alignment)->Name ("stage/alignment")->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

void staticFit (benchmark::State& state)
{
    auto& c = capture();
    Silence quiet;
    for (auto _ : state)
        fitStaticCurve (c.manager, c.dataset);
}
BENCHMARK (staticFit)->Name ("stage/staticFit")->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

void dynamicFit (benchmark::State& state)
{
    auto& c = capture();
    Silence quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize (fitDynamicResponse (c.dataset.dynamicTestSignal, c.dataset.recordedDynamic,
                                                      c.dataset.evaluationIndices, c.manager, c.manager.mProgress,
                                                      48000.0f));
}
BENCHMARK (dynamicFit)->Name ("stage/dynamicFit")->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

/** One epoch of the standard training (70 make a capture), on the CPU (0) or on WebGPU (1). */
void trainingEpoch (benchmark::State& state)
{
    auto& c = capture();
    Silence quiet;
    DecodedAudio tone;
    c.manager.loadTestTone (tone);
    // Each argument gets a fresh job, and loading, preparation and reset all stay outside the
    // timed loop.
    auto job = std::make_unique<TrainingJob>();
    job->trainingData = TrainingData::load (tone, c.audio);
    prepareTraining (makeCaptureTrainingConfiguration (true), *job, state.range (0) != 0);
    job->reset();
    // Hands the model on to the delay stage; the last call wins, so a WebGPU run that reports a
    // model replaces the CPU's.
    job->onModel = [&c] (nlohmann::json model) { c.manager.mSaturationDescription = model.dump(); };
    for (auto _ : state)
        job->runEpoch();
    state.SetLabel (state.range (0) != 0 ? "WebGPU" : "CPU");
}
BENCHMARK (trainingEpoch)
    ->Name ("stage/trainingEpoch")
    ->Arg (0)
    ->Arg (1)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->UseRealTime();

void delay (benchmark::State& state)
{
    auto& c = capture();
    const auto model = c.manager.mSaturationDescription;
    for (auto _ : state)
    {
        // Puts the trained model back before each measurement, so that each starts from the same
        // description whatever the previous one wrote there.
        c.manager.mSaturationDescription = model;
        c.manager.measureModelDelay();
    }
}
BENCHMARK (delay)->Name ("stage/delay")->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

void matching (benchmark::State& state)
{
    auto& c = capture();
    Silence quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize (c.manager.matchSpectrum (false, c.audio, 48000, c.dataset, true, true));
}
BENCHMARK (matching)->Name ("stage/matching")->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
} // namespace
