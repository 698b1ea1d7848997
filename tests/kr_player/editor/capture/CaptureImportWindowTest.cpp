// The recording import in a real window while audio runs: files the analysis refuses and the three verdicts on a
// recording's levels, each answered as a user would, with screenshots of the alerts. Skipped without a display.

#include "CaptureWizardFixture.h"

#include "base/tracing/CaptureTestSupport.h"
#include "capture/TestTones.h"
#include "extensions/juce/PluginProperties.h"

namespace
{
using namespace kestrune::test;

// Levels are set relative to the test signal's own peak, so every WAV written here has a known
// peak. Each case installs its file through the replaceable chooser hook, clicks import, and reads
// the modal alert that follows. The cases share one wizard and run in order, so the path label
// after a refusal or a "Back" must still show what an earlier case left. The second test swaps the
// reveal hook in the same way and checks the file written behind it.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new EditorEnvironment);

/** The shipped test signal at a gain, cut to a length in seconds, hard-clipped at full scale. */
std::vector<float> testSignalAt (float gain, double seconds = 0.0)
{
    // Rendered on the first call only; each call then scales its own copy.
    static const auto signal = Sorvik::renderTestSignal();
    auto x = signal;
    // Cuts when the product is below the rendered length; a longer one would pad with zeros. The
    // default of 0 keeps the whole signal.
    if (seconds > 0.0)
        x.resize (static_cast<std::size_t> (seconds * Sorvik::testToneSampleRate));
    for (auto& v : x)
        v = juce::jlimit (-1.0f, 1.0f, v * gain);
    return x;
}

// Dividing a wanted peak by this value gives the gain for it: 0.05f / peak puts the loudest sample
// at 0.05, about -26 dBFS.
float peakOfTestSignal()
{
    const auto x = testSignalAt (1.0f);
    float peak = 0.0f;
    for (auto v : x)
        peak = std::max (peak, std::abs (v));
    return peak;
}

struct ImportCase
{
    // Also names the WAV and the screenshot, and the test compares it with "good" and "not audio"
    // to choose its path, so renaming a case can change what is run.
    const char* name;
    std::function<bool (const juce::File&)> write;
    const char* title;
    const char* message; // the start of it
    // proceedOffered is false for a refusal, which leaves the setup as it was; stereo is the
    // expected state of the stereo trace button after acceptance.
    bool proceedOffered, stereo;
};

TEST (CaptureImportWindow, RefusalsAndTheThreeLevelVerdicts)
{
    SKIP_WITHOUT_DISPLAY();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrune-import");
    folder.createDirectory();
    const float peak = peakOfTestSignal();
    // The samples are captured by value because the file is written later, when the case's turn
    // comes.
    const auto wav = [] (std::vector<std::vector<float>> channels)
    { return [channels] (const juce::File& f) { return writeWav (f, channels, Sorvik::testToneSampleRate); }; };
    const float good = 0.5f / peak; // 6 dB of headroom, 6 dB under the test signal at most
    // Order matters: the refusals come first and expect an empty path, then "quiet" and "clipping"
    // each fall back to the case before. At 2.5f / peak every sample above 40% of the peak is
    // flattened to full scale.
    const ImportCase cases[] = {
        { "not audio", [] (const juce::File& f) { return f.replaceWithText ("not a recording"); }, "File Import Failed",
          "Error loading imported audio file", false, false },
        { "196.9 s", wav ({ testSignalAt (good, 196.9) }), "File Import Failed", "Imported audio file is too short",
          false, false },
        { "silence", wav ({ std::vector<float> (200 * 48000, 0.0f) }), "File Import Failed",
          "Imported audio file is missing data", false, false },
        { "good", wav ({ testSignalAt (good) }), "Audio Levels", "Tracing levels are good!", true, false },
        { "quiet", wav ({ testSignalAt (0.05f / peak), testSignalAt (0.05f / peak) }), "Audio Levels",
          "We recommended to INCREASE the gain", true, true },
        { "clipping", wav ({ testSignalAt (2.5f / peak) }), "Audio Levels", "Imported audio file has clipping.", true,
          false },
    };

    ShownWizard shown;
    auto& wizard = shown.wizard();
    auto& setup = wizard.setupScreen();
    shown.processor->tracingManager.mMode = 1;
    wizard.showScreen (1);
    pump (60);

    juce::File chosen;
    const auto chooser = CaptraComponentSetupScreen::recordingChooser();
    // Captured by reference, so assigning chosen in each case is enough to redirect the next
    // import.
    CaptraComponentSetupScreen::recordingChooser() = [&chosen] (const juce::File&) { return chosen; };
    // Path of the last recording accepted, empty until "good" passes.
    juce::String accepted;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        chosen = folder.getChildFile (juce::String (c.name).replace (" ", "_") + ".wav");
        ASSERT_TRUE (c.write (chosen));
        clickWithPointer (setup.mImportButton);
        for (int i = 0; i < 100 && modalAlert() == nullptr; ++i)
            pump (20);
        auto* alert = modalAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), c.title);
        EXPECT_TRUE (alert->getDescription().startsWith (c.message)) << alert->getDescription();
        pump (200); // the progress window's area is painted over before the shot
        if (juce::String (c.title) == "Audio Levels")
            shootComponent (*alert, "audio-levels-" + juce::String (c.name));
        else if (juce::String (c.name) == "not audio")
            shootComponent (*alert, "file-import-failed");

        if (! c.proceedOffered)
        {
            alert->exitModalState (0);
            pump (40);
            EXPECT_EQ (setup.mPathLabel.getText(), accepted) << "a refusal changes nothing";
            continue;
        }
        // "Back" (only offered against advice) keeps the earlier state; "Proceed" accepts.
        if (juce::String (c.name) != "good")
        {
            alert->exitModalState (0);
            pump (40);
            EXPECT_EQ (setup.mPathLabel.getText(), accepted);
            // "Back" ended the alert, so the same file is imported again to reach "Proceed".
            clickWithPointer (setup.mImportButton);
            alert = modalAlert();
            ASSERT_NE (alert, nullptr);
        }
        alert->exitModalState (1);
        pump (40);
        accepted = chosen.getFullPathName();
        EXPECT_EQ (setup.mPathLabel.getText(), accepted);
        EXPECT_TRUE (setup.mTraceMonoButton.isEnabled());
        // Only "quiet" has two channels, so the mono "clipping" after it must switch the button
        // off again.
        EXPECT_EQ (setup.mTraceStereoButton.isEnabled(), c.stereo);
        EXPECT_FALSE (setup.mLocateButton.isEnabled());
        EXPECT_NE (shown.processor->tracingManager.mDataset, nullptr);
    }
    shootComponent (wizard, "setup-after-import");
    CaptraComponentSetupScreen::recordingChooser() = chooser;
    folder.deleteRecursively();
    EXPECT_GT (shown.blocks(), 0);
}

