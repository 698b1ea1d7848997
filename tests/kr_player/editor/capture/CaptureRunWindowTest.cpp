// Captures run through the wizard in a real window while audio plays: a capture left or replaced by a preset load
// at each of its stages (with the time until the editor answers again), and whole captures of known gear from the
// welcome screen to a saved preset that the capture host then plays against the gear. The training is the tiny
// one of the back end's tests. Skipped without a display.

#include "CaptureWizardFixture.h"

#include "base/tracing/CaptureTestSupport.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManagerStore.h"

#include <chrono>
#include <cstdlib>
#include <iomanip>

namespace
{
using namespace kestrune::test;
using Signal = std::vector<float>;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new EditorEnvironment);

Signal preampAt48k (const Signal& x)
{
    return throughPreamp (x, 48000.0f);
}

Signal throughKnownCompressor (const Signal& x)
{
    return throughCompressor (x, knownCompressor(), 48000.0f);
}

/** A recording of the gear playing the short test signal, written once per gear. */
juce::File recordingOf (const char* name, Signal (*gear) (const Signal&))
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (juce::String ("kestrune-wizard-200s-") + name + ".wav");
    if (! file.existsAsFile())
    {
        // The short test signal, then silence up to the length the import asks of a recording.
        auto played = gear (shortTestSignal (48000));
        played.resize (std::max<std::size_t> (played.size(), 200 * 48000), 0.0f);
        EXPECT_TRUE (writeWav (file, { played }, 48000.0));
    }
    return file;
}

void stopAudio (ShownWizard& shown)
{
    shown.audio->stop();
}

struct HostErrors
{
    double againstGear = 0.0, againstJob = 0.0, jobAgainstGear = 0.0;
};

/** The processor's output for fresh material, with every module but the ones named switched off, against the
    gear's output and (when given) the job's own play of its capture, both through the same processor with every
    module off. Played through it, the references carry the same latency and filtering, and the comparison
    measures the capture alone. */
HostErrors hostErrors (KestruneProfilerAudioProcessor& processor, Signal (*gear) (const Signal&),
                       std::initializer_list<int> keptOn, const std::function<Signal (const Signal&)>& job)
{
    const auto switchOffAllBut = [&processor] (std::initializer_list<int> on)
    {
        for (const int status : { 1, 2, 3, 4, 5, 7, 10, 11, 12, 140, 144, 168, 211, 218 })
            if (std::find (on.begin(), on.end(), status) == on.end())
                processor.getHostParameter (status)->setValueNotifyingHost (0.0f);
        processor.flushParameterChanges();
        processor.getCaptureHost().getCore().waitForModelLoads();
    };
    const auto play = [&processor] (const Signal& x)
    {
        juce::AudioBuffer<float> buffer (2, (int) x.size());
        for (int channel = 0; channel < 2; ++channel)
            std::copy (x.begin(), x.end(), buffer.getWritePointer (channel));
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += 256)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start,
                                            std::min (256, buffer.getNumSamples() - start));
            processor.processBlock (block, midi);
        }
        return Signal (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    };
    const Signal x = seededMaterial (4 * 48000, 321);
    switchOffAllBut (keptOn);
    const auto played = play (x);
    switchOffAllBut ({});
    HostErrors errors;
    errors.againstGear = esrDb (played, play (gear (x)), 24000);
    if (job != nullptr)
    {
        errors.againstJob = esrDb (played, play (job (x)), 24000);
        errors.jobAgainstGear = esrDb (job (x), gear (x), 24000);
    }
    return errors;
}

