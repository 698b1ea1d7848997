#pragma once

#include "capture/CompressorModel.h"
#include "training/TrainingData.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Sorvik
{
struct TracingDataset;
class TrainingJob;

namespace juce_ext
{
class AudioApplication;
}

/**
    The capture back end of one processor: the state of the current capture, which the capture screens and the
    capture thread share. The screens set the mode and the recording's path while no capture runs and start a
    capture by handing a new capture job to mTracingThread; the job (MyMatchJob) fits the compressor, runs the
    passes below for its mode and hands mResult over under the message-manager lock.

    Modes: 0 signal chain with matching EQ, 1 compressor, 2 signal chain with model and matching EQ, 3 compressor
    with model, 4 individual model.

    mStep, mProgress, mCancelRequested and mUsesTraining are written by one thread and polled by another: relaxed
    atomics. Everything else is written by one side while the other does not read it.
*/
class TracingManager
{
public:
    explicit TracingManager (juce_ext::AudioApplication* processor = nullptr);

    /** Cancels a running capture and waits for it up to 30 s before freeing everything. */
    ~TracingManager();

    TracingManager (const TracingManager&) = delete;
    TracingManager& operator= (const TracingManager&) = delete;

    CompressorFitParameters mParameters;
    std::string mMatchingEqDescription;
    std::string mSaturationDescription;
    std::unique_ptr<TracingDataset> mDataset;
    bool mImportedIsStereo = false;
    juce::String mImportedFilePath;
    std::int32_t mMode = 0;
    std::unique_ptr<juce::Thread> mTracingThread;
    std::unique_ptr<juce::String> mResult;
    std::atomic<std::int32_t> mStep { 0 };
    std::atomic<double> mProgress { 0.0 };
    std::atomic<bool> mCancelRequested { false };
    std::atomic<bool> mUsesTraining { false };
    /** The training's estimate of the seconds it still needs, from the epochs done so far; negative while none is
        known (before the first epoch ends, and outside a training). */
    std::atomic<double> mSecondsLeft { -1.0 };
    juce_ext::AudioApplication* mProcessor = nullptr;

    /** Where a capture's steps and passes take what tests make small; the defaults are the product's. */
    struct Options
    {
        /** The training tone; by default the entry "Captra Tone 3 Stereo.wav" of the archive "Kestrune". Returns
            false when there is none or it cannot be decoded. */
        std::function<bool (DecodedAudio&)> loadTestTone;
        /** The training configuration document for a capture with (false) or without (true) the compressor's
            gain channel, in place of the capture's own. */
        std::function<nlohmann::json (bool modelOnly)> trainingConfiguration;
        /** Generations of every fit run, and a seed for their random draws (else a fresh one per run). */
        int staticGenerations = 1000;
        int dynamicGenerations = 1000;
        std::optional<std::uint64_t> fitSeed;
        /** Called by the capture job just before each of its cancel tests, with the test's number (1 after the
            alignment, 2 after the static fit, 3 after the dynamic fit, 4 before the mode's pass). */
        std::function<void (int)> beforeCancelTest;
        /** The pauses of the model training pass (200 ms polls, 2000 ms after training). */
        int pollMilliseconds = 200;
        int settleMilliseconds = 2000;
        /** Called on the capture thread as each stage of a capture begins: "load", "alignment", "static fit",
            "dynamic fit", "training data", "epochs", "delay", "matching" and "fold". */
        std::function<void (const char* stage)> onStage;
        /** Called with the training job, prepared and idle, just before its training starts, and once more when it
            has ended, before it is freed. */
        std::function<void (TrainingJob&)> beforeTraining;
        std::function<void (const TrainingJob&)> afterTraining;
    };
    Options mOptions;

    static constexpr const char* toneErrorText = "Internal error occurred, try re-installing Kestrune";
    static constexpr const char* cancelledText = "Tracing cancelled by user";

    /** Decodes the shipped training tone (see Options::loadTestTone). */
    bool loadTestTone (DecodedAudio& tone) const;

    /**
        The spectrum-matching pass: derives the matching EQ of the capture from the long-term spectra of the
        recording and of the tone run through the capture's own models, into mMatchingEqDescription. Returns an
        empty text on success, else the message for the user. Capture thread.
    */
    juce::String matchSpectrum (bool stereo, const DecodedAudio& recording, unsigned int sampleRate,
                                TracingDataset& dataset, bool afterTraining, bool modelOnly);

    /**
        The model training pass: trains the captured model on the (pre-compressed) tone and the recording, measures
        its delay and, when asked, matches the spectrum and folds the response into a model alone. Returns an empty
        text on success, else the message for the user. Capture thread.
    */
    juce::String performTraceEitherNam (bool matchSpectrum, bool stereo, const DecodedAudio& recording,
                                        unsigned int sampleRate, TracingDataset& dataset, bool modelOnly, bool useGpu);

    /**
        What follows the training of the model in mSaturationDescription: its delay is measured and, when asked,
        the spectrum matched and, for a model alone, the response folded into the model. Returns an empty text on
        success, else the message for the user. Capture thread.
    */
    juce::String completeTrainedModel (bool matchSpectrum, bool stereo, const DecodedAudio& recording,
                                       unsigned int sampleRate, TracingDataset& dataset, bool modelOnly);

    /** Writes the model's delay into mSaturationDescription as "delay_compensation". */
    void measureModelDelay();

    /** Tells the onStage option, when one is set, that a stage begins. */
    void stageBegins (const char* stage) const;

    /** Writes the test-signal file the user plays ("/Tones/CaptraToneV2.wav") when it is missing. Returns an empty
        text when the file exists afterwards. */
    static std::string ensureTestSignalFile();
};

/**
    A copy of the audio at another rate: a plain copy at the same rate; otherwise each channel through libsoxr's
    very-high-quality one-shot conversion into L = (int)((float)n × (float)(newRate / oldRate)) + 1 samples, n being
    the first channel's length, padded with zeros or cut to L.
*/
DecodedAudio resampleAudioFile (const DecodedAudio& source, unsigned int newRate);

/**
    The stored matching response of one channel from the mean magnitude spectra of the recording (target) and of
    the processed tone, both of SpectrumAccumulator's 16386-float layout: element 0 the rate, then the first
    L = min((int)(rate / 44100 × 2400), 16384) taps of the minimum-phase response of their ratio, the last nine of
    them faded from 0.9 to 0.1, and zeros up to 16384 taps. A bin where the tone has nothing but the recording has
    something takes the largest finite ratio of the other bins, so the response stays finite.
*/
std::vector<float> makeMatchingResponse (const std::vector<float>& targetSpectrum,
                                         const std::vector<float>& toneSpectrum, unsigned int rate);

/** The model's training input of a capture with a compressor: channel 0 becomes the tone through the fitted
    compressor (at 48 kHz, 0 dB output gain), channel 1 its linear gain; a mono tone gains the second channel. */
void precompressTone (DecodedAudio& tone, const CompressorFitParameters& parameters);
} // namespace Sorvik
