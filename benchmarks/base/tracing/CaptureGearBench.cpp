// Known gear captured end to end, beside the same network trained by PyTorch on the same data.
//
// For every gear and mode asked for: the shipped test signal through the gear (our own code, at 48 kHz) is the
// recording; a processor's capture job runs on it as the wizard runs it (load, alignment, fits, training, delay,
// matching), each stage timed; the program it writes is loaded and played by the processor's capture host, with
// every module but the captured ones switched off, on held-out material, against the gear. For the modes with a
// model, the aligned training material and the network's start values are handed to capture_peer.py, which trains
// the same network in PyTorch (same layers, loss, optimiser, schedule, batch, segment, epochs and threads); its
// weights come back as a captured-model document and go through the same delay measurement, matching, program and
// host as ours. Ours and PyTorch's run alternately, with the load averages beside each figure.
//
// Run by hand, never by CI: a standard capture trains for many minutes.
//   kestrune_capture_bench [--gears saturator,clipper,preamp,compressor,delay] [--modes 0,1,2,3,4]
//                          [--epochs 70] [--threads 8] [--gpu] [--no-peer] [--replay] [--out DIR]
// --replay plays the captures an earlier run kept in DIR again, without capturing.

#include "CaptureTestSupport.h"
#include "PluginProcessor.h"
#include "capture/TestTones.h"
#include "capture/TracingDataset.h"
#include "capture/TracingRecording.h"
#include "core/codecs/Base64.h"
#include "ggml/ggml-backend.h"
#include "presets/KestruneProfilesManager.h"
#include "runtime/WaveNetModelReader.h"
#include "tracing/MyMatchJob.h"
#include "tracing/TracingManager.h"
#include "tracing/TrainingConfiguration.h"
#include "training/CapturedModel.h"
#include "training/TrainingJob.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

using namespace Sorvik;
using namespace kestrune::test;
using nlohmann::json;

namespace
{
using Signal = std::vector<float>;
using Clock = std::chrono::steady_clock;
constexpr unsigned rate = 48000;

Signal preamp (const Signal& x, float r)
{
    return throughPreamp (x, r);
}

Signal compressor (const Signal& x, float r)
{
    return throughCompressor (x, knownCompressor(), r);
}

Signal delay37 (const Signal& x, float)
{
    return delayedBy (x, 37);
}

struct Gear
{
    const char* name;
    Signal (*process) (const Signal&, float);
    std::size_t latency; // what a capture does not keep: the alignment takes it out
};

const Gear gears[] = {
    { "saturator", throughSaturator, 0 },
    { "clipper", throughDiodeClipper, 0 },
    { "preamp", preamp, 0 },
    { "compressor", compressor, 0 },
    { "delay", delay37, 37 },
};

struct Settings
{
    std::vector<std::string> gears { "saturator", "clipper", "preamp", "compressor", "delay" };
    std::vector<int> modes { 0, 1, 2, 3, 4 };
    int epochs = 70;
    int threads = 8;
    bool gpu = false;
    bool peer = true;
    bool replay = false;
    juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile ("capture-bench");
};

std::string loadAverages()
{
    double load[3] = {};
    if (getloadavg (load, 3) != 3)
        return "?";
    char text[64];
    std::snprintf (text, sizeof (text), "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

double secondsBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double> (to - from).count();
}

/** The held-out material: ten seconds at a moderate level, ten at a hot one, neither part of the tone. */
const Signal& heldOutMaterial()
{
    static const Signal x = []
    {
        auto a = seededMaterial (10 * rate, 901, 0.3f);
        const auto b = seededMaterial (10 * rate, 902, 0.7f);
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }();
    return x;
}

/** The gear's output for the material, its latency taken out (a capture plays the gear without it). */
Signal gearReference (const Gear& gear, const Signal& x)
{
    auto y = gear.process (x, static_cast<float> (rate));
    y.erase (y.begin(), y.begin() + static_cast<std::ptrdiff_t> (gear.latency));
    y.resize (x.size(), 0.0f);
    return y;
}

/** The statuses of the modules a mode's capture plays: the preamp 2 for a model alone, the compressor 3 otherwise
    (the matching EQ plays whenever the program holds one). The stock preamp is no part of the gear a compressor or
    signal-chain capture stands for, and plays no captured model there: it stays off. */
std::vector<int> capturedModules (int mode)
{
    return mode == 4 ? std::vector<int> { 2 } : std::vector<int> { 3 };
}

/** The processor's output for the material, in blocks of 512, with every module but the kept ones off. */
Signal playThroughHost (KestruneProfilerAudioProcessor& processor, const Signal& x, const std::vector<int>& keptOn)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
    for (const int status : { 1, 2, 3, 4, 5, 7, 10, 11, 12, 140, 144, 168, 211, 218 })
        processor.getHostParameter (status)->setValueNotifyingHost (
            std::find (keptOn.begin(), keptOn.end(), status) != keptOn.end() ? 1.0f : 0.0f);
    processor.flushParameterChanges();
    processor.getCaptureHost().getCore().waitForModelLoads();

    juce::AudioBuffer<float> buffer (1, static_cast<int> (x.size()));
    std::copy (x.begin(), x.end(), buffer.getWritePointer (0));
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 1, start,
                                        std::min (512, buffer.getNumSamples() - start));
        processor.processBlock (block, midi);
    }
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

