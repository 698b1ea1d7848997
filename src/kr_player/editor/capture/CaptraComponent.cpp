/*
 * Runs the capture wizard from choosing a screen to storing the result. A periodic refresh
 * compares the session's refine flag, the capture thread and the failure text and shows the
 * matching screen, so the screens follow that state instead of calling each other. Starting a
 * capture replaces the thread held by the tracing manager; leaving cancels and joins it. Saving
 * reads the dialog, writes a program into the bank for the capture's mode, loads the result and
 * resets the wizard. Alerts and dialogs answer asynchronously, so their callbacks check that the
 * component still exists.
 */
#include "CaptraComponent.h"

#include "CaptraComponentSaveScreen.h"
#include "CaptraComponentSetupScreen.h"
#include "CaptraComponentTracingScreen.h"
#include "CaptraComponentWelcomeScreen.h"
#include "CaptureStepHeader.h"
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"
#include "presets/ProgramBankManagerStore.h"
#include "tracing/MyMatchJob.h"

namespace
{
juce::LookAndFeel* alertLook()
{
    return &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance();
}

// The returned callback belongs to JUCE's modal manager once it is passed on, which deletes it
// after the call; callers must not keep it.
juce::ModalComponentManager::Callback* onResult (std::function<void (int)> function)
{
    return juce::ModalCallbackFunction::create ([function = std::move (function)] (int result) { function (result); });
}

/** The capture bank of a mode: signal chains (0, 2), compressors (1, 3), individual models (4). */
ProgramBankManagerStore::PresetType bankOf (int mode)
{
    return mode == 4                ? ProgramBankManagerStore::modelPresets
           : mode == 1 || mode == 3 ? ProgramBankManagerStore::compressorPresets
                                    : ProgramBankManagerStore::signalChainPresets;
}

// A name the program does not have, or a value it already holds, leaves the program untouched.
void setProgramParameter (Sorvik::Program& program, const char* name, float value)
{
    if (const int index = program.indexOf (name); index >= 0 && program.getParameter (index)->value != value)
        program.setValue (index, value);
}
} // namespace

CaptraComponent::CaptraComponent (KestruneProfilerAudioProcessorEditor& editor,
                                  KestruneProfilerAudioProcessor& processor, const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processor, name)
    , mProcessor (processor)
    , mEditor (editor)
    , mTracingManager (&processor.tracingManager)
{
    // The order of these four calls is a contract: showScreen takes the index, and the accessors
    // below cast by it without a check. Welcome is 0, setup 1, tracing 2 and save 3.
    mScreens.push_back (
        std::make_unique<CaptraComponentWelcomeScreen> (*this, processor, "CaptraComponentWelcomeScreen"));
    mScreens.push_back (std::make_unique<CaptraComponentSetupScreen> (*this, processor, "CaptraComponentSetupScreen"));
    mScreens.push_back (
        std::make_unique<CaptraComponentTracingScreen> (*this, processor, "CaptraComponentTracingScreen"));
    mScreens.push_back (std::make_unique<CaptraComponentSaveScreen> (*this, processor, "CaptraComponentSaveScreen"));

    refreshDivider = 4;
    setOpaque (true);
    for (auto& screen : mScreens)
        addChildComponent (*screen);

    mExitButton.onClick = [this] { attemptToCloseCaptra ({}); };
    mExitButton.setSize (23, 23);
    addAndMakeVisible (mExitButton);

    // True keeps this call from entering a modal state or raising an alert before the component is
    // on screen; a later refreshState does both if they are still due.
    updateVisibleScreen (true);
    setDesignSize (CaptureScreens::designWidth, CaptureScreens::designHeight);
}

CaptraComponent::~CaptraComponent()
{
    // The dialog and then the screens, last one first, go while the other members still exist,
    // because screens hold references to this component.
    mSaveDialog.reset();
    while (! mScreens.empty())
        mScreens.pop_back();
}

CaptraComponentWelcomeScreen& CaptraComponent::welcomeScreen() const
{
    return static_cast<CaptraComponentWelcomeScreen&> (*mScreens[0]);
}
CaptraComponentSetupScreen& CaptraComponent::setupScreen() const
{
    return static_cast<CaptraComponentSetupScreen&> (*mScreens[1]);
}
CaptraComponentTracingScreen& CaptraComponent::tracingScreen() const
{
    return static_cast<CaptraComponentTracingScreen&> (*mScreens[2]);
}
CaptraComponentSaveScreen& CaptraComponent::saveScreen() const
{
    return static_cast<CaptraComponentSaveScreen&> (*mScreens[3]);
}

