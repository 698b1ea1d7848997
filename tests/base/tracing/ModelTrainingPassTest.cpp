/*
 * Trains very small networks through performTraceEitherNam and checks what the pass leaves in the
 * manager. makeQuick prepares a manager, the options supply tone, configuration and callbacks, and
 * all of them must be set before the call. An empty return string means success, and any other
 * text is the error shown to the user. The trained model is then found as JSON text in
 * mSaturationDescription. Other tests call the delay measurement and the pre-compression directly,
 * and the last one compares training on the two back ends.
 */
#include "CaptureTestSupport.h"
#include "ModelDocuments.h"
#include "capture/TracingDataset.h"
#include "runtime/WaveNetModelReader.h"
#include "tracing/TracingManager.h"
#include "training/TrainingJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

using namespace Sorvik;
using namespace kestrune::test;
using nlohmann::json;

namespace
{
/** One array of one channel and one kernel-2 layer whose weights are given in the training's order. */
json oneChannelModel (std::uint64_t dilation, std::vector<double> weights)
{
    ModelConfig config;
    config.arrays.push_back ({ 1, 1, 1, 1, 2, { dilation }, false });
    return makeDocument (config, weights);
}

/** The gear of an individual-model capture: a smooth saturator with a little high-frequency loss. */
std::vector<float> saturate (const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    // The filter state starts at zero on each call, so the two channels of a recording do not
    // influence each other.
    float state = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // The factors 0.7 and 0.3 add up to 1, so the filter leaves slow signals at their level
        // and only lags behind fast ones. For a constant tanh value of 1 the state goes 0.3, 0.51,
        // 0.657 and approaches 1, which keeps the output below 0.8.
        state = 0.7f * state + 0.3f * std::tanh (2.0f * x[i]);
        y[i] = 0.8f * state;
    }
    return y;
}
} // namespace

