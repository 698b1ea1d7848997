/*
 * Runs one capture on a background thread and stores its outcome in the program. run() calls
 * performCapture(), which reads the recording, fits the static curve and then branches on the
 * manager's mMode. An empty text means success, and run() then takes the message-manager lock,
 * writes the program and publishes mResult. The steps share their state through the manager:
 * mParameters and the two description strings are filled during the passes and read back by
 * writeCaptureIntoProgram(). Cancelling goes through mCancelRequested, which is tested between the
 * steps and again inside matchSpectrum().
 */
#include "MyMatchJob.h"

#include "CompressorFit.h"
#include "TracingManager.h"
#include "capture/TracingDataset.h"
#include "capture/TracingRecording.h"
#include "extensions/juce/AudioApplication.h"
#include "models/dynamics/CompressorTrace.h"
#include "presets/KestruneProfilesManager.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace Sorvik
{
namespace
{
constexpr const char* cancelledText = "Tracing cancelled by user";

// Maps low..high onto 0..1 and clamps outside it: -10 in -40..0 gives 30 / 40 = 0.75. A NaN fails
// both comparisons and comes out as NaN.
float clampedRatio (float value, float low, float high)
{
    if (value >= high)
        return 1.0f;
    if (value <= low)
        return 0.0f;
    return (value - low) / (high - low);
}

void pause (int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

/** Sets a parameter only when the value changes; a NaN on either side counts as a change. */
void setParameter (Program& program, const char* name, float value)
{
    const int index = program.indexOf (name);
    // A name the program does not have is skipped without an error.
    if (index < 0)
        return;
    const float current = program.getParameter (index)->value;
    if (current != value || std::isnan (current) || std::isnan (value))
        program.setValue (index, value);
}
} // namespace

std::array<float, 5> compressorTraceValuesOf (const CompressorFitParameters& p)
{
    // std::min would return its first argument when either one is NaN, so the NaN case is decided
    // explicitly in favour of the feedback time.
    const float m = std::isnan (p.attackFf) || std::isnan (p.attackFb) ? p.attackFb : std::min (p.attackFf, p.attackFb);
    const float n =
        std::isnan (p.releaseFf) || std::isnan (p.releaseFb) ? p.releaseFb : std::min (p.releaseFf, p.releaseFb);
    // With attacks of 10 (FF) and 20 (FB), m is 10 and the first two values are 1 and 0.5, so the
    // smaller time always maps to 1. A tau of 200 gives 0.5.
    return { m / p.attackFf, m / p.attackFb, n / p.releaseFf, n / p.releaseFb, p.tau / 400.0f };
}

float ratioCoefficientOf (float ratio, float slopeScale)
{
    // Ratio 4 with slope 1 gives v = 0.375, then r = 4 and a result of 0.375 again. An infinite
    // ratio with slope 1 gives exactly 0.5, which would make the divisor below zero.
    float v = (1.0f - 1.0f / ratio) * 0.5f * slopeScale;
    // Moves v off 0.5 to the side it came from, so r stays finite. Exactly 0.5 meets both
    // conditions; this one runs first and takes it below, after which the second no longer
    // applies.
    if (0.49999991f < v && v <= 0.5f)
        v = 0.49999991f;
    if (0.5f <= v && v < 0.50000012f)
        v = 0.50000012f;
    const float r = 1.0f / (1.0f - (v + v));
    return (1.0f - 1.0f / r) * 0.5f;
}

bool readStaticCurveSettings (const nlohmann::json& props, float sampleRate, StaticCurveSettings& settings)
{
    if (! props.is_object())
        return false;
    // All keys are checked before the first field is written, so settings is untouched when this
    // returns false. contains() has to come before props[key], because the const operator[] must
    // not be used with a missing key.
    for (const char* key :
         { "num_points", "scaling_constant_min_dB", "scaling_constant_max_dB", "min_time_per_level", "freq_to_test" })
        if (! props.contains (key) || ! props[key].is_number())
            return false;
    settings.sampleRate = sampleRate;
    settings.numPoints = props["num_points"].get<std::int32_t>();
    settings.scalingConstantMinDb = props["scaling_constant_min_dB"].get<float>();
    settings.scalingConstantMaxDb = props["scaling_constant_max_dB"].get<float>();
    settings.minTimePerLevel = props["min_time_per_level"].get<float>();
    settings.freqToTest = props["freq_to_test"].get<float>();
    return true;
}

MyMatchJob::MyMatchJob (TracingManager* manager, bool traceStereo, bool useGpu)
    : juce::Thread ("TracingThread")
    , mManager (manager)
    , mTraceStereo (traceStereo)
    , mUseGpu (useGpu)
{
    // A new capture starts uncancelled here, on the thread that makes it, and not when its thread starts: a
    // cancel that arrives before the thread runs (the user leaving at once) must not be lost.
    mManager->mCancelRequested = false;
}

MyMatchJob::~MyMatchJob()
{
    // The flag goes first so that the capture steps can end early. The wait has no time limit
    // because the thread keeps using mManager and this object until run() returns.
    mManager->mCancelRequested = true;
    stopThread (-1);
}

void MyMatchJob::run()
{
    juce::String result;
    // An exception must not leave the thread function, as that would end the process. Failures
    // such as a resampling error or unreadable JSON become the result text instead.
    try
    {
        result = performCapture();
    }
    catch (const std::exception& e)
    {
        result = juce::String::fromUTF8 (e.what());
    }

    // A cancelled capture publishes nothing, so mResult stays as it was.
    if (mManager->mCancelRequested)
        return;

    // Passing this lets the wait end once the thread is told to exit. Without it, deleting the job
    // on the message thread would deadlock: the destructor would wait for this thread while this
    // thread waits for the lock.
    const juce::MessageManagerLock lock (this);
    if (! lock.lockWasGained())
        return;
    if (result.isEmpty())
    {
        try
        {
            writeCaptureIntoProgram();
        }
        catch (const std::exception& e)
        {
            result = juce::String::fromUTF8 (e.what());
        }
    }
    // Published last, so a non-null mResult means that the program write has already finished or
    // failed.
    mManager->mResult = std::make_unique<juce::String> (result);
}

bool MyMatchJob::cancelTest (int number) const
{
    // The hook runs before the flag is read, so a hook that requests a cancel takes effect at this
    // same test.
    if (mManager->mOptions.beforeCancelTest != nullptr)
        mManager->mOptions.beforeCancelTest (number);
    return mManager->mCancelRequested;
}

juce::String MyMatchJob::performCapture()
{
    auto& m = *mManager;
    // Modes 0 and 1 do no training: 0 ends with spectrum matching and 1 with the fitted
    // compressor. Modes 2, 3 and 4 go through performTraceEitherNam().
    m.mUsesTraining = m.mMode == 2 || m.mMode == 3 || m.mMode == 4;
    m.mSaturationDescription.clear();
    m.mMatchingEqDescription.clear();
    m.mStep = 0;
    m.mProgress = 0.0;
    m.mSecondsLeft = -1.0;
    m.mParameters = CompressorFitParameters { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

    m.stageBegins ("load");
    TracingRecording recording;
    if (recording.read (m.mImportedFilePath.toStdString(), 0) == "Error loading imported audio file")
        return "Error loading imported audio file";
    // Catches a read that left no channels, whatever text it returned, because channels[0] is used
    // below.
    if (recording.channels.empty())
        return "Error loading imported audio file";
    if (mTraceStereo && recording.channels.size() < 2)
        return "Error performing stereo trace on imported mono file";

    const auto rate = static_cast<unsigned int> (recording.sampleRate);
    StaticCurveSettings settings;
    if (! readStaticCurveSettings (KestruneProfilesManager::getInstance()->getStaticCurveDataProps(),
                                   static_cast<float> (recording.sampleRate), settings))
        return "Capture settings are missing from the product profile";

    m.stageBegins ("alignment");
    TracingDataset dataset = buildStaticCurveData (settings);
    // The compressor is fitted to the first channel alone, also in a stereo trace.
    if (! dataset.setRecording (recording.channels[0].data(), recording.channels[0].size()))
        return "Imported audio file is missing data";
    if (cancelTest (1))
        return cancelledText;

    m.mStep = 1;
    m.stageBegins ("static fit");
    fitStaticCurve (m, dataset);
    if (cancelTest (2))
        return cancelledText;

    m.mStep = 2;
    DecodedAudio audio;
    audio.sampleRate = rate;
    // recording.channels must not be read after this move; the later passes take the samples from
    // audio.
    audio.samples = std::move (recording.channels);

    if (m.mMode == 4)
    {
        // Mode 4 skips the dynamic fit and runs with threshold and output gain at zero, whatever
        // the static fit left there.
        m.mParameters.threshold = 0.0f;
        m.mParameters.outGain = 0.0f;
        return m.performTraceEitherNam (true, mTraceStereo, audio, rate, dataset, true, mUseGpu);
    }

    m.stageBegins ("dynamic fit");
    const auto fitted = fitDynamicResponse (dataset.dynamicTestSignal, dataset.recordedDynamic,
                                            dataset.evaluationIndices, m, m.mProgress, static_cast<float> (rate));
    // Tested before the fitted values are copied, so a cancelled fit does not reach mParameters.
    if (cancelTest (3))
        return cancelledText;
    auto& p = m.mParameters;
    setDynamicValues (p, fitted);

    // The pauses around the final progress value give a reader that polls at this interval time to
    // see it before the next stage begins.
    pause (m.mOptions.pollMilliseconds);
    m.mProgress = 1.0;
    pause (m.mOptions.pollMilliseconds);
    std::cout << "Comp Tracing Done: \n"
              << "Threshold: " << p.threshold << "dB\n"
              << "Knee: " << p.knee << "dB\n"
              << "Ratio: " << p.ratio * p.slopeScale << "\n"
              << "Ratio coeff: " << static_cast<int> ((1.0f - 1.0f / (p.ratio * p.slopeScale)) * 0.5f * 100.0f) << "%\n"
              << "OutGain: " << p.outGain << "dB\n"
              << "Att FF: " << p.attackFf << "ms\n"
              << "Rel FF: " << p.releaseFf << "ms\n"
              << "Att FB: " << p.attackFb << "ms\n"
              << "Rel FB: " << p.releaseFb << "ms\n"
              << "TAU: " << p.tau << "ms\n";

    // Mode 1 needs the compressor values alone, so both description strings stay empty as cleared
    // at the start.
    if (m.mMode == 1)
        return {};
    if (cancelTest (4))
        return cancelledText;
    if (m.mMode == 0)
    {
        m.stageBegins ("matching");
        return m.matchSpectrum (mTraceStereo, audio, rate, dataset, false, false);
    }
    return m.performTraceEitherNam (m.mMode == 2, mTraceStereo, audio, rate, dataset, false, mUseGpu);
}

void MyMatchJob::writeCaptureIntoProgram()
{
    auto& m = *mManager;
    auto* processor = m.mProcessor;
    if (processor == nullptr)
        return;

    // All edits go into a copy that is loaded at the end, so an exception on the way leaves the
    // current program unchanged.
    Program copy (processor->getCurrentProgramObject());
    static constexpr const char* presetTypes[] = { "SignalChainPreset", "CompressorPreset", "SignalChainPreset",
                                                   "CompressorPreset", "ModelPreset" };
    // Keeps the index inside the five-entry table.
    const int mode = std::clamp (m.mMode, 0, 4);
    copy.setMetadataValue ("CaptraPresetType", presetTypes[mode]);

    if (mode == 4)
    {
        copy.setMetadataValue ("CaptraSaturationDescription", m.mSaturationDescription);
        copy.setMetadataValue ("SaturationModel", "Captra");
    }
    else
    {
        const auto& p = m.mParameters;
        const auto values = compressorTraceValuesOf (p);
        copy.setMetadataValue ("CaptraCompressorDescription",
                               makeRawCompressorTrace ({ values[0], values[1], values[2], values[3], values[4] }));
        copy.setMetadataValue ("CompressorModel", "Captra");
        // The parameters are normalised: an output gain of 0 dB in -18..18 is stored as 0.5, and a
        // knee of 6 in 0..30 as 0.2.
        setParameter (copy, "Compressor Threshold", clampedRatio (p.threshold, -40.0f, 0.0f));
        setParameter (copy, "Compressor OutputLevel", clampedRatio (p.outGain, -18.0f, 18.0f));
        setParameter (copy, "CompressorCaptra Knee", clampedRatio (p.knee, 0.0f, 30.0f));
        setParameter (copy, "CompressorCaptra Attack", clampedRatio (std::min (p.attackFf, p.attackFb), 0.5f, 400.0f));
        setParameter (copy, "CompressorCaptra Release",
                      clampedRatio (std::min (p.releaseFf, p.releaseFb), 1.0f, 2000.0f));
        setParameter (copy, "CompressorCaptra Ratio", ratioCoefficientOf (p.ratio, p.slopeScale));
        // These are the two modes stored as "SignalChainPreset".
        if (mode == 0 || mode == 2)
            copy.setMetadataValue ("MatchingEq", m.mMatchingEqDescription);
    }

    // Both calls come before loadProgram() so that the loaded program already carries them.
    copy.storeAsDefaults();
    copy.setModified (false);
    processor->loadProgram (copy);
    processor->setSessionMetadata ("CaptraInRefineMode", true);
}
} // namespace Sorvik