/** Error-to-signal ratio of the played signal moved back by a lag, against the reference, from half a second on. */
double esrAtLag (const Signal& played, const Signal& reference, std::ptrdiff_t lag)
{
    Signal aligned (reference.size(), 0.0f);
    for (std::size_t i = 0; i < aligned.size(); ++i)
    {
        const auto j = static_cast<std::ptrdiff_t> (i) + lag;
        if (j >= 0 && j < static_cast<std::ptrdiff_t> (played.size()))
            aligned[i] = played[static_cast<std::size_t> (j)];
    }
    return esrDb (aligned, reference, rate / 2);
}

/** Where the played signal lines up with the reference, in samples, to a fraction: the peak of their correlation
    within 16 samples of a guess, refined by a parabola through it and its neighbours. */
double fractionalLag (const Signal& played, const Signal& reference, std::ptrdiff_t guess)
{
    constexpr int span = 16;
    double values[2 * span + 1] = {};
    for (int k = -span; k <= span; ++k)
    {
        double sum = 0.0;
        const auto lag = guess + k;
        for (std::size_t i = rate / 2; i < reference.size(); ++i)
        {
            const auto j = static_cast<std::ptrdiff_t> (i) + lag;
            if (j >= 0 && j < static_cast<std::ptrdiff_t> (played.size()))
                sum += double (played[static_cast<std::size_t> (j)]) * reference[i];
        }
        values[k + span] = sum;
    }
    int best = 1;
    for (int k = 1; k < 2 * span; ++k)
        if (values[k] > values[best])
            best = k;
    const double a = values[best - 1], b = values[best], c = values[best + 1];
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return static_cast<double> (guess + best - span) + offset;
}

struct Evaluation
{
    int reportedLatency = 0;
    double esrDb = 0.0;     // at the reported latency
    double bestEsrDb = 0.0; // at the best whole lag
    std::ptrdiff_t bestLag = 0;
    double lagOffset = 0.0; // where it lines up, less the reported latency
    std::int64_t delayCompensation = 0;
    float hostLatency = 0.0f;      // the capture host's own, before the processor takes whole samples
    float chainLatency = 0.0f;     // the chain's, at its oversampled rate
    double runtimeEsrDb = 0.0;     // a model alone played by the runtime, at its stored delay
    double runtimeLagOffset = 0.0; // where that lines up, less the stored delay
};

