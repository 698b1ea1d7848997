// The wizard in a real window under the window manager while audio runs: every screen at three sizes, the save
// dialog per mode with its errors, the wizard's states (a failure found at construction, a capture that fails,
// exit and preset loads while a capture runs and on the save screen). Buttons are pressed with the X pointer where
// a user would; screenshots land in <build>/capture-screenshots. Skipped without a display.

#include "CaptureWizardFixture.h"

#include "presets/PresetType.h"
#include "presets/ProgramBankManagerStore.h"
#include "tracing/TracingManager.h"

#include <chrono>

namespace
{
using namespace kestrune::test;

// Drives the complete wizard through ShownWizard, which supplies the processor, the audio thread,
// the window and an editor whose timer is stopped. A test changes the tracing manager or the
// session metadata, gives ticks by hand in place of the timer, and pumps the message loop so that
// callbacks and repaints happen before it looks. Results are read from components, program
// metadata, the preset banks and screen grabs. Alerts and dialogs are modal, so each has to be
// answered before the test can go on to the next step.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new EditorEnvironment);

// Mode 4 is tested first because it is even and would otherwise count as a signal chain. Of the
// rest, 1 and 3 are compressor captures, 0 and 2 signal chains.
const char* typeOfMode (int mode)
{
    return mode == 4 ? "ModelPreset" : mode % 2 == 1 ? "CompressorPreset" : "SignalChainPreset";
}

/** The wizard's own pixels: checked for its size, and for something drawn where each part sits. */
void checkShot (const juce::Image& image, const juce::Component& wizard,
                std::initializer_list<const juce::Component*> parts, const juce::String& name)
{
    // The areas below are in the wizard's coordinates and are used directly as image pixels, which
    // holds only while both have the same size. A failed ASSERT leaves this helper, not the test
    // that called it.
    ASSERT_EQ (image.getWidth(), wizard.getWidth()) << name;
    ASSERT_EQ (image.getHeight(), wizard.getHeight()) << name;
    // The header takes the top sixth, which is 73 rows of a wizard 438 high.
    EXPECT_GT (countPixelsUnlikeFirst (image, image.getBounds().withHeight (wizard.getHeight() / 6)), 200)
        << name << ": the step header";
    for (const auto* part : parts)
    {
        // Parts may sit inside nested screens, so their bounds are converted to the wizard's
        // coordinates first.
        const auto area = wizard.getLocalArea (part, part->getLocalBounds());
        EXPECT_TRUE (wizard.getLocalBounds().contains (area)) << name << " " << part->getName() << " is clipped";
        // The threshold grows with the part: an area of 120 × 30 needs more than 60 differing
        // pixels.
        EXPECT_GT (countPixelsUnlikeFirst (image, area), area.getWidth() * area.getHeight() / 60)
            << name << " " << part->getName() << " " << area.toString();
    }
}

TEST (CaptureWizardWindow, EveryScreenAtThreeSizes)
{
    SKIP_WITHOUT_DISPLAY();
    for (const int width : { 800, 1200, 1600 })
    {
        // Each width gets its own processor, audio thread and window, which are torn down at the
        // end of the pass, so no state carries over to the next size.
        ShownWizard shown (width);
        auto& wizard = shown.wizard();
        ASSERT_TRUE (wizard.isShowing()) << width;
        // Gives 577, 865.5 and 1154 for the three widths; the tolerance of one pixel covers
        // rounding.
        EXPECT_NEAR (wizard.getWidth(), 1154.0 * width / 1600.0, 1.0);
        const auto size = juce::String (width);

        auto& welcome = wizard.welcomeScreen();
        ASSERT_TRUE (welcome.isShowing());
        checkShot (shootComponent (wizard, "welcome-" + size), wizard,
                   { &welcome.mSignalChainButton, &welcome.mCompressorButton, &welcome.mModelButton }, "welcome");

        // Each mode's button, pressed with the pointer, leads to its setup screen.
        auto& setup = wizard.setupScreen();
        // Modes 2 and 3 are not reached from these three buttons, so the pairs name just 0, 1 and
        // 4.
        for (const auto& [button, mode] : { std::pair { &welcome.mSignalChainButton, 0 },
                                            { &welcome.mCompressorButton, 1 },
                                            { &welcome.mModelButton, 4 } })
        {
            // The previous pass left the setup screen up. The welcome screen has to be back on the
            // display before the click, because the pointer goes to the button's place on the
            // screen.
            wizard.showScreen (0);
            pump (40);
            clickWithPointer (*button);
            ASSERT_TRUE (setup.isShowing()) << mode;
            EXPECT_EQ (shown.processor->tracingManager.mMode, mode);
            pump (60);
            std::vector<const juce::Component*> parts { &setup.mBackButton, &setup.mLocateButton, &setup.mImportButton,
                                                        &setup.mTraceMonoButton };
            // The device choice takes the place of the stereo button in mode 4, so just the one
            // that is visible is looked at.
            if (mode == 4)
                parts.push_back (&setup.mDeviceChoice);
            else
                parts.push_back (&setup.mTraceStereoButton);
            const auto image = shootComponent (wizard, "setup-mode" + juce::String (mode) + "-" + size);
            // Without parts this covers the image size and the header; the loop below then looks
            // for drawing in each control.
            checkShot (image, wizard, {}, "setup");
            for (const auto* part : parts)
            {
                const auto area = wizard.getLocalArea (part, part->getLocalBounds());
                EXPECT_GT (countPixelsUnlikeFirst (image, area), area.getWidth() * area.getHeight() / 60)
                    << part->getName();
            }
            // The texts of both columns are drawn.
            EXPECT_GT (countPixelsUnlikeFirst (image, juce::Rectangle<int> (82, 120, 400, 160) * width / 1600), 500);
            // The rectangles are in design pixels for an editor 1600 wide, so at 1200 the size 360
            // × 60 becomes 270 × 45. The multiplication has to come before the division, as width
            // / 1600 alone is 0 in whole numbers for the two smaller widths.
            EXPECT_GT (countPixelsUnlikeFirst (image, juce::Rectangle<int> (675, 120, 360, 60) * width / 1600), 200);
        }

        // "Back" returns to the welcome screen.
        clickWithPointer (setup.mBackButton);
        EXPECT_TRUE (welcome.isShowing());

        // The tracing screen at each step, as the capture thread would set it.
        auto& tracing = wizard.tracingScreen();
        // No capture runs here. The test writes the manager's fields itself and calls
        // refreshState, so each step stays put while it is photographed.
        auto& manager = shown.processor->tracingManager;
        wizard.showScreen (2);
        manager.mUsesTraining = true;
        for (int s = 0; s < 4; ++s)
        {
            manager.mStep = s;
            manager.mProgress = 0.3;
            tracing.refreshState();
            // The grab reads the real screen, so the repaint needs time to arrive there.
            pump (150);
            std::vector<const juce::Component*> parts;
            for (int i = 0; i <= s; ++i)
                parts.push_back (&tracing.mStepLabels[(size_t) i]);
            checkShot (shootComponent (wizard, "tracing-step" + juce::String (s) + "-" + size), wizard, {}, "tracing");
        }
        // Measures the title in the font chosen for this width against the area chosen for the
        // same width, so a change to either is noticed at each of the three sizes.
        EXPECT_LE (CaptraComponentTracingScreen::titleFont (tracing.getWidth())
                       .getStringWidthFloat (CaptraComponentTracingScreen::titleText),
                   CaptraComponentTracingScreen::titleArea (tracing.getWidth()).getWidth())
            << "the title fits";
        // While the model trains, the time it still needs, in its longest wording, under the training bar.
        manager.mSecondsLeft = 1720.0;
        // The loop above ended at step 3 with training on, which the bar and the label need in
        // order to show. 1720 s is 28.67 minutes and is rounded up to 29.
        tracing.refreshState();
        pump (150);
        EXPECT_EQ (tracing.mTimeLeftLabel.getText(), "About 29 minutes left");
        checkShot (shootComponent (wizard, "tracing-time-left-" + size), wizard,
                   { &tracing.mTrainingBar, &tracing.mTimeLeftLabel }, "tracing, time left");
        {
            // Both bounds are converted to the wizard's coordinates, since rectangles can be
            // tested for overlap only in a common system.
            const auto bar = wizard.getLocalArea (&tracing.mTrainingBar, tracing.mTrainingBar.getLocalBounds());
            const auto label = wizard.getLocalArea (&tracing.mTimeLeftLabel, tracing.mTimeLeftLabel.getLocalBounds());
            EXPECT_FALSE (bar.intersects (label)) << "the time left stays clear of the bar";
            EXPECT_LE (tracing.mTimeLeftLabel.getFont().getStringWidthFloat (tracing.mTimeLeftLabel.getText()),
                       static_cast<float> (tracing.mTimeLeftLabel.getWidth()))
                << "the text fits";
        }
        // Clears the simulated training before moving on to the save screen.
        manager.mStep = 0;
        manager.mProgress = 0.0;
        manager.mUsesTraining = false;
        manager.mSecondsLeft = -1.0;

        // The save screen.
        auto& save = wizard.saveScreen();
        wizard.showScreen (3);
        pump (60);
        checkShot (shootComponent (wizard, "save-" + size), wizard,
                   { &save.mCompleteIcon, &save.mCompleteLabel, &save.mRefineLabel, &save.mSaveButton }, "save");
        // The count starts once the audio thread has settled, so a value above zero shows that
        // blocks were processed while the screens changed.
        EXPECT_GT (shown.blocks(), 0) << "audio ran meanwhile";
    }
}

/** The capture's program as the capture job leaves it, waiting on the save screen. */
void finishedCapture (ShownWizard& shown, int mode)
{
    auto& processor = *shown.processor;
    // The reset comes before the preset type is written, because the type belongs to the current
    // program and has to land on the one that the reset leaves.
    processor.resetToDefaultProgram();
    processor.tracingManager.mMode = mode;
    processor.setProgramAttribute ("CaptraPresetType", typeOfMode (mode));
    // Two session flags bring up the save screen: one says that a finished capture is waiting, the
    // other that the wizard is shown. The ticks after them stand in for the stopped timer.
    processor.setSessionMetadata ("CaptraInRefineMode", true);
    processor.setSessionMetadata ("ShowCaptraView", true);
    shown.ticks (8);
    ASSERT_TRUE (shown.wizard().saveScreen().isShowing());
}

// Presses the save button and returns the dialog, which the wizard owns through mSaveDialog. The
// reference must not be used once the save has gone through, because the wizard then lets the
// dialog go.
juce::AlertWindow& openSaveDialog (ShownWizard& shown)
{
    clickWithPointer (shown.wizard().saveScreen().mSaveButton);
    pump (60);
    auto* dialog = shown.wizard().mSaveDialog.get();
    EXPECT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isCurrentlyModal());
    return *dialog;
}