juce::Component* CaptraComponent::getAlertParent() noexcept
{
    return &mEditor;
}

bool CaptraComponent::isCaptureRunning() const
{
    // The thread object outlives its run, so a non-null pointer alone does not mean that a capture
    // is in progress.
    return mTracingManager->mTracingThread != nullptr && mTracingManager->mTracingThread->isThreadRunning();
}

bool CaptraComponent::readRefineMode() const
{
    // A value that is not a JSON boolean (a damaged or foreign state) counts as false.
    const auto value = mProcessor.getSessionMetadata ("CaptraInRefineMode");
    return value.is_boolean() && value.get<bool>();
}

void CaptraComponent::showScreen (int index)
{
    // An index outside 0 to 3 hides all the screens.
    for (int i = 0; i < (int) mScreens.size(); ++i)
        mScreens[(size_t) i]->setVisible (i == index);
}

// Called again on each refresh, so every branch must be harmless when repeated. The order sets the
// priority: a finished capture being refined wins over a running thread, which wins over a
// leftover failure text. With none of these the current screen stays.
void CaptraComponent::updateVisibleScreen (bool atConstruction)
{
    if (readRefineMode())
    {
        // The visibility test makes this a one-time transition: later refreshes in refine mode do
        // nothing, and the modal state that belonged to the running capture is ended once.
        if (! saveScreen().isVisible())
        {
            if (isCurrentlyModal())
                exitModalState (0);
            showScreen (3);
        }
        return;
    }

    if (isCaptureRunning())
    {
        // Modal without a callback, and not deleted on dismissal, since the component is not the
        // modal manager's to destroy. A wizard built during a capture becomes modal on its first
        // visible refresh.
        if (! atConstruction && ! isCurrentlyModal())
            enterModalState (true, nullptr, false);
        if (! tracingScreen().isVisible())
            showScreen (2);
        return;
    }

    if (mTracingManager->mResult != nullptr && mTracingManager->mResult->isNotEmpty())
    {
        if (isCurrentlyModal())
            exitModalState (0);
        showScreen (2);
        // The text is consumed only when the user can see the alert. At construction or while
        // hidden it stays in the manager, so the failure is reported at a later refresh.
        if (! atConstruction && isVisible())
        {
            AlertManager::showMessage (juce::MessageBoxIconType::NoIcon, "Tracing Failed", *mTracingManager->mResult,
                                       "OK", getAlertParent(), nullptr, alertLook(), false, 8);
            // Clearing the text stops the next refresh from reporting the same failure again;
            // resetCapture then hides the wizard and goes back to the welcome screen.
            mTracingManager->mResult.reset();
            resetCapture();
        }
        return;
    }

    // Outside construction the screen is left alone, otherwise each refresh would throw the user
    // from setup back to the welcome screen.
    if (atConstruction)
        showScreen (0);
}

void CaptraComponent::startTracing (const juce::String& recordingPath, bool traceStereo, bool useGpu)
{
    auto& manager = *mTracingManager;
    manager.mImportedFilePath = recordingPath;
    // A failure text from an earlier run would otherwise be reported as soon as the new thread
    // ends.
    manager.mResult.reset();
    // Released separately because a plain assignment would build the new job before destroying the
    // old one, and two jobs would share the manager for a moment.
    manager.mTracingThread.reset();
    manager.mTracingThread = std::make_unique<Sorvik::MyMatchJob> (&manager, traceStereo, useGpu);

    // The module switches come after the reset, which would undo them, and before the thread
    // starts. Compressor captures (1, 3) turn off three modules, mode 2 turns off the preamp
    // alone, and modes 0 and 4 keep the default program as it is.
    mProcessor.resetToDefaultProgram();
    const int mode = manager.mMode;
    const auto switchOff = [this] (int index) { mProcessor.getHostParameter (index)->setValueNotifyingHost (0.0f); };
    if (mode == 1 || mode == 3)
        for (const int index : { 1, 2, 7 }) // "PreEq Status", "Preamp Status", "MasterEq Status"
            switchOff (index);
    else if (mode == 2)
        switchOff (2);

    manager.mTracingThread->startThread (juce::Thread::Priority::normal);
    // Brings up the tracing screen and the modal state at once instead of waiting for the next
    // refresh.
    updateVisibleScreen (false);
}