Evaluation evaluate (KestruneProfilerAudioProcessor& processor, const Gear& gear, int mode)
{
    const auto& x = heldOutMaterial();
    const auto reference = gearReference (gear, x);
    const auto played = playThroughHost (processor, x, capturedModules (mode));
    Evaluation e;
    e.reportedLatency = processor.getLatencySamples();
    e.hostLatency = processor.getCaptureHost().getLatency();
    e.chainLatency = processor.getCaptureHost().getCore().getLatency();
    e.esrDb = esrAtLag (played, reference, e.reportedLatency);
    e.lagOffset = fractionalLag (played, reference, e.reportedLatency) - e.reportedLatency;
    e.bestEsrDb = e.esrDb;
    e.bestLag = e.reportedLatency;
    for (std::ptrdiff_t lag = e.reportedLatency - 4; lag <= e.reportedLatency + 4; ++lag)
        if (const double esr = esrAtLag (played, reference, lag); esr < e.bestEsrDb)
        {
            e.bestEsrDb = esr;
            e.bestLag = lag;
        }
    const auto& description = processor.tracingManager.mSaturationDescription;
    if (! description.empty())
    {
        const auto document = json::parse (description);
        e.delayCompensation = document.value ("delay_compensation", std::int64_t { 0 });
        if (mode == 4)
        {
            // The model alone, as the runtime plays it, against the gear at the delay the document stores.
            auto model = loadWaveNetModel (document);
            Signal y (x.size() / 4096 * 4096);
            for (std::size_t s = 0; s < y.size(); s += 4096)
                model->process (x.data() + s, nullptr, y.data() + s);
            e.runtimeEsrDb = esrAtLag (y, reference, e.delayCompensation);
            e.runtimeLagOffset = fractionalLag (y, reference, e.delayCompensation) - e.delayCompensation;
        }
    }
    return e;
}

void writeFloats (const juce::File& file, const float* data, std::size_t count)
{
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary);
    out.write (reinterpret_cast<const char*> (data), static_cast<std::streamsize> (count * sizeof (float)));
}

/** The aligned pairs of the training data, channel after channel, and what the peer must know of the training. */
void writePeerData (const juce::File& folder, const TrainingJob& job, const json& start, int threads)
{
    folder.createDirectory();
    const auto& data = *job.trainingData;
    const auto write = [&folder] (const char* name, const SampleVectors& pair, std::uint64_t channels)
    {
        const auto n = pair.input.size0;
        std::vector<float> input (n * channels);
        for (std::uint64_t c = 0; c < channels; ++c)
            for (std::uint64_t i = 0; i < n; ++i)
                input[c * n + i] = pair.input.data[i * pair.input.stride0 + c * pair.input.stride1];
        writeFloats (folder.getChildFile (juce::String (name) + "_input.f32"), input.data(), input.size());
        std::vector<float> target (n);
        for (std::uint64_t i = 0; i < n; ++i)
            target[i] = pair.target.data[i * pair.target.stride0];
        writeFloats (folder.getChildFile (juce::String (name) + "_target.f32"), target.data(), target.size());
    };
    const auto channels = static_cast<std::uint64_t> (job.engine->mInput->ne[1]);
    write ("training", *data.training, channels);
    write ("validation", *data.validation, channels);

    json meta;
    meta["channels"] = channels;
    meta["training_samples"] = data.training->input.size0;
    meta["validation_samples"] = data.validation->input.size0;
    meta["segment"] = job.segmentLength;
    meta["batch"] = job.batchSize;
    meta["epochs"] = job.maximumEpochs;
    meta["threads"] = threads;
    meta["samplerate"] = data.summary.sampleRate;
    meta["start"] = start;
    std::ofstream (folder.getChildFile ("meta.json").getFullPathName().toStdString()) << meta.dump();
}

struct Run
{
    std::map<std::string, double> stages;
    std::string order; // stage names as they came
    double epochSeconds = 0.0;
    EpochTimings epochTimings;
    std::uint64_t epochs = 0;
    double finalLoss = 0.0;
    Evaluation evaluation;
    std::string loadBefore, loadAfter;
    juce::String result;
};

/** What a capture leaves in its manager, kept so that --replay can play it again without training. */
void saveCapture (const juce::File& caseFolder, const TracingManager& manager)
{
    const auto& p = manager.mParameters;
    const json state { { "model", manager.mSaturationDescription },
                       { "matching", manager.mMatchingEqDescription },
                       { "fit",
                         { p.threshold, p.ratio, p.knee, p.outGain, p.attackFb, p.releaseFb, p.attackFf, p.releaseFf,
                           p.tau, p.slopeScale, p.fitSampleRate } } };
    std::ofstream (caseFolder.getChildFile ("capture.json").getFullPathName().toStdString()) << state.dump();
}