// Searches the alert's direct children for a button with exactly this text. If there is none, it
// records a failure and returns the alert itself, so that the caller still has a component to
// dereference.
juce::Component* buttonOf (juce::AlertWindow& alert, const juce::String& text)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    ADD_FAILURE() << "no button " << text;
    return &alert;
}

/** Answers the open "Error" alert and returns its message. */
juce::String answerError()
{
    auto* alert = modalAlert();
    EXPECT_NE (alert, nullptr);
    // The function returns a value, so it can't use ASSERT; it records the failure and leaves by
    // hand with an empty message.
    if (alert == nullptr)
        return {};
    EXPECT_EQ (alert->getName(), "Error");
    // The text is copied before the alert is closed, since the alert may be gone after that. The
    // pump that follows lets the closing callback run, which is what brings the save dialog back.
    const auto message = alert->getDescription();
    alert->exitModalState (0);
    pump (60);
    return message;
}

TEST (CaptureWizardWindow, TheSaveFlowPerMode)
{
    SKIP_WITHOUT_DISPLAY();
    const struct
    {
        int mode;
        std::vector<const char*> fields;
        // The bank in which the capture is expected; the other two capture banks get the folder as
        // well.
        ProgramBankManagerStore::PresetType bank;
    } cases[] = {
        { 0,
          { "BankName", "PresetName", "TracePreamp", "TraceCompressor", "TraceMasterEq", "TraceEffect", "TraceNotes" },
          ProgramBankManagerStore::signalChainPresets },
        { 1,
          { "BankName", "PresetName", "TraceCompressor", "TraceNotes" },
          ProgramBankManagerStore::compressorPresets },
        { 4, { "BankName", "PresetName", "TracePreamp", "TraceNotes" }, ProgramBankManagerStore::modelPresets },
    };
    // The union of the fields of all modes, used to check that a mode shows its own fields and
    // none of the others.
    const std::vector<const char*> allFields { "BankName",      "PresetName",  "TracePreamp", "TraceCompressor",
                                               "TraceMasterEq", "TraceEffect", "TraceNotes" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + juce::String (c.mode));
        ShownWizard shown;
        auto& processor = *shown.processor;
        auto& store = processor.getProgramBankStore();
        // The mode and the time in milliseconds keep the name apart from folders of other cases
        // and from any that an aborted run has left behind.
        const auto folder = "Desk " + std::to_string (c.mode) + " " + std::to_string (juce::Time::currentTimeMillis());
        // An earlier capture in the folder: the folder is listed, and its name is taken.
        auto& bank = store.getFamily (c.bank);
        // The name is chosen to collide later: "Take|1" loses its separator and becomes "Take1".
        Sorvik::Program taken ("Take1", processor.getPrototypeProgram());
        taken.setMetadataValue ("CaptraPresetType", typeOfMode (c.mode));
        ASSERT_EQ (bank.savePreset (taken, folder, "Take1", false, false, true), "");

        finishedCapture (shown, c.mode);
        auto& dialog = openSaveDialog (shown);

        // Checks both directions: a listed field has to exist and an unlisted one must not. The
        // names are compared by content because they are plain C strings.
        for (const auto* field : allFields)
            EXPECT_EQ (dialog.getTextEditor (field) != nullptr,
                       std::find_if (c.fields.begin(), c.fields.end(),
                                     [field] (const char* f) { return std::strcmp (f, field) == 0; })
                           != c.fields.end())
                << field;
        auto* category = dialog.getComboBoxComponent ("TraceCategory");
        EXPECT_EQ (category != nullptr, c.mode == 0);
        if (category != nullptr)
            EXPECT_EQ (category->getText(), "Individual Models");
        auto* choice = dialog.getComboBoxComponent ("BankNameChoice");
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->getItemText (0), "Create new");

        // The dialog is 9 pixels shorter for a signal chain and 1 taller otherwise than its fields make it.
        {
            // Builds a plain alert with the same controls as a measure, so the expected height
            // isn't tied to font or control sizes.
            juce::AlertWindow reference ("Save your Trace", {}, juce::MessageBoxIconType::NoIcon);
            // The look and feel decides the sizes, so both windows have to use the same one for
            // their heights to be comparable.
            reference.setLookAndFeel (&dialog.getLookAndFeel());
            juce::StringArray folders;
            for (int i = 0; i < choice->getNumItems(); ++i)
                folders.add (choice->getItemText (i));
            reference.addComboBox ("BankNameChoice", folders, "Save in folder: ");
            reference.addTextEditor ("BankName", {});
            reference.addTextEditor ("PresetName", {}, "Preset Name: ");
            if (c.mode == 0)
                reference.addComboBox ("TraceCategory", CaptraComponent::categoryNames(), "Category: ");
            // The folder and preset names were added above, so they are skipped here to avoid
            // having them twice.
            for (const auto* field : c.fields)
                if (std::strcmp (field, "BankName") != 0 && std::strcmp (field, "PresetName") != 0)
                    reference.addTextEditor (field, {}, "x");
            reference.addButton ("Save", 1);
            reference.addButton ("Cancel", 0);
            EXPECT_EQ (dialog.getHeight() - reference.getHeight(), c.mode == 0 ? -9 : 1);
            // Drops the borrowed look and feel before the reference window is destroyed.
            reference.setLookAndFeel (nullptr);
        }
        shootComponent (dialog, "save-dialog-mode" + juce::String (c.mode));

        // The three refusals, each followed by the dialog again with what the user typed.
        dialog.exitModalState (1);
        // The dialog's answer is handled from the message loop, so the error alert is there only
        // after pumping. With both names empty, the folder is the one complained about first.
        pump (60);
        EXPECT_EQ (answerError(), "Please enter folder name");
        ASSERT_TRUE (dialog.isCurrentlyModal());
        dialog.getTextEditor ("BankName")->setText (juce::String (folder));
        // Not empty as typed, but nothing is left once the separators are removed. With the folder
        // filled in, the refusal now comes from the preset name.
        dialog.getTextEditor ("PresetName")->setText ("|||");
        dialog.exitModalState (1);
        pump (60);
        EXPECT_EQ (answerError(), "Please enter preset name");
        EXPECT_EQ (dialog.getTextEditor ("BankName")->getText(), juce::String (folder)) << "entries are kept";

        dialog.getTextEditor ("PresetName")->setText ("Take|1");
        // These notes are typed before the next refusal and never again, so finding them in the
        // stored preset further down shows that they survived it.
        if (auto* notes = dialog.getTextEditor ("TraceNotes"))
            notes->setText ("through the desk");
        dialog.exitModalState (1);
        pump (60);
        EXPECT_TRUE (answerError().startsWith ("A preset named 'Take1' already exists")) << "the bank's own text";

        // Choosing the existing folder fills the name and locks it; "Create new" frees it again.
        choice->setSelectedId (choice->getNumItems(), juce::sendNotificationSync);
        // Items are numbered from 1, so the item count is the number of the last entry. The
        // synchronous notification runs the handler at once, so no pump is needed before these
        // checks.
        EXPECT_EQ (dialog.getTextEditor ("BankName")->getText(), choice->getText());
        EXPECT_FALSE (dialog.getTextEditor ("BankName")->isEnabled());
        choice->setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (dialog.getTextEditor ("BankName")->getText(), "");
        EXPECT_TRUE (dialog.getTextEditor ("BankName")->isEnabled());

        // The folder has to be typed again because "Create new" cleared it. It already exists,
        // which is allowed: only the preset name must be new within it.
        dialog.getTextEditor ("BankName")->setText (juce::String (folder));
        dialog.getTextEditor ("PresetName")->setText ("Take 2");
        // The refusals were triggered by ending the modal state in code; the successful save goes
        // through a real click on the button.
        clickWithPointer (*buttonOf (dialog, "Save"));
        pump (100);

        const auto stored = bank.findProgram (folder, "Take 2");
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->getMetadataMap().at ("TraceNotes").value, "through the desk");
        if (c.mode == 0)
            EXPECT_EQ (stored->getMetadataMap().at ("TraceCategory").value, "Individual Models");
        // The preset is stored in one bank, yet its folder has to turn up in all three.
        for (const auto type : { ProgramBankManagerStore::signalChainPresets,
                                 ProgramBankManagerStore::compressorPresets, ProgramBankManagerStore::modelPresets })
            EXPECT_TRUE (store.getFamily (type).getFolders().contains (folder)) << "the folder in every capture bank";

        // What the processor plays afterwards.
        const auto& program = processor.getCurrentProgramObject();
        // The form in which a program points to a stored capture: three parts split by "|", for
        // example "Ref|Desk 4 123|Take 2" with a shortened time.
        const auto reference = "Ref|" + folder + "|Take 2";
        const auto& metadata = program.getMetadataMap();
        // After a model capture the processor plays a user preset that refers to the new model,
        // not the model preset itself.
        if (c.mode == 4)
        {
            EXPECT_EQ (metadata.at ("SaturationModel").value, reference);
            EXPECT_EQ (metadata.at ("CaptraPresetType").value, "UserPreset");
            EXPECT_EQ (metadata.at ("CaptraSaturationDescription").value, "");
        }
        else if (c.mode == 1)
        {
            EXPECT_EQ (metadata.at ("CompressorModel").value, reference);
            EXPECT_EQ (metadata.at ("CaptraPresetType").value, "UserPreset");
            // The values held for the traced model have to equal the live compressor controls,
            // part by part.
            for (const auto* part : { "Ratio", "Attack", "Release", "Knee" })
                EXPECT_EQ (program.getParameter (program.indexOf (std::string ("CompressorTraceModel ") + part))->value,
                           program.getParameter (program.indexOf (std::string ("CompressorCaptra ") + part))->value)
                    << part;
        }
        else
        {
            // A signal chain capture is a whole program, so it stays loaded under its new name and
            // keeps its type instead of being referred to.
            EXPECT_EQ (program.getName(), "Take 2");
            EXPECT_EQ (metadata.at ("CaptraPresetType").value, "SignalChainPreset");
        }
        EXPECT_EQ (shown.wizard().mSaveDialog, nullptr);
        EXPECT_FALSE (shown.wizard().isVisible());
        EXPECT_EQ (processor.getSessionMetadata ("CaptraInRefineMode"), false);

        // Saving made the folder in each of the three banks, so it is removed from each of them.
        for (const auto type : { ProgramBankManagerStore::signalChainPresets,
                                 ProgramBankManagerStore::compressorPresets, ProgramBankManagerStore::modelPresets })
            store.getFamily (type).getProgramFile (folder, {}).deleteRecursively();
    }
}