void CaptraComponent::attemptToCloseCaptra (std::function<void()> onClosed)
{
    if (isCaptureRunning())
    {
        // The back end tests the flag between optimiser generations and training steps: the join stays short.
        mTracingManager->mCancelRequested = true;
        // A negative timeout waits without limit, so the thread is never killed midway. The
        // message thread blocks here, which is why the cancel flag has to be set first.
        mTracingManager->mTracingThread->stopThread (-1);
    }
    if (isCurrentlyModal())
        exitModalState (0);

    // Without refine mode there is no finished capture to lose, so the wizard closes without a
    // question.
    if (! readRefineMode())
    {
        resetCapture();
        if (onClosed)
            onClosed();
        return;
    }

    auto* alert = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, "Warning",
                                                   "Your current Trace will be lost. Do you wish to continue?",
                                                   getAlertParent(), alertLook());
    // Yes yields 1 and anything else counts as No: the capture is kept and onClosed does not run.
    alert->addButton ("Yes", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("No", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    AlertManager::showAlert (alert,
                             onResult (
                                 [safeThis = juce::Component::SafePointer<CaptraComponent> (this),
                                  onClosed = std::move (onClosed)] (int result)
                                 {
                                     // The answer arrives after this method has returned, and the
                                     // component may be gone by then; in that case onClosed is
                                     // dropped too.
                                     if (result != 1 || safeThis == nullptr)
                                         return;
                                     safeThis->resetCapture();
                                     safeThis->mProcessor.resetToDefaultProgram();
                                     if (onClosed)
                                         onClosed();
                                 }),
                             false, nullptr, 8);
}

// Puts the wizard back to its hidden starting state; it does not touch the capture thread. A
// session key that is absent stays absent, while one holding anything but false, including a value
// of the wrong type, is overwritten with false.
void CaptraComponent::resetCapture()
{
    mSaveDialog.reset();
    setVisible (false);
    // Only what differs is written: a preset load with no capture around leaves the session as it was.
    for (const auto* key : { "CaptraInRefineMode", "ShowCaptraView" })
        if (const auto value = mProcessor.getSessionMetadata (key); ! value.is_null() && value != false)
            mProcessor.setSessionMetadata (key, false);
    // Leaves the welcome screen marked visible inside the hidden wizard, so the next opening
    // starts there.
    for (auto& screen : mScreens)
        screen->setVisible (false);
    welcomeScreen().setVisible (true);
}

void CaptraComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff141414));
}

void CaptraComponent::refreshState()
{
    // A hidden wizard keeps its screen, and a failure text waits until the wizard is shown.
    if (isVisible())
        updateVisibleScreen (false);
}

void CaptraComponent::refreshMeters()
{
    for (auto& screen : mScreens)
        if (isShowingOnThisTick (*screen))
            screen->timerCallback();
}

void CaptraComponent::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;
    ResizeHelper->setBounds (mExitButton, 1129, 25);
    for (auto& screen : mScreens)
        ResizeHelper->setTopLeftPosition (*screen, 0, 0);
}

//==============================================================================
const juce::StringArray& CaptraComponent::categoryNames()
{
    static const juce::StringArray names { "Drums",  "Bass",           "Guitars", "Keyboards",         "Orchestral",
                                           "Vocals", "Mix Bus/Master", "Effects", "Individual Models", "Misc" };
    return names;
}

const juce::StringArray& CaptraComponent::categoryValues()
{
    // Paired with categoryNames by position, so both lists need the same length and order. Index 3
    // shows "Keyboards" and stores "Keyboard/Synth"; index 6 shows "Mix Bus/Master" and stores
    // "Mastering".
    static const juce::StringArray values { "Drums",  "Bass",      "Guitars", "Keyboard/Synth",    "Orchestral",
                                            "Vocals", "Mastering", "Effects", "Individual Models", "Misc" };
    return values;
}