/** A kept capture written into a fresh processor's program and played again. */
Run replayCapture (const Gear& gear, int mode, const juce::File& caseFolder)
{
    Run run;
    run.loadBefore = loadAverages();
    const auto file = caseFolder.getChildFile ("capture.json");
    if (! file.existsAsFile())
    {
        run.result = "nothing kept to replay";
        return run;
    }
    const auto state = json::parse (file.loadFileAsString().toStdString());
    auto processor = std::make_unique<KestruneProfilerAudioProcessor>();
    auto& manager = processor->tracingManager;
    manager.mMode = mode;
    manager.mSaturationDescription = state["model"].get<std::string>();
    manager.mMatchingEqDescription = state["matching"].get<std::string>();
    const auto fit = state["fit"].get<std::vector<float>>();
    auto& p = manager.mParameters;
    p = { fit[0], fit[1], fit[2], fit[3], fit[4], fit[5], fit[6], fit[7], fit[8], fit[9], fit[10] };
    MyMatchJob writer (&manager, false, false);
    writer.writeCaptureIntoProgram();
    processor->getCaptureHost().getCore().waitForModelLoads();
    run.evaluation = evaluate (*processor, gear, mode);
    run.loadAfter = loadAverages();
    return run;
}

/** A training configuration as the capture's, with the epochs asked for. */
json configurationWithEpochs (bool modelOnly, int epochs)
{
    auto c = makeCaptureTrainingConfiguration (modelOnly);
    if (epochs != 70)
    {
        c.erase ("predefined_stopping_criteria");
        c["override_stopping_criteria"] = { { "minimum_epochs", epochs }, { "maximum_epochs", epochs } };
    }
    return c;
}

/** Runs our capture of the recording in the mode, times its stages, writes the program and evaluates it. */
Run captureOurs (const Gear& gear, int mode, const juce::File& recording, const Settings& settings,
                 const juce::File& caseFolder, std::unique_ptr<KestruneProfilerAudioProcessor>& processorOut)
{
    Run run;
    run.loadBefore = loadAverages();
    auto processor = std::make_unique<KestruneProfilerAudioProcessor>();
    auto& manager = processor->tracingManager;
    manager.mMode = mode;
    manager.mImportedFilePath = recording.getFullPathName();
    manager.mOptions.trainingConfiguration = [&settings] (bool modelOnly)
    { return configurationWithEpochs (modelOnly, settings.epochs); };

    std::string current;
    auto since = Clock::now();
    const auto stageBegins = [&run, &current, &since] (const std::string& stage)
    {
        const auto now = Clock::now();
        if (! current.empty())
            run.stages[current] += secondsBetween (since, now);
        current = stage;
        since = now;
        run.order += (run.order.empty() ? "" : ",") + stage;
    };
    manager.mOptions.onStage = [&stageBegins] (const char* stage) { stageBegins (stage); };
    manager.mOptions.beforeTraining = [&settings, &caseFolder] (TrainingJob& job)
    {
        ggml_backend_cpu_set_n_threads (job.engine->mCpuBackend, settings.threads);
        if (settings.peer)
            writePeerData (caseFolder.getChildFile ("peer"), job,
                           buildCapturedModel (*job.engine->mModel, 0, 0.0, {}, job.trainingData.get()),
                           settings.threads);
    };
    manager.mOptions.afterTraining = [&run] (const TrainingJob& job)
    {
        run.epochSeconds = job.totalEpochSeconds;
        run.epochTimings = job.totalTimings;
        run.epochs = job.epochs;
        run.finalLoss = job.validationLoss;
    };

    std::srand (11); // the network's start values come from rand()
    MyMatchJob job (&manager, false, settings.gpu);
    run.result = job.performCapture();
    if (run.result.isEmpty())
    {
        stageBegins ("saving");
        job.writeCaptureIntoProgram();
        processor->getCaptureHost().getCore().waitForModelLoads();
    }
    stageBegins ("");
    if (run.result.isEmpty())
    {
        saveCapture (caseFolder, manager);
        run.evaluation = evaluate (*processor, gear, mode);
    }
    run.loadAfter = loadAverages();
    processorOut = std::move (processor);
    return run;
}

/** PyTorch's training of the same network on the same data, then our delay, matching, program and host on its
    weights. */
