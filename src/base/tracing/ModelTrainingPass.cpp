// The model training pass of the tracing manager, with the model's delay measurement.

#include "TracingManager.h"

#include "TrainingConfiguration.h"
#include "capture/CompressorModelRunner.h"
#include "core/codecs/Base64.h"
#include "runtime/WaveNetModelReader.h"
#include "training/TrainingJob.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace Sorvik
{
namespace
{
// performTraceEitherNam also compares the job's status with this text, so changing it here alone
// would turn a numerical error into the general one.
constexpr const char* numericalErrorText = "Numerical error occurred during tracing";
constexpr const char* trainingErrorText = "ERROR OCCURED";

// Zero or a negative value returns at once, so the options can switch a wait off.
void pause (int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}
} // namespace

// Replaces channel 0 with the compressed tone and channel 1 with the gain the compressor applied,
// adding a second channel to a mono tone. The tone must have at least one channel and already be
// at 48000 Hz, the rate the coefficients are made for.
void precompressTone (DecodedAudio& tone, const CompressorFitParameters& parameters)
{
    auto record = std::make_unique<CompressorModelCoefficients> (
        CompressorModelCoefficients::fromParameters (parameters, 48000.0f, 0.0f));
    std::vector<float> compressed, gain;
    runCompressorModel (record, tone.samples[0], compressed, gain);
    tone.samples[0] = std::move (compressed);
    while (tone.samples.size() < 2)
        tone.samples.emplace_back (tone.samples[0].size(), 0.0f);
    tone.samples[1] = std::move (gain);
}

// Trains the model on the test tone against the recording and hands the result to
// completeTrainedModel. An empty string means success; otherwise the text says why it stopped.
// Unless modelOnly is set, the fitted compressor is applied to the tone first, so the model learns
// only what remains.
juce::String TracingManager::performTraceEitherNam (bool matchSpectrumAfterwards, bool stereo,
                                                    const DecodedAudio& recording, unsigned int sampleRate,
                                                    TracingDataset& dataset, bool modelOnly, bool useGpu)
{
    mStep = 3;
    mProgress = 0.0;
    mSecondsLeft = -1.0;
    mSaturationDescription.clear();

    stageBegins ("training data");
    DecodedAudio tone;
    if (! loadTestTone (tone))
        return toneErrorText;

    tone = resampleAudioFile (tone, 48000);
    DecodedAudio target = resampleAudioFile (recording, 48000);

    if (! modelOnly)
    {
        // Takes the fitted output gain back out of the recording, which is why precompressTone
        // leaves it at 0: an outGain of 6 dB scales the samples by about 0.5.
        const float g = ::exp10f (mParameters.outGain / -20.0f);
        for (auto& channel : target.samples)
            for (auto& v : channel)
                v *= g;
        if (mCancelRequested)
            return cancelledText;

        precompressTone (tone, mParameters);
    }
    else if (mCancelRequested)
        return cancelledText;

    auto job = std::make_unique<TrainingJob>();
    job->segmentLength = 8192;

    try
    {
        job->trainingData = TrainingData::load (tone, target);
    }
    catch (const std::length_error& e)
    {
        return e.what();
    }
    if (! job->trainingData->ok)
        return juce::String::fromUTF8 (job->trainingData->message.c_str());
    if (mCancelRequested)
        return cancelledText;

    const auto configuration = mOptions.trainingConfiguration != nullptr ? mOptions.trainingConfiguration (modelOnly)
                                                                         : makeCaptureTrainingConfiguration (modelOnly);
    prepareTraining (configuration, *job, useGpu);

    job->reset();
    // A plain pointer is enough for the callback, since the job that holds the callback is also
    // what it points to.
    TrainingJob* const running = job.get();
    const auto started = std::chrono::steady_clock::now();
    const auto firstEpoch = job->epochs;
    job->onModel = [this, running, started, firstEpoch] (nlohmann::json model)
    {
        // Each new model replaces the one before, so the last one delivered is what remains after
        // training.
        mSaturationDescription = model.dump();
        mProgress = running->progress;
        // The epochs so far, each as long as their mean, tell how long the rest will take.
        const auto done = running->epochs - firstEpoch;
        // The test keeps the difference from falling below zero once the maximum is reached.
        const auto left = running->maximumEpochs > running->epochs ? running->maximumEpochs - running->epochs : 0;
        const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        // Ten epochs in 50 seconds with 90 left give 450 seconds; before the first epoch is done,
        // -1 marks the time as unknown.
        mSecondsLeft = done > 0 ? elapsed / static_cast<double> (done) * static_cast<double> (left) : -1.0;
    };
    if (mOptions.beforeTraining != nullptr)
        mOptions.beforeTraining (*job);
    stageBegins ("epochs");
    job->start (-1);

    // Poll for a cancel while the training thread works; a cancel cuts the running epoch short.
    while (job->work.load() != 0)
    {
        if (mCancelRequested)
        {
            job->cancel();
            break;
        }
        pause (mOptions.pollMilliseconds);
    }
    // The callback writes members of this object and reads the job, so the job must be idle before
    // the description is read or the job destroyed, after a cancel too.
    job->waitUntilIdle();
    mSecondsLeft = -1.0;
    if (mOptions.afterTraining != nullptr)
        mOptions.afterTraining (*job);

    pause (mOptions.settleMilliseconds);
    // Checked before the empty description, so that a cancel before the first model is reported as
    // a cancel and not as a training error.
    if (mCancelRequested)
        return cancelledText;

    // Cleared at the start and filled only by the callback, so empty text here means that training
    // delivered no model.
    if (mSaturationDescription.empty())
        return job->status == numericalErrorText ? numericalErrorText : trainingErrorText;
    job.reset();

    return completeTrainedModel (matchSpectrumAfterwards, stereo, recording, sampleRate, dataset, modelOnly);
}

juce::String TracingManager::completeTrainedModel (bool matchSpectrumAfterwards, bool stereo,
                                                   const DecodedAudio& recording, unsigned int sampleRate,
                                                   TracingDataset& dataset, bool modelOnly)
{
    stageBegins ("delay");
    // Runs before the fold below, so the delay is that of the model without the matching response.
    measureModelDelay();

    if (! matchSpectrumAfterwards)
        return {};
    stageBegins ("matching");
    if (auto matched = matchSpectrum (stereo, recording, sampleRate, dataset, true, modelOnly); matched.isNotEmpty())
        return matched;
    if (! modelOnly)
        return {};

    // A model alone carries its matching EQ: the left channel's response becomes the model's post response.
    stageBegins ("fold");
    auto text = mMatchingEqDescription;
    // Only the text before the first bar is decoded; without a bar the whole text is.
    if (const auto bar = text.find ('|'); bar != std::string::npos)
        text.resize (bar);
    const auto bytes = Base64::decode (text.data(), text.size());
    const std::size_t m = bytes.size() / sizeof (float);
    std::vector<float> f (m);
    std::memcpy (f.data(), bytes.data(), m * sizeof (float));

    auto document = nlohmann::json::parse (mSaturationDescription);
    if (! document.is_object() || ! document.contains ("config") || ! document.contains ("weights"))
        return "The captured model is incomplete";
    if (document["config"].contains ("post_ir_size"))
        return "The captured model already carries an impulse response";

    // A model's filter weights are in the training's tap order, the newest sample's weight last: the response's
    // taps go in reversed, or the model would play the response backwards in time.
    auto weights = document["weights"].get<std::vector<float>>();
    // The range stops before f[0], so four taps append f[3], f[2], f[1] and post_ir_size becomes
    // 3. The guard matters for an empty response, where rend() - 1 would be out of range.
    if (m > 1)
        weights.insert (weights.end(), f.rbegin(), f.rend() - 1);
    document["weights"] = weights;
    document["config"]["post_ir_size"] = m > 0 ? m - 1 : 0;
    mSaturationDescription = document.dump();
    // The response now sits in the model's weights, so keeping the description as well would hold
    // the same EQ twice.
    mMatchingEqDescription.clear();
    return {};
}

void TracingManager::stageBegins (const char* stage) const
{
    if (mOptions.onStage != nullptr)
        mOptions.onStage (stage);
}

// Finds the delay from the shift of a peak: one sine cycle of 48 samples goes in, followed by
// silence, and the largest output magnitude shows where its crest comes out.
void TracingManager::measureModelDelay()
{
    auto document = nlohmann::json::parse (mSaturationDescription);

    constexpr float amplitude = 0.015848932f;
    std::vector<float> input (48000, 0.0f), output (48000, 0.0f);
    for (int i = 0; i < 48; ++i)
    {
        const auto s = static_cast<float> (std::sin (2.0 * 3.141592653589793 * i / 48.0));
        // The second half-cycle has a quarter of the height, so the crest at sample 12 is the
        // input's single largest magnitude.
        input[static_cast<std::size_t> (i)] = (i < 24 ? amplitude : amplitude / 4.0f) * s;
    }

    auto model = loadWaveNetModel (document);
    for (int call = 0; call < 12; ++call)
        model->process (input.data(), nullptr, output.data());

    std::size_t index = 0;
    float largest = 0.0f;
    // The strict comparison keeps the earliest of equal peaks; a silent output leaves the index at
    // 0.
    for (std::size_t i = 0; i < output.size(); ++i)
        if (std::abs (output[i]) > largest)
        {
            largest = std::abs (output[i]);
            index = i;
        }

    // The input's crest is at sample 12, so an output peak at 15 gives a delay of 3. The cast to a
    // signed type comes first, so an earlier peak gives a negative number instead of wrapping
    // round.
    document["delay_compensation"] = static_cast<std::int64_t> (index) - 12;
    mSaturationDescription = document.dump();
}
} // namespace Sorvik
