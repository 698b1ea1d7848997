// Captures run through the wizard in a real window while audio plays: a capture left or replaced by a preset load
// at each of its stages (with the time until the editor answers again), and whole captures of known gear from the
// welcome screen to a saved preset that the capture host then plays against the gear. The training is the tiny
// one of the back end's tests. Skipped without a display.

#include "CaptureWizardFixture.h"

#include "CaptureTestSupport.h"
#include "PresetType.h"
#include "ProgramBankManagerStore.h"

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
    shown.running = false;
    if (shown.audio.joinable())
        shown.audio.join();
}

/** The processor's output for fresh material, with every module but the ones named switched off, against the
    gear; the processor's latency taken out. */
double hostErrorAgainstGear (KestruneProfilerAudioProcessor& processor, Signal (*gear) (const Signal&),
                             std::initializer_list<int> keptOn)
{
    for (const int status : { 1, 2, 3, 4, 5, 7, 10, 11, 12, 140, 144, 168, 211, 218 })
        if (std::find (keptOn.begin(), keptOn.end(), status) == keptOn.end())
            processor.getHostParameter (status)->setValueNotifyingHost (0.0f);
    processor.flushParameterChanges();
    processor.getCaptureHost().getCore().waitForModelLoads();
    const Signal x = seededMaterial (4 * 48000, 321);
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
    const auto latency = (std::size_t) processor.getLatencySamples();
    const auto reference = gear (x);
    Signal played (x.size(), 0.0f);
    for (std::size_t i = 0; i + latency < x.size(); ++i)
        played[i] = buffer.getSample (0, (int) (i + latency));
    return esrDb (played, reference, 24000);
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
    for (int i = 0; i < 20000 && ! wizard.saveScreen().isShowing() && modalAlert() == nullptr; ++i)
        shown.ticks (1);
    testing::internal::GetCapturedStdout();
    if (auto* failed = modalAlert())
    {
        ADD_FAILURE() << failed->getName() << ": " << failed->getDescription();
        return {};
    }
    EXPECT_TRUE (wizard.saveScreen().isShowing());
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
    pump (60);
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
        // -19 dB for the compressor; the compressor module plays the fit through its parameters' ranges and
        // about -10 dB remain through the host.
        double bound;
    } cases[] = {
        { 4, false, "preamp", preampAt48k, ModelPresetType, { 2 }, -3.0 },
        { 4, true, "preamp", preampAt48k, ModelPresetType, { 2 }, -2.0 }, // four epochs: about -3 dB
        { 1, false, "compressor", throughKnownCompressor, CompressorPresetType, { 3 }, -8.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.gearName) + (c.useGpu ? ", GPU" : ", CPU"));
        ShownWizard shown;
        const auto folder = captureThroughTheWizard (shown, c.mode, recordingOf (c.gearName, c.gear), c.useGpu);
        ASSERT_FALSE (folder.empty());

        // The saved capture, loaded as a user loads it, played by the capture host against the gear.
        auto& processor = *shown.processor;
        processor.resetToDefaultProgram();
        shown.editor->loadPreset (*findPresetTypeFolder (c.kind), folder, "Take", false);
        pump (60);
        stopAudio (shown);
        const auto esr = hostErrorAgainstGear (processor, c.gear, c.keptOn);
        std::cout << "through the wizard: mode " << c.mode << ", " << c.gearName << (c.useGpu ? ", GPU" : ", CPU")
                  << ": ESR " << std::fixed << std::setprecision (1) << esr << " dB\n";
        EXPECT_LT (esr, c.bound);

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
            EXPECT_GT (shown.blocks.load(), 0);
        }
}
} // namespace