TEST (CaptureWizardWindow, AFailureFoundAtConstructionIsReportedAtTheFirstRefresh)
{
    SKIP_WITHOUT_DISPLAY();
    ShownWizard shown;
    auto& processor = *shown.processor;
    // The fixture's editor has to be replaced, because the case is about a result that already
    // exists when an editor is built. It leaves the window before it is destroyed.
    shown.window.removeChildComponent (shown.editor.get());
    shown.editor.reset();
    // Set after the old editor is gone and before the new one is opened, so that only the new one
    // can find it.
    processor.tracingManager.mResult = std::make_unique<juce::String> ("Imported audio file is missing data");
    shown.editor = openEditor (processor);
    // Stopped straight away, so that the report can't come from a timer tick before the test has
    // looked.
    shown.editor->stopTimer();
    shown.window.addAndMakeVisible (*shown.editor);
    // Gives an alert raised by the constructor the chance to appear, so that finding none means
    // something.
    pump (60);
    EXPECT_EQ (modalAlert(), nullptr) << "nothing during construction";
    EXPECT_TRUE (shown.wizard().tracingScreen().isVisible());

    shown.ticks (4);
    auto* alert = modalAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Tracing Failed");
    EXPECT_EQ (alert->getDescription(), "Imported audio file is missing data");
    shootComponent (*alert, "tracing-failed");
    alert->exitModalState (0);
    pump (40);
    // Closing the alert has to use up the result; if it stayed, a later refresh would find the
    // same failure again.
    EXPECT_EQ (processor.tracingManager.mResult, nullptr);
    EXPECT_FALSE (shown.wizard().isVisible());
    EXPECT_TRUE (shown.wizard().welcomeScreen().isVisible());
    EXPECT_EQ (processor.getSessionMetadata ("ShowCaptraView"), false);
}