Run capturePeer (const Gear& gear, int mode, const juce::File& recording, const juce::File& caseFolder,
                 const KestruneProfilerAudioProcessor& ours)
{
    Run run;
    run.loadBefore = loadAverages();
    const auto folder = caseFolder.getChildFile ("peer");
    const auto script = juce::File (KESTRUNE_SOURCE_DIR).getChildFile ("benchmarks/base/tracing/capture_peer.py");
    const auto report = folder.getChildFile ("peer.json");
    report.deleteFile();
    const std::string command = "/usr/bin/python3 '" + script.getFullPathName().toStdString() + "' '"
                                + folder.getFullPathName().toStdString() + "'";
    std::cout << "  " << command << std::endl;
    if (std::system (command.c_str()) != 0 || ! report.existsAsFile())
    {
        run.result = "the PyTorch peer did not finish";
        return run;
    }
    const auto peer = json::parse (report.loadFileAsString().toStdString());
    run.epochSeconds = peer["epoch_seconds"].get<double>();
    run.epochs = peer["epochs"].get<std::uint64_t>();
    run.finalLoss = peer["final_loss"].get<double>();
    run.epochTimings.filling = peer["timings"]["filling"].get<double>();
    run.epochTimings.computing = peer["timings"]["computing"].get<double>();
    run.epochTimings.document = peer["timings"]["document"].get<double>();
    for (const auto& [stage, seconds] : peer["timings"].items())
        run.stages["peer " + stage] = seconds.get<double>();

    // The rest of the capture as ours went, from the same fits, on the peer's model.
    auto processor = std::make_unique<KestruneProfilerAudioProcessor>();
    auto& manager = processor->tracingManager;
    manager.mMode = mode;
    manager.mParameters = ours.tracingManager.mParameters;
    manager.mSaturationDescription = peer["model"].dump();
    TracingRecording read;
    read.read (recording.getFullPathName().toStdString(), 0);
    DecodedAudio audio;
    audio.sampleRate = rate;
    audio.samples = read.channels;
    TracingDataset dataset = buildStaticCurveData (StaticCurveSettings::defaults (static_cast<float> (rate)));
    dataset.setRecording (audio.samples[0].data(), audio.samples[0].size());
    const auto started = Clock::now();
    run.result = manager.completeTrainedModel (mode == 2 || mode == 4, false, audio, rate, dataset, mode == 4);
    run.stages["delay+matching"] = secondsBetween (started, Clock::now());
    if (run.result.isEmpty())
    {
        MyMatchJob writer (&manager, false, false);
        writer.writeCaptureIntoProgram();
        processor->getCaptureHost().getCore().waitForModelLoads();
        run.evaluation = evaluate (*processor, gear, mode);
    }
    run.loadAfter = loadAverages();
    return run;
}

json describe (const Run& run)
{
    json j;
    j["result"] = run.result.toStdString();
    j["stages"] = run.stages;
    j["stage_order"] = run.order;
    j["epoch_seconds"] = run.epochSeconds;
    j["epochs"] = run.epochs;
    j["final_loss"] = run.finalLoss;
    j["epoch_timings"] = { { "filling", run.epochTimings.filling },
                           { "computing", run.epochTimings.computing },
                           { "read_back", run.epochTimings.readBack },
                           { "document", run.epochTimings.document } };
    const auto& e = run.evaluation;
    j["host"] = { { "reported_latency", e.reportedLatency },
                  { "esr_db", e.esrDb },
                  { "best_esr_db", e.bestEsrDb },
                  { "best_lag", e.bestLag },
                  { "lag_offset", e.lagOffset },
                  { "delay_compensation", e.delayCompensation },
                  { "host_latency", e.hostLatency },
                  { "chain_latency", e.chainLatency } };
    j["runtime"] = { { "esr_db", e.runtimeEsrDb }, { "lag_offset", e.runtimeLagOffset } };
    j["load_before"] = run.loadBefore;
    j["load_after"] = run.loadAfter;
    return j;
}