TEST (ModelTrainingPass, TheDelayMeasurement)
{
    // Weights in the training's order: input mix, then per layer the dilated kernel (oldest tap first), its bias,
    // the condition mix, the 1x1 mix and its bias, then the head and the head scale.
    const struct
    {
        const char* what;
        json document;
        // With dilation 7 the two kernel taps lie 7 samples apart. The last case has weight 1 on
        // the older tap and 0 on the newer one, so its output is the input 7 samples late. The
        // case without latency puts the 1 on the newer tap. A silent model gives nothing to
        // measure and is expected to report -12.
        std::int64_t delay;
    } cases[] = {
        { "silent", oneChannelModel (1, { 0, 0, 0, 0, 0, 0, 0, 0, 1 }), -12 },
        { "no latency", oneChannelModel (1, { 1, 0, 1, 0, 0, 1, 0, 1, 1 }), 0 },
        { "seven samples late", oneChannelModel (7, { 1, 1, 0, 0, 0, 1, 0, 1, 1 }), 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TracingManager manager;
        manager.mSaturationDescription = c.document.dump();
        // Reads the model from the description and writes it back with the delay added.
        manager.measureModelDelay();
        const auto measured = json::parse (manager.mSaturationDescription);
        EXPECT_EQ (measured["delay_compensation"], c.delay);
        // Taking the new key out again must give the original document: the measurement may not
        // alter weights or configuration.
        auto withoutDelay = measured;
        withoutDelay.erase ("delay_compensation");
        EXPECT_EQ (withoutDelay, c.document);
    }
}

// Pre-compression works in place: channel 0 becomes the compressed tone and channel 1 the gain
// curve, while a third channel stays as it was.
TEST (ModelTrainingPass, PreCompressionChannels)
{
    const auto p = knownCompressor();
    const std::vector<float> x = seededMaterial (20000, 3);
    for (const std::size_t channels : { 1u, 2u, 3u })
    {
        DecodedAudio tone;
        tone.sampleRate = 48000;
        // All channels start with the same samples, so one run of the model serves as the
        // reference for each channel count.
        tone.samples.assign (channels, x);
        precompressTone (tone, p);
        // A mono tone grows to two channels because the gain needs a place of its own; three
        // channels stay three.
        EXPECT_EQ (tone.samples.size(), std::max<std::size_t> (channels, 2));
        auto record = std::make_unique<CompressorModelCoefficients> (
            CompressorModelCoefficients::fromParameters (p, 48000.0f, 0.0f));
        std::vector<float> compressed, gain;
        runCompressorModel (record, x, compressed, gain);
        // Exact equality is intended: both sides run the same model with the same coefficients
        // from the same starting state.
        EXPECT_EQ (tone.samples[0], compressed);
        EXPECT_EQ (tone.samples[1], gain);
        if (channels == 3)
        {
            EXPECT_EQ (tone.samples[2], x);
        }
    }
}

TEST (ModelTrainingPass, AModelAloneCarriesItsMatchingResponse)
{
    TracingManager manager;
    makeQuick (manager);
    const auto tone = stereoAt48k (shortTrainingTone());
    DecodedAudio recording = tone;
    recording.samples[0] = saturate (tone.samples[0]);
    recording.samples[1] = saturate (tone.samples[1]);
    TracingDataset dataset;

    // The first flag asks for the matching response, the sixth for a capture of the model alone
    // without a compressor, and the last one selects the GPU.
    const auto result = manager.performTraceEitherNam (true, true, recording, 48000, dataset, true, false);
    ASSERT_EQ (result, "");
    // The response has moved into the model's weights. A text left here as well would describe the
    // same correction a second time.
    EXPECT_TRUE (manager.mMatchingEqDescription.empty());
    const auto model = json::parse (manager.mSaturationDescription);
    EXPECT_TRUE (model.contains ("delay_compensation"));
    // Tells a reader how many weights at the end of the list are response taps and not network
    // weights.
    EXPECT_EQ (model["config"]["post_ir_size"], 16384);

    // The network's own weights, then the left channel's taps.
    auto networkOnly = tinyTraining (true)["config"];
    std::size_t networkWeights = 0;
    {
        // The same configuration trained without matching gives the network's own weight count.
        // The count depends on the configuration, not on the values the training arrives at.
        TracingManager plain;
        makeQuick (plain);
        ASSERT_EQ (plain.performTraceEitherNam (false, false, recording, 48000, dataset, true, false), "");
        networkWeights = json::parse (plain.mSaturationDescription)["weights"].size();
    }
    ASSERT_EQ (model["weights"].size(), networkWeights + 16384);
    // The response's taps follow the network's weights in the training's tap order: newest sample last. Its first
    // (newest) tap is the largest of a minimum-phase response.
    const auto weights = model["weights"].get<std::vector<float>>();
    float largest = 0.0f;
    for (std::size_t i = networkWeights; i < weights.size(); ++i)
        largest = std::max (largest, std::abs (weights[i]));
    EXPECT_EQ (std::abs (weights.back()), largest);
    // At 48 kHz the matching response keeps 2612 taps and is zero after them. With the newest tap
    // last, this zero tail comes first, so 16384 - 2612 = 13772 zeros follow the network's
    // weights.
    for (std::size_t i = networkWeights; i < networkWeights + 16384 - 2612; ++i)
        ASSERT_EQ (weights[i], 0.0f) << i;
    EXPECT_NE (loadWaveNetModel (model), nullptr);
}

TEST (ModelTrainingPass, StagesTimingsAndTheTimeLeft)
{
    TracingManager manager;
    makeQuick (manager, 12, 3);
    const auto tone = stereoAt48k (shortTrainingTone());
    DecodedAudio recording = tone;
    recording.samples[0] = saturate (tone.samples[0]);
    TracingDataset dataset;

    std::vector<std::string> stages;
    // Stores each name as a string of its own, so the list does not depend on how long the passed
    // pointer stays valid.
    manager.mOptions.onStage = [&stages] (const char* stage) { stages.emplace_back (stage); };
    // After each epoch's model: the estimate of the time the remaining epochs need.
    std::vector<double> left;
    manager.mOptions.beforeTraining = [&manager, &left] (TrainingJob& job)
    {
        // The handler already set is copied before it is replaced; calling job.onModel from inside
        // the new handler would call the new handler again without end. It runs first, so the
        // estimate is read after the pass has dealt with the epoch's model.
        auto delivered = job.onModel;
        job.onModel = [&manager, &left, delivered] (json model)
        {
            delivered (std::move (model));
            left.push_back (manager.mSecondsLeft.load());
        };
    };
    EpochTimings timings;
    std::uint64_t epochs = 0;
    // Copies the figures out during the callback, since the checks run only after the pass has
    // returned.
    manager.mOptions.afterTraining = [&timings, &epochs] (const TrainingJob& job)
    {
        timings = job.totalTimings;
        epochs = job.epochs;
    };

    testing::internal::CaptureStdout();
    ASSERT_EQ (manager.performTraceEitherNam (true, false, recording, 48000, dataset, true, false), "");
    testing::internal::GetCapturedStdout();
    // The order follows what each stage needs: the delay is measured on the trained model, the
    // matching compares the recording with that model's output, and the fold writes the finished
    // response into its weights.
    EXPECT_EQ (stages, (std::vector<std::string> { "training data", "epochs", "delay", "matching", "fold" }));
    // One model per epoch. The test stops here on any other count because the next checks index
    // three entries.
    ASSERT_EQ (left.size(), 3u);
    EXPECT_GT (left[0], 0.0);
    EXPECT_GT (left[1], 0.0);
    EXPECT_EQ (left[2], 0.0) << "nothing is left after the last epoch";
    EXPECT_EQ (manager.mSecondsLeft.load(), -1.0) << "no estimate outside a training";
    EXPECT_EQ (epochs, 3u);
    EXPECT_GT (timings.computing, 0.0);
    EXPECT_GT (timings.filling, 0.0);
}

TEST (ModelTrainingPass, Failures)
{
    const auto tone = stereoAt48k (shortTrainingTone());
    TracingDataset dataset;
    {
        SCOPED_TRACE ("no tone");
        TracingManager manager;
        makeQuick (manager);
        manager.mOptions.loadTestTone = [] (DecodedAudio&) { return false; };
        EXPECT_EQ (manager.performTraceEitherNam (false, false, tone, 48000, dataset, true, false),
                   TracingManager::toneErrorText);
    }
    // Both kinds of capture, with and without the compressor, must honour the cancel.
    for (const bool modelOnly : { false, true })
    {
        SCOPED_TRACE ("cancel before training");
        TracingManager manager;
        makeQuick (manager);
        manager.mParameters = knownCompressor();
        // Set before the call, so the pass must not clear the request when it starts.
        manager.mCancelRequested = true;
        EXPECT_EQ (manager.performTraceEitherNam (false, false, tone, 48000, dataset, modelOnly, false),
                   TracingManager::cancelledText);
        EXPECT_EQ (manager.mStep.load(), 3);
    }
    {
        SCOPED_TRACE ("a recording too short to align");
        TracingManager manager;
        makeQuick (manager);
        DecodedAudio shortRecording = tone;
        // 3000 samples are 62.5 ms at 48 kHz, and the pass has to answer with an error text.
        for (auto& c : shortRecording.samples)
            c.resize (3000);
        EXPECT_EQ (manager.performTraceEitherNam (false, false, shortRecording, 48000, dataset, true, false),
                   "Aligned material is shorter than the validation length");
    }
    {
        SCOPED_TRACE ("a training that delivers no model");
        TracingManager manager;
        makeQuick (manager);
        DecodedAudio broken = tone;
        // The first 50000 samples stay finite; after them every thousandth sample is infinite,
        // which spoils the training's arithmetic.
        for (std::size_t i = 50000; i < broken.samples[0].size(); i += 1000)
            broken.samples[0][i] = std::numeric_limits<float>::infinity();
        EXPECT_EQ (manager.performTraceEitherNam (false, false, broken, 48000, dataset, true, false),
                   "Numerical error occurred during tracing");
        // A failed training must not leave a partial model behind.
        EXPECT_TRUE (manager.mSaturationDescription.empty());
    }
    {
        SCOPED_TRACE ("a model that already has a response after it");
        TracingManager manager;
        makeQuick (manager);
        manager.mOptions.trainingConfiguration = [] (bool modelOnly)
        {
            auto c = tinyTraining (modelOnly);
            // Gives the network a response of 4 taps of its own. A model has room for one response
            // only, so the matching requested by the first flag below has to be refused.
            c["config"]["post_ir_size"] = 4;
            return c;
        };
        EXPECT_EQ (manager.performTraceEitherNam (true, false, tone, 48000, dataset, true, false),
                   "The captured model already carries an impulse response");
    }
}

TEST (ModelTrainingPass, ACancelDuringTrainingEndsPromptly)
{
    TracingManager manager;
    makeQuick (manager);
    // With 1000 epochs the training is still running when the cancel arrives after the first one.
    manager.mOptions.trainingConfiguration = [] (bool modelOnly) { return tinyTraining (modelOnly, 1000); };
    const auto tone = stereoAt48k (shortTrainingTone());
    TracingDataset dataset;
    // The pass blocks the calling thread until it ends, so the cancel has to come from a second
    // one.
    std::thread canceller (
        [&]
        {
            while (manager.mProgress.load() == 0.0) // the first epoch has delivered its model
                std::this_thread::yield();
            manager.mCancelRequested = true;
        });
    // An EXPECT and not an ASSERT: leaving the test before the join would destroy a running thread
    // object, which ends the whole program.
    EXPECT_EQ (manager.performTraceEitherNam (false, false, tone, 48000, dataset, true, false),
               TracingManager::cancelledText);
    canceller.join();
}

// The training pass on WebGPU against the CPU. The software device here steps slowly, so the material is short and
// the document's rate shortens the segments to 512 samples: one epoch is one step of a batch, and the two documents
// must agree weight for weight.
TEST (ModelTrainingPass, WebGpuTrainsAsTheCpuDoes)
{
    const auto& whole = shortTrainingTone();
    // 14000 samples, about 0.29 s at 48 kHz.
    const std::vector<float> clip (whole.begin() + 40000, whole.begin() + 40000 + 14000);
    const auto tone = stereoAt48k (clip);
    DecodedAudio recording = tone;
    recording.samples[0] = saturate (tone.samples[0]);
    recording.samples[1] = saturate (tone.samples[1]);

    const auto train = [&] (bool useGpu)
    {
        TracingManager manager;
        makeQuick (manager, 12, 1);
        // Set after makeQuick so that it replaces any loader set there. The tone must be the same
        // short clip the recording was made from, or the two would not line up.
        manager.mOptions.loadTestTone = [&tone] (DecodedAudio& t)
        {
            t = tone;
            return true;
        };
        manager.mOptions.trainingConfiguration = [] (bool modelOnly)
        {
            auto c = tinyTraining (modelOnly, 1);
            c["samplerate"] = 3000; // segments of 3000 / 48000 × 8192 = 512 samples
            return c;
        };
        TracingDataset dataset;
        std::srand (7); // the network's start values come from rand(): both back ends start alike
        // The test framework allows one capture at a time, so it is closed again before the result
        // is checked and before the second run opens its own.
        testing::internal::CaptureStdout();
        const auto result = manager.performTraceEitherNam (false, false, recording, 48000, dataset, true, useGpu);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ (result, "") << (useGpu ? "WebGPU" : "CPU");
        // An ASSERT cannot be used in a lambda that returns a value. A failed run therefore
        // returns a null document, and the is_object checks below end the test.
        return manager.mSaturationDescription.empty() ? json() : json::parse (manager.mSaturationDescription);
    };
    const auto cpu = train (false);
    const auto gpu = train (true);
    ASSERT_TRUE (cpu.is_object());
    ASSERT_TRUE (gpu.is_object());
    EXPECT_EQ (gpu["delay_compensation"], cpu["delay_compensation"]);
    const auto a = cpu["weights"].get<std::vector<float>>();
    const auto b = gpu["weights"].get<std::vector<float>>();
    // The loop below reads both lists by the same index, so their lengths must agree first.
    ASSERT_EQ (a.size(), b.size());
    float largest = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    // Adam moves every weight by about the learning rate in its first step: agreement far below that leaves no
    // weight stepped differently on the two back ends.
    EXPECT_LT (largest, 1e-5f);
    std::cout << "largest weight difference between the back ends: " << largest << "\n";
}