TEST (CaptureWizardWindow, StartingSwitchesTheModesModulesAndAFailedCaptureResets)
{
    SKIP_WITHOUT_DISPLAY();
    const struct
    {
        int mode;
        // Expected state of the modules after the start, read from host parameters 1, 2 and 7 in
        // this order.
        bool preEq, preamp, masterEq;
    } cases[] = {
        { 0, true, true, true },    { 1, false, false, false }, { 2, true, false, true },
        { 3, false, false, false }, { 4, true, true, true },
    };
    // One wizard serves all five cases, so each also shows that a capture can be started again
    // after one that failed.
    ShownWizard shown;
    auto& processor = *shown.processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        // The failure of the previous case hid the wizard, so it has to be brought back before the
        // next start.
        processor.setSessionMetadata ("ShowCaptraView", true);
        shown.ticks (4);
        processor.tracingManager.mMode = c.mode;
        // There is no file at this path, so the job fails while loading and the test needs neither
        // a recording nor a full capture.
        shown.wizard().startTracing ("/no/such/recording.wav", false, false);
        EXPECT_EQ (processor.getCurrentProgramObject().getName(), "Default");
        // Host parameter values run from 0 to 1, so a switch counts as on above the middle.
        EXPECT_EQ (processor.getHostParameter (1)->getValue() > 0.5f, c.preEq);
        EXPECT_EQ (processor.getHostParameter (2)->getValue() > 0.5f, c.preamp);
        EXPECT_EQ (processor.getHostParameter (7)->getValue() > 0.5f, c.masterEq);

        // The job hands its result over under the message-manager lock: the message loop runs meanwhile.
        for (int i = 0; i < 500 && processor.tracingManager.mTracingThread->isThreadRunning(); ++i)
            pump (10);
        // The wait before this is limited to 500 pumps of 10 ms, about 5 seconds. The ticks then
        // let the wizard pick up the result that the finished job left.
        shown.ticks (4);
        auto* alert = modalAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Tracing Failed");
        EXPECT_EQ (alert->getDescription(), "Error loading imported audio file");
        // The alert has to be closed within its own case; closing it is also what hides the
        // wizard.
        alert->exitModalState (0);
        pump (40);
        EXPECT_FALSE (shown.wizard().isVisible());
    }
}