/** Runs the wizard from the welcome screen to a saved capture; returns the folder it was saved into. */
std::string captureThroughTheWizard (ShownWizard& shown, int mode, const juce::File& recording, bool useGpu)
{
    auto& wizard = shown.wizard();
    auto& manager = shown.processor->tracingManager;
    // The software WebGPU device here takes seconds per epoch; the CPU trains the tiny network as the back end's
    // tests do.
    makeQuick (manager, 25, useGpu ? 4 : 40);

    auto& welcome = wizard.welcomeScreen();
    clickWithPointer (mode == 4 ? welcome.mModelButton : welcome.mCompressorButton);
    auto& setup = wizard.setupScreen();
    EXPECT_TRUE (setup.isShowing());

    const auto chooser = CaptraComponentSetupScreen::recordingChooser();
    CaptraComponentSetupScreen::recordingChooser() = [recording] (const juce::File&) { return recording; };
    clickWithPointer (setup.mImportButton);
    CaptraComponentSetupScreen::recordingChooser() = chooser;
    auto* levels = modalAlert();
    EXPECT_NE (levels, nullptr);
    if (levels == nullptr)
        return {};
    EXPECT_EQ (levels->getName(), "Audio Levels") << levels->getDescription();
    if (levels->getName() != "Audio Levels")
        return {};
    levels->exitModalState (1); // "Proceed": the advice accepted
    pump (40);
    EXPECT_TRUE (setup.mTraceMonoButton.isEnabled());

    setup.mDeviceChoice.setSelectedId (useGpu ? 2 : 1, juce::sendNotificationSync);
    std::srand (11); // the network's start values come from rand(): every run trains from the same ones
    clickWithPointer (setup.mTraceMonoButton);
    if (auto* question = modalAlert(); question != nullptr && question->getName() == "Warning")
    {
        question->exitModalState (1);
        pump (40);
    }
    EXPECT_TRUE (wizard.tracingScreen().isShowing());
    EXPECT_TRUE (wizard.isCurrentlyModal()) << "the wizard holds the editor while the capture runs";

    testing::internal::CaptureStdout();
    // The progress screen as the user sees it once the training has an estimate of the time it still needs.
    bool timeLeftShown = false;
    // The loop ends as soon as the capture does; the bound only stops a capture that never ends, and leaves room
    // for a machine busy with other work (the alignment's correlation alone takes half a minute there).
    for (int i = 0; i < 80000 && ! wizard.saveScreen().isShowing() && modalAlert() == nullptr; ++i)
    {
        shown.ticks (1);
        auto& tracing = wizard.tracingScreen();
        if (! timeLeftShown && tracing.isShowing() && tracing.mTimeLeftLabel.isVisible()
            && tracing.mTimeLeftLabel.getText() != "Estimating the time left...")
        {
            timeLeftShown = true;
            pump (60);
            shootComponent (wizard, juce::String ("wizard-training-") + (useGpu ? "gpu" : "cpu"));
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ (timeLeftShown, mode != 1) << "the training shows the time it still needs";
    if (auto* failed = modalAlert())
    {
        ADD_FAILURE() << failed->getName() << ": " << failed->getDescription();
        return {};
    }
    EXPECT_TRUE (wizard.saveScreen().isShowing())
        << "the capture stopped at step " << manager.mStep << ", progress " << manager.mProgress;
    EXPECT_FALSE (wizard.isCurrentlyModal());

    clickWithPointer (wizard.saveScreen().mSaveButton);
    auto* dialog = wizard.mSaveDialog.get();
    EXPECT_NE (dialog, nullptr);
    if (dialog == nullptr)
        return {};
    const auto folder = "Wizard " + std::to_string (mode) + (useGpu ? " GPU " : " CPU ")
                        + std::to_string (juce::Time::currentTimeMillis());
    dialog->getTextEditor ("BankName")->setText (juce::String (folder));
    dialog->getTextEditor ("PresetName")->setText ("Take");
    dialog->exitModalState (1);
    for (int i = 0; i < 500 && wizard.isVisible(); ++i)
        pump (20);
    EXPECT_FALSE (wizard.isVisible());
    return folder;
}

TEST (CaptureRunWindow, WholeCapturesOfKnownGearThroughTheWizard)
{
    SKIP_WITHOUT_DISPLAY();
    const struct
    {
        int mode;
        bool useGpu;
        const char* gearName;
        Signal (*gear) (const Signal&);
        PresetType kind;
        std::initializer_list<int> keptOn;
        // The back end's own captures of the same gear reach -5 to -8 dB with a model (bound -3 dB) and about
        // -18 dB for the compressor (bound -15 dB).
        double bound;
    } cases[] = {
        { 4, false, "preamp", preampAt48k, ModelPresetType, { 2 }, -3.0 },
        { 4, true, "preamp", preampAt48k, ModelPresetType, { 2 }, -2.0 }, // four epochs: about -3 dB
        { 1, false, "compressor", throughKnownCompressor, CompressorPresetType, { 3 }, -15.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.gearName) + (c.useGpu ? ", GPU" : ", CPU"));
        ShownWizard shown;
        const auto folder = captureThroughTheWizard (shown, c.mode, recordingOf (c.gearName, c.gear), c.useGpu);
        ASSERT_FALSE (folder.empty());

        auto& processor = *shown.processor;
        const auto report = [&c] (const char* when, const HostErrors& errors, bool withJob)
        {
            std::cout << "through the wizard: mode " << c.mode << ", " << c.gearName << (c.useGpu ? ", GPU" : ", CPU")
                      << ", " << when << ": ESR " << std::fixed << std::setprecision (1) << errors.againstGear << " dB";
            if (withJob)
                std::cout << " (the job's own play of the fit " << errors.jobAgainstGear
                          << " dB; the module against it " << errors.againstJob << " dB)";
            std::cout << "\n";
        };
        const auto playedByTheJob = [] (const Sorvik::CompressorFitParameters& fit)
        {
            return std::function<Signal (const Signal&)> ([fit] (const Signal& x)
                                                          { return throughCompressor (x, fit, 48000.0f); });
        };
        const auto fit = processor.tracingManager.mParameters;
        if (c.mode == 1)
        {
            // What the save leaves playing: the stored capture by reference, with the threshold and makeup the
            // capture set. The compressor module plays the job's own model of the fit.
            stopAudio (shown);
            const auto saved = hostErrors (processor, c.gear, c.keptOn, playedByTheJob (fit));
            report ("as saved", saved, true);
            EXPECT_LT (saved.againstGear, c.bound);
            // About -40 dB: the module runs at the doubled rate, the job's model at the recording's.
            EXPECT_LT (saved.againstJob, -32.0);
            EXPECT_NEAR (saved.againstGear, saved.jobAgainstGear, 0.5);
        }

        // The saved capture, loaded as a user loads it into the default program, played by the capture host.
        processor.resetToDefaultProgram();
        // A stored compressor brings its ratio, knee and times; threshold and makeup stay the program's own. The
        // default program's threshold is 0 dB, where the capture would not compress this material at all: it is
        // set to -30 dB first, as a user sets it.
        auto* threshold = processor.getHostParameter (43);
        ASSERT_EQ (threshold->getName (100), "Compressor Threshold");
        threshold->setValueNotifyingHost (0.25f);
        shown.editor->loadPreset (*findPresetTypeFolder (c.kind), folder, "Take", false);
        const auto* const modelKey = c.kind == ModelPresetType ? "SaturationModel" : "CompressorModel";
        const nlohmann::json reference = "Ref|" + folder + "|Take";
        for (int i = 0; i < 500 && processor.getProgramAttribute (modelKey) != reference; ++i)
            pump (20);
        EXPECT_EQ (processor.getProgramAttribute (modelKey), reference);
        stopAudio (shown);
        if (c.mode == 1)
        {
            // The fit with the program's threshold and makeup.
            processor.flushParameterChanges();
            const auto& program = processor.getCurrentProgramObject();
            const auto valueOf = [&program] (const char* name)
            { return program.getParameter (program.indexOf (name))->value; };
            auto loaded = fit;
            loaded.threshold = valueOf ("Compressor Threshold") * 40.0f - 40.0f;
            loaded.outGain = valueOf ("Compressor OutputLevel") * 36.0f - 18.0f;
            const auto errors = hostErrors (processor, c.gear, c.keptOn, playedByTheJob (loaded));
            report ("loaded into the default program", errors, true);
            EXPECT_LT (errors.againstJob, -32.0);
        }
        else
        {
            const auto errors = hostErrors (processor, c.gear, c.keptOn, {});
            report ("loaded into the default program", errors, false);
            EXPECT_LT (errors.againstGear, c.bound);
        }

        auto& store = processor.getProgramBankStore();
        for (const auto type : { ProgramBankManagerStore::signalChainPresets,
                                 ProgramBankManagerStore::compressorPresets, ProgramBankManagerStore::modelPresets })
            store.getFamily (type).getProgramFile (folder, {}).deleteRecursively();
    }
}

TEST (CaptureRunWindow, LeavingOrLoadingAPresetAtEachStageCancelsPromptly)
{
    SKIP_WITHOUT_DISPLAY();
    const auto recording = recordingOf ("compressor", throughKnownCompressor);
    const char* const stages[] = { "alignment", "static fit", "dynamic fit", "training" };
    std::cout << "stage, action: ms until the editor answers\n";
    for (int stage = 0; stage < 4; ++stage)
        for (const bool byPresetLoad : { false, true })
        {
            SCOPED_TRACE (juce::String (stages[stage]) + (byPresetLoad ? ", preset load" : ", exit"));
            ShownWizard shown;
            auto& processor = *shown.processor;
            auto& manager = processor.tracingManager;
            // Fits long enough to be under way when the user acts, a training that would last far longer.
            makeQuick (manager, 60, 1000);
            manager.mOptions.staticGenerations = 400;
            manager.mMode = 3; // the compressor and a model: all four stages
            Sorvik::Program vocal ("Vocal", processor.getPrototypeProgram());
            vocal.setMetadataValue ("CaptraPresetType", "UserPreset");
            ASSERT_TRUE (processor.getProgramBankStore()
                             .getFamily (ProgramBankManagerStore::userPresets)
                             .addProgram ("Mine", "Vocal", vocal));

            testing::internal::CaptureStdout();
            shown.wizard().startTracing (recording.getFullPathName(), false, false);
            for (int i = 0; i < 200000 && manager.mStep.load() < stage && shown.wizard().isCaptureRunning(); ++i)
                pump (1);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE (shown.wizard().isCaptureRunning()) << "the stage is under way";
            ASSERT_EQ (manager.mStep.load(), stage);

            const auto started = std::chrono::steady_clock::now();
            if (byPresetLoad)
                shown.editor->loadPreset (*findPresetTypeFolder (UserPresetType), "Mine", "Vocal", false);
            else
                for (auto* child : shown.wizard().getChildren())
                    if (auto* exit = dynamic_cast<juce::Button*> (child);
                        exit != nullptr && exit->getName() == "Exit Tracing")
                        exit->triggerClick();
            pump (1); // a click arrives through the message loop
            const auto answered =
                std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started);
            std::cout << stages[stage] << ", " << (byPresetLoad ? "preset load" : "exit") << ": " << std::fixed
                      << std::setprecision (0) << answered.count() << " ms\n";

            EXPECT_FALSE (shown.wizard().isCaptureRunning());
            EXPECT_FALSE (shown.wizard().isVisible());
            EXPECT_FALSE (shown.wizard().isCurrentlyModal());
            EXPECT_EQ (modalAlert(), nullptr) << "no question while a capture runs";
            EXPECT_EQ (manager.mResult, nullptr) << "a cancelled capture leaves no result";
            EXPECT_EQ (processor.getCurrentProgramObject().getName(), byPresetLoad ? "Vocal" : "Default");
            EXPECT_GT (shown.blocks(), 0);
        }
}
} // namespace