// Builds the dialog for the capture's mode. Signal chains (0, 2) get a category and four
// description fields, compressors (1, 3) get "Compression", and individual models (4) get "Color";
// notes are offered in every mode. The control names are the keys by which save reads the fields
// back.
void CaptraComponent::initiateSave()
{
    const int mode = mTracingManager->mMode;
    mSaveDialog.reset();
    mSaveDialog = std::make_unique<juce::AlertWindow> ("Save your Trace", juce::String(),
                                                       juce::MessageBoxIconType::NoIcon, getAlertParent());
    auto& dialog = *mSaveDialog;
    dialog.setLookAndFeel (alertLook());
    getAlertParent()->addChildComponent (dialog);
    dialog.setDropShadowEnabled (true);
    dialog.setAlwaysOnTop (true);
    dialog.setOpaque (false);

    // The combo box numbers its items from 1, so "Create new" has id 1 and the first existing
    // folder id 2; the handler below relies on this.
    juce::StringArray folders { "Create new" };
    for (const auto& [folder, programs] : mProcessor.getProgramBankStore().getFamily (bankOf (mode)).getFolders())
        folders.add (juce::String (folder));
    dialog.addComboBox ("BankNameChoice", folders, "Save in folder: ");
    dialog.addTextEditor ("BankName", {});
    dialog.addTextEditor ("PresetName", {}, "Preset Name: ");
    const bool chain = mode == 0 || mode == 2;
    if (chain)
    {
        dialog.addComboBox ("TraceCategory", categoryNames(), "Category: ");
        dialog.getComboBoxComponent ("TraceCategory")->setSelectedItemIndex (8, juce::dontSendNotification);
    }
    if (mode != 1 && mode != 3)
        dialog.addTextEditor ("TracePreamp", {}, "Color: ");
    if (mode != 4)
        dialog.addTextEditor ("TraceCompressor", {}, "Compression: ");
    if (chain)
    {
        dialog.addTextEditor ("TraceMasterEq", {}, "Master EQ: ");
        dialog.addTextEditor ("TraceEffect", {}, "Effects: ");
    }
    dialog.addTextEditor ("TraceNotes", {}, "Notes: ");

    auto* choice = dialog.getComboBoxComponent ("BankNameChoice");
    // Picking an existing folder copies its name into the text field and locks it, so save can
    // read the folder from "BankName" in both cases. "Create new" empties and unlocks the field.
    choice->onChange = [this, choice]
    {
        if (mSaveDialog == nullptr)
            return;
        auto* bankName = mSaveDialog->getTextEditor ("BankName");
        const bool createNew = choice->getSelectedId() == 1;
        bankName->setText (createNew ? juce::String() : choice->getText(), true);
        bankName->setEnabled (createNew);
        bankName->setReadOnly (! createNew);
    };
    // The asynchronous notification runs the handler once the dialog is built and gives the folder
    // field its initial empty, editable state.
    choice->setSelectedId (1, juce::sendNotificationAsync);

    dialog.addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialog.setSize (dialog.getWidth(), dialog.getHeight() + (chain ? -9 : 1));
    showSaveModal();
}

// Used for the first showing and again after an error. The dialog object is the same, so what the
// user typed is still there.
void CaptraComponent::showSaveModal()
{
    if (mSaveDialog == nullptr)
        return;
    auto& dialog = *mSaveDialog;
    if (auto* parent = dialog.getParentComponent())
        dialog.setCentrePosition (parent->getLocalBounds().getCentre());
    dialog.setVisible (true);
    // The last argument is false because mSaveDialog owns the window; if JUCE deleted it on
    // dismissal, save would read a dead object.
    dialog.enterModalState (true,
                            onResult (
                                [safeParent = juce::Component::SafePointer<juce::Component> (getAlertParent()),
                                 safeThis = juce::Component::SafePointer<CaptraComponent> (this)] (int result)
                                {
                                    if (safeParent != nullptr && safeThis != nullptr)
                                        safeThis->save (result);
                                }),
                            false);
    // Comes after entering the modal state, which takes the focus for the dialog itself.
    if (auto* bankName = dialog.getTextEditor ("BankName"))
        bankName->grabKeyboardFocus();
}

// Hides the dialog without destroying it and brings it back when the alert is dismissed. Needs a
// live mSaveDialog, which save checks before it gets here.
void CaptraComponent::showSaveError (const juce::String& text)
{
    mSaveDialog->setVisible (false);
    auto* alert = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, "Error", text, getAlertParent(),
                                                   alertLook());
    alert->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
    AlertManager::showAlert (alert,
                             onResult (
                                 [safeThis = juce::Component::SafePointer<CaptraComponent> (this)] (int)
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->showSaveModal();
                                 }),
                             false, nullptr, 8);
}