TEST (CaptureImportWindow, LocateWritesTheTestSignalFirst)
{
    SKIP_WITHOUT_DISPLAY();
    // The test deletes the tone file below, which in an ordinary home could be the user's own
    // copy.
    if (! juce::File::getSpecialLocation (juce::File::userHomeDirectory)
              .getFullPathName()
              .contains ("capture-test-home"))
        GTEST_SKIP() << "writes the test signal: run under ctest's scratch home";
    ShownWizard shown;
    auto& setup = shown.wizard().setupScreen();
    shown.wizard().showScreen (1);
    const auto tone = Sorvik::PluginProperties::getCaptraToneV2File();
    // Removed first, so that finding it afterwards proves the click wrote it.
    tone.deleteFile();
    juce::File revealed;
    const auto revealer = CaptraComponentSetupScreen::fileRevealer();
    // Records the file instead of revealing it; without a call, revealed stays an empty File and
    // the comparison fails.
    CaptraComponentSetupScreen::fileRevealer() = [&revealed] (const juce::File& f) { revealed = f; };
    clickWithPointer (setup.mLocateButton);
    EXPECT_EQ (revealed, tone);
    EXPECT_TRUE (tone.existsAsFile());
    CaptraComponentSetupScreen::fileRevealer() = revealer;
}
} // namespace
