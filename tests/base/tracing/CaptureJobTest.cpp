/*
 * Tests the capture job from three sides: the arithmetic that turns fitted compressor values into
 * parameter values, the job called directly on the test thread, and the job run as a thread beside
 * a running message loop. The job finds its audio through the path in the TracingManager, whose
 * mode, parameters and cancel flag steer it. Results come back as an error text, as entries in the
 * processor's current program, or through the manager's result pointer, which stays null after a
 * cancel. Tests that use a processor or the product profile initialise JUCE first.
 */
#include "CaptureTestSupport.h"
#include "PluginProcessor.h"
#include "capture/TracingDataset.h"
#include "models/dynamics/CompressorTrace.h"
#include "presets/KestruneProfilesManager.h"
#include "tracing/MyMatchJob.h"
#include "tracing/TracingManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Sorvik;
using namespace kestrune::test;
using nlohmann::json;

namespace
{
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// Keeps JUCE initialised for the length of a test. Declared first in a test, it is destroyed last,
// after the processor and the jobs.
struct Juce
{
    juce::ScopedJuceInitialiser_GUI initialiser;
};

juce::File scratchFolder()
{
    // The name is fixed, so the tests share this folder and have to use different file names.
    // "missing.wav" must not be written by any of them, because one case relies on its absence.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrune-capture-job");
    folder.createDirectory();
    return folder;
}

// The rate and block size are set before prepareToPlay so that the processor's own getters already
// agree with the arguments while it prepares.
std::unique_ptr<KestruneProfilerAudioProcessor> makeProcessor()
{
    auto processor = std::make_unique<KestruneProfilerAudioProcessor>();
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    return processor;
}

} // namespace

TEST (CaptureJob, ParameterValues)
{
    // The expected values follow (1 - 1 / ratio) * slope / 2: ratio 4 with slope 1.9 gives 0.75 *
    // 0.95 = 0.7125. Only a result of exactly 0.5 is moved, to just below; larger ones stay.
    const struct
    {
        float ratio, slope, coefficient;
    } ratios[] = {
        { 2.0f, 1.0f, 0.25f },
        { 4.0f, 1.0f, 0.375f },
        { std::numeric_limits<float>::infinity(), 1.0f, 0.49999991f }, // exactly 0.5: just below
        { 2.0f, 2.0f, 0.49999991f },
        { 4.0f, 1.9f, 0.7125f },
    };
    for (const auto& r : ratios)
        EXPECT_NEAR (ratioCoefficientOf (r.ratio, r.slope), r.coefficient, 1e-7f) << r.ratio << " " << r.slope;
    // The loop cannot tell 0.5 from 0.49999991, as they differ by about 9e-8 and the tolerance is
    // 1e-7. This check proves that the value is really below 0.5.
    EXPECT_LT (ratioCoefficientOf (2.0f, 2.0f), 0.5f);

    CompressorFitParameters p {};
    // Each time is divided by the longer of its pair, the Fb side first. In the second row, attack
    // gives 8/8 = 1 and 2/8 = 0.25, release gives 50/100 = 0.5 and 100/100 = 1, and a tau of 40
    // gives 0.1.
    const struct
    {
        float attackFf, attackFb, releaseFf, releaseFb, tau;
        std::array<float, 5> values;
    } traces[] = {
        { 5.0f, 5.0f, 80.0f, 80.0f, 0.0f, { 1.0f, 1.0f, 1.0f, 1.0f, 0.0f } },
        { 2.0f, 8.0f, 100.0f, 50.0f, 40.0f, { 1.0f, 0.25f, 0.5f, 1.0f, 0.1f } },
    };
    for (const auto& t : traces)
    {
        p.attackFf = t.attackFf;
        p.attackFb = t.attackFb;
        p.releaseFf = t.releaseFf;
        p.releaseFb = t.releaseFb;
        p.tau = t.tau;
        EXPECT_EQ (compressorTraceValuesOf (p), t.values);
    }
    // The NaN side takes the other side's 4, so the quotient is 4/4 = 1 and no NaN gets into the
    // trace.
    p.attackFf = notANumber;
    p.attackFb = 4.0f;
    EXPECT_EQ (compressorTraceValuesOf (p)[1], 1.0f); // NaN on one side: the feedback time
}

TEST (CaptureJob, StaticCurveSettingsFromTheProfile)
{
    StaticCurveSettings s;
    ASSERT_TRUE (readStaticCurveSettings (defaultStaticCurveDataProps(), 44100.0f, s));
    EXPECT_EQ (s.numPoints, 31);
    EXPECT_EQ (s.sampleRate, 44100.0f);
    EXPECT_FALSE (readStaticCurveSettings (nullptr, 48000.0f, s));
    // Each key is required, and a string is refused even where its text is a number: nothing is
    // converted.
    for (const char* key :
         { "num_points", "scaling_constant_min_dB", "scaling_constant_max_dB", "min_time_per_level", "freq_to_test" })
    {
        // A fresh copy for each key, so exactly one entry is wrong at a time.
        auto props = defaultStaticCurveDataProps();
        props.erase (key);
        EXPECT_FALSE (readStaticCurveSettings (props, 48000.0f, s)) << key;
        props[key] = "1";
        EXPECT_FALSE (readStaticCurveSettings (props, 48000.0f, s)) << key;
    }
}