void printRun (const char* side, const Run& run)
{
    std::cout << std::fixed << std::setprecision (2) << "  " << side << ": "
              << (run.result.isEmpty() ? "" : ("FAILED: " + run.result.toStdString() + "; ")) << "ESR "
              << run.evaluation.esrDb << " dB at the reported latency " << run.evaluation.reportedLatency << " (best "
              << run.evaluation.bestEsrDb << " dB at " << run.evaluation.bestLag << ", lines up "
              << run.evaluation.lagOffset << " samples off it; delay_compensation " << run.evaluation.delayCompensation
              << "; host latency " << run.evaluation.hostLatency << ", chain " << run.evaluation.chainLatency
              << "; the runtime alone " << run.evaluation.runtimeEsrDb << " dB, lines up "
              << run.evaluation.runtimeLagOffset << " off its delay); training " << run.epochSeconds << " s for "
              << run.epochs << " epochs (steps " << run.epochTimings.computing << " s, filling "
              << run.epochTimings.filling << " s, read-back " << run.epochTimings.readBack << " s, documents "
              << run.epochTimings.document << " s); load " << run.loadBefore << " -> " << run.loadAfter
              << "\n    stages:";
    for (const auto& [stage, seconds] : run.stages)
        std::cout << " " << stage << " " << seconds << " s;";
    std::cout << std::endl;
}

std::vector<std::string> splitList (const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream stream (text);
    for (std::string item; std::getline (stream, item, ',');)
        if (! item.empty())
            items.push_back (item);
    return items;
}

Settings parse (int argc, char** argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--gears")
            s.gears = splitList (next());
        else if (a == "--modes")
        {
            s.modes.clear();
            for (const auto& m : splitList (next()))
                s.modes.push_back (std::stoi (m));
        }
        else if (a == "--epochs")
            s.epochs = std::stoi (next());
        else if (a == "--threads")
            s.threads = std::stoi (next());
        else if (a == "--gpu")
            s.gpu = true;
        else if (a == "--no-peer")
            s.peer = false;
        else if (a == "--replay")
            s.replay = true;
        else if (a == "--out")
            s.out = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else
        {
            std::cerr << "unknown argument " << a << "\n";
            std::exit (2);
        }
    }
    return s;
}
} // namespace

int main (int argc, char** argv)
{
    const auto settings = parse (argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto profiles = KestruneProfilesManager::getInstance();
    settings.out.createDirectory();
    const auto results = settings.out.getChildFile ("results.jsonl");
    std::cout << "capture bench: epochs " << settings.epochs << ", threads " << settings.threads
              << (settings.gpu ? ", WebGPU" : ", CPU") << "; results in " << results.getFullPathName() << std::endl;

    // What the user plays: the training tone, the gap and the reference signal.
    const auto played = renderTestSignal();
    for (const auto& name : settings.gears)
    {
        const auto* gear =
            std::find_if (std::begin (gears), std::end (gears), [&name] (const Gear& g) { return name == g.name; });
        if (gear == std::end (gears))
        {
            std::cerr << "unknown gear " << name << "\n";
            return 2;
        }
        const auto recording = settings.out.getChildFile (juce::String (name) + ".wav");
        if (! recording.existsAsFile())
            writeWav (recording, { gear->process (played, static_cast<float> (rate)) }, rate);

        for (const int mode : settings.modes)
        {
            const auto caseFolder = settings.out.getChildFile (juce::String (name) + "-mode" + juce::String (mode));
            caseFolder.createDirectory();
            std::cout << name << ", mode " << mode << ":" << std::endl;

            if (settings.replay)
            {
                printRun ("replayed", replayCapture (*gear, mode, caseFolder));
                continue;
            }
            std::unique_ptr<KestruneProfilerAudioProcessor> ours;
            const auto our = captureOurs (*gear, mode, recording, settings, caseFolder, ours);
            printRun ("ours", our);
            json line { { "gear", name },
                        { "mode", mode },
                        { "side", "ours" },
                        { "epochs_asked", settings.epochs },
                        { "threads", settings.threads },
                        { "gpu", settings.gpu } };
            line.update (describe (our));
            std::ofstream (results.getFullPathName().toStdString(), std::ios::app) << line.dump() << "\n";

            if (settings.peer && mode >= 2 && our.result.isEmpty() && ! settings.gpu)
            {
                const auto peer = capturePeer (*gear, mode, recording, caseFolder, *ours);
                printRun ("PyTorch", peer);
                json peerLine { { "gear", name },
                                { "mode", mode },
                                { "side", "pytorch" },
                                { "epochs_asked", settings.epochs },
                                { "threads", settings.threads } };
                peerLine.update (describe (peer));
                std::ofstream (results.getFullPathName().toStdString(), std::ios::app) << peerLine.dump() << "\n";
            }
        }
    }
    return 0;
}