void CaptraComponent::save (int result)
{
    if (mSaveDialog == nullptr)
        return;
    // Cancel and any other dismissal discard the dialog but leave the capture in refine mode, so
    // the user can save later.
    if (result != 1)
    {
        mSaveDialog.reset();
        return;
    }
    auto& dialog = *mSaveDialog;
    // Fields differ between modes, so one that was not added reads as an empty string.
    const auto text = [&dialog] (const char* field)
    {
        auto* editor = dialog.getTextEditor (field);
        return editor != nullptr ? editor->getText().toStdString() : std::string();
    };
    const auto folder = ProgramBankManager::makeLegalName (text ("BankName"));
    const auto name = ProgramBankManager::makeLegalName (text ("PresetName"));
    // The test is on the legalised name, the one that would be stored, not on what was typed.
    if (folder.empty())
        return showSaveError ("Please enter folder name");
    if (name.empty())
        return showSaveError ("Please enter preset name");

    const int mode = mTracingManager->mMode;
    // The metadata goes into a separate program object; the playing one changes when loadProgram
    // is called further down.
    Sorvik::Program p (mProcessor.getCurrentProgramObject());
    p.setMetadataValue ("TraceNotes", text ("TraceNotes"));
    if (mode == 4)
        p.setMetadataValue ("TracePreamp", text ("TracePreamp"));
    else if (mode == 1 || mode == 3)
        p.setMetadataValue ("TraceCompressor", text ("TraceCompressor"));
    else
    {
        for (const auto* field : { "TraceCompressor", "TracePreamp", "TraceMasterEq", "TraceEffect" })
            p.setMetadataValue (field, text (field));
        const auto* category = dialog.getComboBoxComponent ("TraceCategory");
        const int index = category != nullptr ? category->getSelectedItemIndex() : -1;
        // Stores the internal value, not the shown name. With no selection the index is -1 and the
        // category is stored empty.
        p.setMetadataValue ("TraceCategory", index >= 0 ? categoryValues()[index].toStdString() : std::string());
    }

    auto& store = mProcessor.getProgramBankStore();
    auto& bank = store.getFamily (bankOf (mode));
    // A non-empty text means failure. Returning here skips the folder creation, the load and the
    // reset, so the user can correct the names and try again.
    if (const auto error = bank.savePreset (p, folder, name, false, false, true); ! error.empty())
        return showSaveError (juce::String (error));

    // The folder is created in all three capture banks, so a later save of another kind finds it
    // in its folder list.
    for (const auto type : { ProgramBankManagerStore::signalChainPresets, ProgramBankManagerStore::compressorPresets,
                             ProgramBankManagerStore::modelPresets })
        store.getFamily (type).createFolder (folder);

    // Folder "Drums" and name "Kick" give "Ref|Drums|Kick". The program loaded below names its
    // model by this text.
    const auto reference = "Ref|" + folder + "|" + name;
    if (mode == 4)
    {
        p.setMetadataValue ("CaptraPresetType", "UserPreset");
        p.setMetadataValue ("CaptraSaturationDescription", "");
        p.setMetadataValue ("SaturationModel", reference);
        mProcessor.loadProgram (p);
    }
    else if (mode == 1 || mode == 3)
    {
        p.setMetadataValue ("CaptraPresetType", "UserPreset");
        p.setMetadataValue ("CaptraCompressorDescription", "");
        bool changed = false;
        // Carries the four settings dialled in during refinement over to the parameters used with
        // the stored model: "CompressorCaptra Ratio" at 4 sets "CompressorTraceModel Ratio" to 4.
        // A part missing on either side is skipped.
        for (const auto* part : { "Ratio", "Attack", "Release", "Knee" })
        {
            const int from = p.indexOf (std::string ("CompressorCaptra ") + part);
            const int to = p.indexOf (std::string ("CompressorTraceModel ") + part);
            if (from < 0 || to < 0)
                continue;
            const float value = p.getParameter (from)->value;
            if (p.getParameter (to)->value != value)
            {
                setProgramParameter (p, (std::string ("CompressorTraceModel ") + part).c_str(), value);
                changed = true;
            }
        }
        // Marked as modified only if one of the four values really moved.
        if (changed)
            p.setModified (true);
        p.setMetadataValue ("CompressorModel", reference);
        mProcessor.loadProgram (p);
    }
    else if (const auto stored = bank.findProgram (folder, name); stored != nullptr)
    {
        // A chain is loaded as the bank holds it, with no reference to set. If the lookup finds
        // nothing, no program is loaded and the wizard still closes.
        mProcessor.loadProgram (*stored);
    }
    // Destroys the dialog, so it has to stay behind the last use of the dialog reference and the
    // text lambda.
    resetCapture();
}