TEST (CaptureJob, FailureTextsInOrder)
{
    // The variable does not hide the namespace: in front of :: only namespaces, types and
    // templates are looked up, so juce::File still works below.
    Juce juce;
    const auto profiles = KestruneProfilesManager::getInstance();
    const auto folder = scratchFolder();
    const auto mono = folder.getChildFile ("mono.wav");
    const auto tooShort = folder.getChildFile ("short.wav");
    ASSERT_TRUE (writeWav (mono, { shortTestSignal (48000) }, 48000));
    ASSERT_TRUE (writeWav (tooShort, { std::vector<float> (48000 * 20, 0.1f) }, 48000));
    folder.getChildFile ("text.wav").replaceWithText ("not audio");

    // Each case has one thing wrong. The case without settings uses the same file as the stereo
    // case but asks for mono, so it gets past the audio checks to the profile.
    const struct
    {
        const char* what;
        juce::File file;
        bool stereo;
        bool profile;
        const char* text;
    } cases[] = {
        { "missing file", folder.getChildFile ("missing.wav"), false, true, "Error loading imported audio file" },
        { "not audio", folder.getChildFile ("text.wav"), false, true, "Error loading imported audio file" },
        { "mono for stereo", mono, true, true, "Error performing stereo trace on imported mono file" },
        { "no capture settings", mono, false, false, "Capture settings are missing from the product profile" },
        { "no test sections", tooShort, false, true, "Imported audio file is missing data" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The profile belongs to the shared manager and outlives the loop, which is why it is set
        // in every case and put back after the last.
        profiles->setProductProfile (c.profile ? json { { "StaticCurveDataProps", defaultStaticCurveDataProps() } }
                                               : json::object());
        TracingManager manager;
        manager.mImportedFilePath = c.file.getFullPathName();
        manager.mMode = 1;
        manager.mCancelRequested = true; // a new capture clears it
        MyMatchJob job (&manager, c.stereo, false);
        testing::internal::CaptureStdout();
        // Called directly and not through startThread, so the text comes back as a return value on
        // this thread.
        EXPECT_EQ (job.performCapture(), c.text);
        testing::internal::GetCapturedStdout();
        // A failed capture leaves the step at 0, and the cancel request set beforehand is gone
        // even though the capture never completed.
        EXPECT_EQ (manager.mStep.load(), 0);
        EXPECT_FALSE (manager.mCancelRequested.load());
    }
    profiles->setProductProfile ({ { "StaticCurveDataProps", defaultStaticCurveDataProps() } });
}

TEST (CaptureJob, WritingTheCaptureIntoTheProgram)
{
    Juce juce;
    auto processor = makeProcessor();
    auto& manager = processor->tracingManager;
    auto& p = manager.mParameters;
    manager.mSaturationDescription = R"({"model":1})";
    manager.mMatchingEqDescription = "EQ";

    // Looks the program up on every call, since the resets between the checks may put another one
    // in place.
    const auto value = [&processor] (const char* name)
    {
        const auto& program = processor->getCurrentProgramObject();
        return program.getParameter (program.indexOf (name))->value;
    };
    // A key that is absent gives a null json, which equals no string. That lets the matching EQ
    // check below cover both the modes that write it and those that do not.
    const auto text = [&processor] (const char* key) -> json
    {
        const auto& program = processor->getCurrentProgramObject();
        const auto& map = program.getMetadataMap();
        const auto found = map.find (key);
        return found == map.end() ? json() : found->second.value;
    };

    // Modes 0 and 2 store the matching EQ, modes 1 and 3 do not. Mode 4 writes a model and is
    // checked on its own after the loop.
    const struct
    {
        int mode;
        const char* type;
        bool matchingEq;
    } modes[] = { { 0, "SignalChainPreset", true },
                  { 1, "CompressorPreset", false },
                  { 2, "SignalChainPreset", true },
                  { 3, "CompressorPreset", false } };
    for (const auto& m : modes)
    {
        SCOPED_TRACE (m.mode);
        // Clears what the mode before wrote; otherwise a matching EQ from mode 0 would still be
        // found in mode 1.
        processor->resetToDefaultProgram();
        manager.mMode = m.mode;
        // Most of these lie outside the parameter ranges, so the parameters end at 0 or 1. The
        // trace is made from the unclipped times: 0.2 / 0.4 stays 0.5 although the attack
        // parameter stops at 0.
        p = { -50.0f, 4.0f, 40.0f, 20.0f, 0.2f, 3000.0f, 0.4f, 2500.0f, 0.0f, 1.0f, 48000.0f };
        MyMatchJob job (&manager, false, false);
        job.writeCaptureIntoProgram();
        EXPECT_EQ (text ("CaptraPresetType"), m.type);
        EXPECT_EQ (text ("CompressorModel"), "Captra");
        EXPECT_EQ (text ("CaptraCompressorDescription"),
                   makeRawCompressorTrace ({ 0.2f / 0.4f, 1.0f, 1.0f, 2500.0f / 3000.0f, 0.0f }));
        EXPECT_EQ (value ("Compressor Threshold"), 0.0f);
        EXPECT_EQ (value ("Compressor OutputLevel"), 1.0f);
        EXPECT_EQ (value ("CompressorCaptra Knee"), 1.0f);
        EXPECT_EQ (value ("CompressorCaptra Attack"), 0.0f);
        EXPECT_EQ (value ("CompressorCaptra Release"), 1.0f);
        // The value that the table in ParameterValues lists for ratio 4 with slope 1.
        EXPECT_FLOAT_EQ (value ("CompressorCaptra Ratio"), 0.375f);
        EXPECT_EQ (text ("MatchingEq") == "EQ", m.matchingEq);
        EXPECT_EQ (processor->getSessionMetadata ("CaptraInRefineMode"), true);

        // Values inside the ranges.
        processor->resetToDefaultProgram();
        // The same job is used again, so it has to read the parameters when it writes and not when
        // it is made. Attack becomes (40.5 - 0.5) / 399.5 and release (200 - 1) / 1999.
        p = { -10.0f, 2.0f, 6.0f, -9.0f, 40.5f, 200.0f, 80.0f, 1000.0f, 20.0f, 1.0f, 48000.0f };
        job.writeCaptureIntoProgram();
        EXPECT_FLOAT_EQ (value ("Compressor Threshold"), 0.75f);
        EXPECT_FLOAT_EQ (value ("Compressor OutputLevel"), 0.25f);
        EXPECT_FLOAT_EQ (value ("CompressorCaptra Knee"), 0.2f);
        EXPECT_FLOAT_EQ (value ("CompressorCaptra Attack"), 40.0f / 399.5f);
        EXPECT_FLOAT_EQ (value ("CompressorCaptra Release"), 199.0f / 1999.0f);
    }

    processor->resetToDefaultProgram();
    manager.mMode = 4;
    MyMatchJob job (&manager, false, false);
    job.writeCaptureIntoProgram();
    EXPECT_EQ (text ("CaptraPresetType"), "ModelPreset");
    EXPECT_EQ (text ("CaptraSaturationDescription"), R"({"model":1})");
    EXPECT_EQ (text ("SaturationModel"), "Captra");
}

// Runs the job as the program does, on its own thread. A finished capture changes the program and
// leaves an empty result text; a cancelled one leaves the program's JSON exactly as it was and no
// result at all.
TEST (CaptureJob, TheThreadHandsOverOrCancelsWithoutTouchingAnything)
{
    Juce juce;
    const auto profiles = KestruneProfilesManager::getInstance();
    const auto file = scratchFolder().getChildFile ("compressor.wav");
    ASSERT_TRUE (writeWav (file, { throughCompressor (shortTestSignal (48000), knownCompressor(), 48000.0f) }, 48000));

    // Mode 1 has cancel tests 1 to 3, the other modes 4 as well; 0 cancels nothing.
    const struct
    {
        int mode;
        int cancelAt;
    } cases[] = { { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 }, { 3, 4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + ", cancel at " + std::to_string (c.cancelAt));
        auto processor = makeProcessor();
        // Taken before the capture starts, to compare with after a cancel.
        const auto before = processor->getCurrentProgramObject().toJson();
        auto& manager = processor->tracingManager;
        makeQuick (manager, 3);
        manager.mMode = c.mode;
        manager.mImportedFilePath = file.getFullPathName();
        std::vector<int> seen;
        // Called with the number of each cancel test just before it, so setting the flag here
        // makes that very test see it. The list is filled while the capture runs and read only
        // once the thread has stopped.
        manager.mOptions.beforeCancelTest = [&] (int number)
        {
            seen.push_back (number);
            if (number == c.cancelAt)
                manager.mCancelRequested = true;
        };

        testing::internal::CaptureStdout();
        manager.mTracingThread = std::make_unique<MyMatchJob> (&manager, false, false);
        manager.mTracingThread->startThread();
        // The message thread keeps running while the capture works, as the screens' does.
        while (manager.mTracingThread->isThreadRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        testing::internal::GetCapturedStdout();

        if (c.cancelAt == 0)
        {
            // Has to hold before the text is read through the pointer: null means nothing was
            // handed over, an empty text means success.
            ASSERT_NE (manager.mResult, nullptr);
            EXPECT_EQ (*manager.mResult, "");
            EXPECT_EQ (processor->getCurrentProgramObject().getMetadataMap().at ("CaptraPresetType").value,
                       "CompressorPreset");
            EXPECT_EQ (seen, (std::vector<int> { 1, 2, 3 }));
        }
        else
        {
            EXPECT_EQ (manager.mResult, nullptr);
            EXPECT_EQ (processor->getCurrentProgramObject().toJson(), before);
            // The cancelled test is the last one reached, so the job did not go on to a later one.
            EXPECT_EQ (seen.back(), c.cancelAt);
        }
    }
    file.deleteFile();
}