TEST (CaptureWizardWindow, TheExitButtonOnTheSaveScreenAsks)
{
    SKIP_WITHOUT_DISPLAY();
    ShownWizard shown;
    auto& processor = *shown.processor;
    finishedCapture (shown, 4);
    // The order matters: answer 0 keeps the capture and the save screen, so the button can be
    // pressed again, while answer 1 discards it and closes the wizard.
    for (const auto& [answer, kept] : { std::pair { 0, true }, { 1, false } })
    {
        juce::Component* button = nullptr;
        // The button is found by its component name among the wizard's direct children, so
        // renaming it or moving it into a nested screen breaks this search.
        for (auto* child : shown.wizard().getChildren())
            if (child->getName() == "Exit Tracing")
                button = child;
        ASSERT_NE (button, nullptr);
        clickWithPointer (*button);
        auto* question = modalAlert();
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getName(), "Warning");
        EXPECT_EQ (question->getDescription(), "Your current Trace will be lost. Do you wish to continue?");
        question->exitModalState (answer);
        pump (60);
        EXPECT_EQ (shown.wizard().isVisible(), kept);
        EXPECT_EQ (shown.wizard().saveScreen().isVisible(), kept);
        // Keeping leaves the captured program with its type in place; discarding puts an ordinary
        // user preset there.
        EXPECT_EQ (processor.getCurrentProgramObject().getMetadataMap().at ("CaptraPresetType").value,
                   kept ? "ModelPreset" : "UserPreset");
    }
}
} // namespace
