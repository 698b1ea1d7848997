/*
 * Drives the step between picking a capture mode and running the capture: it hands out the test
 * signal, takes a recording back and starts the tracing. A chosen file goes through an import
 * task, after which the dataset is read from the processor's tracing manager, its levels are
 * judged, and a "Proceed" answer unlocks the start buttons. Mode and dataset live in that manager,
 * so the screen reads them afresh when it is built, shown or painted. Alerts answer through
 * callbacks that may arrive after the screen is gone, so those hold weak pointers to it.
 */
#include "CaptraComponentSetupScreen.h"

#include "CaptraComponent.h"
#include "CaptureStepHeader.h"
#include "ImportAudioTask.h"
#include "MyAlertTextComp.h"
#include "PluginProcessor.h"
#include "RecordingLevelCheck.h"
#include "capture/TracingDataset.h"
#include "extensions/juce/PluginProperties.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"
#include "tracing/TracingManager.h"

namespace
{
const char* const instructions =
    "1) Locate the Captra audio file by clicking the\nLocate button below. Then import this file into your DAW.\n2) "
    "Run "
    "the Captra audio file from your DAW\nout through your desired signal chain.\n3) Import the processed Captra "
    "audio file\nby clicking the Import button.\n4) Click the Trace button to begin the Tracing process.";

// Modes 1 and 3 share one title, and a number other than 1, 3 or 4 falls through to the complete
// signal chain, so mode 0 needs no case of its own.
const char* modeTitle (int mode)
{
    return mode == 1 || mode == 3 ? "Compressor Mode"
           : mode == 4            ? "Individual Model Mode"
                                  : "Complete Signal Chain Mode";
}

// Groups the modes exactly as modeTitle does. paint() draws the two texts together, so a mode
// added to one function has to be added to the other.
const char* modeDescription (int mode)
{
    if (mode == 1 || mode == 3)
        return "Perfect for capturing a Compressor separately which allows the flexibility to load that compressor "
               "model into an existing preset, or pair it with an Individual Model trace for precise harmonic "
               "distortion characteristics from any hardware or software unit. For optimal tracing results, refer to "
               "the manual.";
    if (mode == 4)
        return "Perfect for training the harmonic distortion characteristics of any hardware or software unit to use "
               "separately or load into an existing preset.";
    return "Perfect for capturing preamps, EQs, and compressors as a single cohesive unit, just like a console channel "
           "strip. Pairing with an Individual Model trace allows for full control over the harmonic distortion "
           "characteristics from any hardware or software unit.";
}

/** Runs a modal callback with the alert's result. */
juce::ModalComponentManager::Callback* onResult (std::function<void (int)> function)
{
    // create() returns a heap object that JUCE's modal manager deletes once it is attached there,
    // so the caller must pass the pointer on and not keep it.
    return juce::ModalCallbackFunction::create ([function = std::move (function)] (int result) { function (result); });
}
} // namespace

// Returns a reference to a function-local static, so assigning to it replaces the chooser for all
// instances of the screen and lasts until it is assigned again.
std::function<juce::File (const juce::File&)>& CaptraComponentSetupScreen::recordingChooser()
{
    static std::function<juce::File (const juce::File&)> chooser = [] (const juce::File& startingPoint)
    {
        // This browse call is modal: it returns after the dialog closes. Cancelling yields a
        // default File, which importRecording() takes as "do nothing".
        juce::FileChooser fileChooser ("Choose Wav", startingPoint, "*.wav");
        return fileChooser.browseForFileToOpen() ? fileChooser.getResult() : juce::File();
    };
    return chooser;
}

std::function<void (const juce::File&)>& CaptraComponentSetupScreen::fileRevealer()
{
    static std::function<void (const juce::File&)> revealer = [] (const juce::File& file) { file.revealToUser(); };
    return revealer;
}

CaptraComponentSetupScreen::CaptraComponentSetupScreen (CaptraComponent& captraComponent,
                                                        KestruneProfilerAudioProcessor& processor,
                                                        const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processor, name)
    , mImportedPath (processor.tracingManager.mImportedFilePath)
    , mProcessor (processor)
    , mCaptraComponent (captraComponent)
{
    refreshDivider = 4;
    for (auto* button : { &mBackButton, &mLocateButton, &mImportButton, &mTraceMonoButton, &mTraceStereoButton })
    {
        button->getProperties().set ("TextButtonSpecialFont", true);
        button->setSize (85, 33);
        addAndMakeVisible (*button);
    }
    // Starting needs an accepted recording, so both buttons begin disabled. They are enabled by
    // acceptRecording(), or further down when an earlier import is still present.
    mTraceMonoButton.setEnabled (false);
    mTraceStereoButton.setEnabled (false);
    mBackButton.onClick = [this] { mCaptraComponent.showScreen (0); };
    mLocateButton.onClick = [this] { locateTestSignal(); };
    mImportButton.onClick = [this] { importRecording(); };
    mTraceMonoButton.onClick = [this] { start (false); };
    mTraceStereoButton.onClick = [this] { start (true); };

    mPathLabel.setJustificationType (juce::Justification::centred);
    mPathLabel.setFontWithHeightProportion (CaptureScreens::regularFont (14.0f), 0.7380952f);
    mPathLabel.setColour (juce::Label::textColourId, juce::Colour (CaptureScreens::textColour));
    mPathLabel.setMinimumHorizontalScale (0.5f);
    mPathLabel.setSize (300, 21);
    addAndMakeVisible (mPathLabel);

    // Item IDs start at 1 because JUCE reserves 0 for "nothing selected". start() reads the
    // zero-based index instead: "GPU" has ID 2 but index 1, and it is the default here.
    mDeviceChoice.addItem ("CPU", 1);
    mDeviceChoice.addItem ("GPU", 2);
    mDeviceChoice.setSelectedId (2, juce::dontSendNotification);
    mDeviceChoice.setSize (131, 32);
    // Added hidden: onVisibilityChanged() decides from the mode whether the device choice and its
    // info button appear.
    addChildComponent (mDeviceChoice);

    using Sorvik::juce_ext::CustomImageCache;
    // The second drawable is the mouse-over picture. DrawableButton makes its own copies of both,
    // so the pointers from the cache need not outlive this call.
    if (const auto* normal =
            CustomImageCache::getRecolouredDrawable ("IconInfo.svg", CaptureScreens::glyphColour, 0xffeeeeee))
        mInfoButton.setImages (
            normal, CustomImageCache::getRecolouredDrawable ("IconInfo.svg", CaptureScreens::glyphColour, 0xffbdbdbd));
    mInfoButton.setSize (23, 23);
    mInfoButton.onClick = [this] { showDeviceNote(); };
    addChildComponent (mInfoButton);

    // A screen rebuilt with the editor keeps the last good import.
    const auto& manager = processor.tracingManager;
    // The path is tested for being absolute first, since juce::File expects a full path; an empty
    // string stops here. A file on disk is not enough either: without a dataset in the manager
    // there is nothing to trace, and the buttons stay disabled.
    if (juce::File::isAbsolutePath (mImportedPath) && juce::File (mImportedPath).existsAsFile()
        && manager.mDataset != nullptr)
    {
        mPathLabel.setText (mImportedPath, juce::dontSendNotification);
        mTraceMonoButton.setEnabled (true);
        mTraceStereoButton.setEnabled (manager.mImportedIsStereo);
    }
    setDesignSize (CaptureScreens::designWidth, CaptureScreens::designHeight);
}

CaptraComponentSetupScreen::~CaptraComponentSetupScreen() = default;

// The mode can change while this screen is hidden, so whatever depends on it is set here and not
// in the constructor. Mode 4 swaps the stereo button for the device choice with its info button,
// and renames the mono button.
void CaptraComponentSetupScreen::onVisibilityChanged()
{
    // Undoes the disabling done by acceptRecording(), so "Locate" works again after the user
    // leaves the screen and returns.
    mLocateButton.setEnabled (true);
    const int mode = mProcessor.tracingManager.mMode;
    const bool model = mode == 4;
    mTraceStereoButton.setVisible (! model);
    mDeviceChoice.setVisible (model);
    mInfoButton.setVisible (model);
    mTraceMonoButton.setTextIfChanged (model ? "Start Tracing" : "Trace Mono");
    // Must follow the setVisible() calls: the layout checks whether the stereo button is visible
    // to centre the row.
    layoutComponents();
    repaint();
}

void CaptraComponentSetupScreen::paint (juce::Graphics& g)
{
    // Coordinates below are in design units and are multiplied by this factor. The casts matter,
    // as an integer division would drop the fraction and give 0 for a window narrower than the
    // design.
    const auto scale = (float) getWidth() / (float) CaptureScreens::designWidth;
    const int mode = mProcessor.tracingManager.mMode;
    CaptureScreens::paintStepHeader (g, CaptureScreens::stepNames(), 1, getWidth(), scale);

    const auto text = juce::Colour (CaptureScreens::textColour);
    const auto title = CaptureScreens::boldFont (29.8f * scale);
    CaptureScreens::drawTextAtBaseline (g, "Setup", title, text, 82.0f * scale, 113.0f * scale, 410.0f * scale);
    CaptureScreens::drawTextAtBaseline (g, modeTitle (mode), title, text, 675.0f * scale, 113.0f * scale,
                                        410.0f * scale);
    const auto body = CaptureScreens::regularFont (18.3f * scale);
    CaptureScreens::drawTextAtBaseline (g, instructions, body, text, 82.0f * scale, 144.0f * scale, 410.0f * scale);
    CaptureScreens::drawTextAtBaseline (g, modeDescription (mode), body, text, 675.0f * scale, 144.0f * scale,
                                        360.0f * scale);
}

// Positions are design coordinates handed to ResizeHelper. The method also runs from
// onVisibilityChanged(), and it does nothing while there is no helper.
void CaptraComponentSetupScreen::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;
    // Keeps the button row centred on 579 whether or not the stereo button shows. With it, the
    // positions are 367, 473, 579, 685 and 791; without it, the row moves right by half a step of
    // 106, to 420, 526, 632 and 738, which again average 579.
    const int c = mTraceStereoButton.isVisible() ? 579 : 632;
    int i = 0;
    for (auto* button : { &mBackButton, &mLocateButton, &mImportButton, &mTraceMonoButton, &mTraceStereoButton })
        ResizeHelper->setBounds (*button, 106 * i++ + c - 212, 395);
    ResizeHelper->setBounds (mPathLabel, 579, 360);
    // The choice is 131 wide and so ends at 806, which leaves a gap of 11 before the info button
    // at 817.
    ResizeHelper->setTopLeftPosition (mDeviceChoice, 675, 200);
    ResizeHelper->setTopLeftPosition (mInfoButton, 817, 204);
}

// ensureTestSignalFile() reports by text: an empty string means success, and anything else is the
// error shown to the user, in which case no file is revealed.
void CaptraComponentSetupScreen::locateTestSignal()
{
    // The file is written on first use, so the user always finds something to import into the session.
    if (const auto made = Sorvik::TracingManager::ensureTestSignalFile(); ! made.empty())
    {
        AlertManager::showMessage (juce::MessageBoxIconType::NoIcon, "Error", made, "OK",
                                   mCaptraComponent.getAlertParent(), nullptr,
                                   &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());
        return;
    }
    fileRevealer() (Sorvik::PluginProperties::getCaptraToneV2File());
}

// Runs in two stages. The choice and the analysis finish within this call, while the level report
// is answered later in a callback. Until "Proceed" is pressed, the path shown and the button
// states stay as they were.
void CaptraComponentSetupScreen::importRecording()
{
    const auto chosen = recordingChooser() (juce::File (mImportedPath));
    if (chosen == juce::File())
        return;

    auto& manager = mProcessor.tracingManager;
    auto* parent = mCaptraComponent.getAlertParent();
    const auto path = chosen.getFullPathName();
    juce::String verdict;
    {
        // The task lives in its own block, so it is destroyed before an alert is built. Its
        // message is copied out first because it would go with the task.
        ImportAudioTask task (mCaptraComponent, path, parent);
        task.launch();
        verdict = task.mResultMessage;
    }
    auto& lookAndFeel = Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance();

    // Either sign counts as failure: a message from the task or a missing dataset. Returning here
    // is also what makes the dereference of mDataset below valid.
    if (verdict.isNotEmpty() || manager.mDataset == nullptr)
    {
        auto* alert = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, "File Import Failed", verdict,
                                                       parent, &lookAndFeel);
        alert->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::escapeKey),
                          juce::KeyPress (juce::KeyPress::returnKey));
        AlertManager::showAlert (alert, nullptr, false, nullptr, 8);
        return;
    }

    const auto& dataset = *manager.mDataset;
    // Measured minus input level of the first entry, so a positive value means the recording came
    // back higher: -15 against -18 gives 3.
    const auto levelDifference = static_cast<double> (dataset.measuredLevels[0] - dataset.inputLevels[0]);
    const auto check = RecordingLevelCheck::evaluate (dataset.headroomDb, dataset.clipped, levelDifference);
    const bool good = check.verdict == RecordingLevelCheck::Verdict::good;

    auto* alert = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, "Audio Levels", check.message,
                                                   parent, &lookAndFeel);
    std::vector<juce::Component*> extras;
    // AlertWindow does not take ownership of custom components. The raw pointers are therefore
    // collected in extras as well and handed to showAlert() along with the alert.
    auto* icon = new juce::DrawableButton ({}, juce::DrawableButton::ImageFitted);
    if (const auto* glyph = Sorvik::juce_ext::CustomImageCache::getRecolouredDrawable (
            check.icon, CaptureScreens::glyphColour, check.iconColour))
        icon->setImages (glyph);
    icon->setSize ((int) (alert->getWidth() * 0.8), 60);
    alert->addCustomComponent (icon);
    extras.push_back (icon);
    if (! good)
    {
        auto* question = new MyAlertTextComp ("Do you want to proceed anyway?", *alert);
        question->setSize ((int) (alert->getWidth() * 0.8), 30);
        alert->addCustomComponent (question);
        extras.push_back (question);
        // With doubtful levels the keys differ: Return proceeds and Escape goes back. With good
        // levels there is a single button, and both keys give result 1.
        alert->addButton ("Proceed", 1, juce::KeyPress (juce::KeyPress::returnKey));
        alert->addButton ("Back", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }
    else
    {
        alert->addButton ("Proceed", 1, juce::KeyPress (juce::KeyPress::escapeKey),
                          juce::KeyPress (juce::KeyPress::returnKey));
    }
    AlertManager::showAlert (
        alert,
        onResult (
            [safeThis = juce::Component::SafePointer<CaptraComponentSetupScreen> (this), path] (int result)
            {
                // The editor may be closed while the alert is open; the SafePointer is then null
                // and the answer is dropped. The path is captured by value because the local
                // variable is long gone by now.
                if (result == 1 && safeThis != nullptr)
                    safeThis->acceptRecording (path);
            }),
        false, extras, 8);
}

// Relies on the manager already holding the result for this recording: the stereo button follows
// its mImportedIsStereo flag, so a mono file enables mono tracing alone.
void CaptraComponentSetupScreen::acceptRecording (const juce::String& path)
{
    mImportedPath = path;
    mPathLabel.setText (path, juce::dontSendNotification);
    mTraceMonoButton.setEnabled (true);
    mTraceStereoButton.setEnabled (mProcessor.tracingManager.mImportedIsStereo);
    mLocateButton.setEnabled (false);
}

void CaptraComponentSetupScreen::start (bool traceStereo)
{
    // The index is read in all modes, including those that hide the choice, where it keeps its
    // last selection. Reading it before the question fixes the device for this start.
    const bool useGpu = mDeviceChoice.getSelectedItemIndex() == 1;
    // Shared by the direct path and the "Yes" answer. It captures by value so that it can outlive
    // this call, but reads mImportedPath when it runs.
    const auto go = [safeThis = juce::Component::SafePointer<CaptraComponentSetupScreen> (this), traceStereo, useGpu]
    {
        if (safeThis != nullptr)
            safeThis->mCaptraComponent.startTracing (safeThis->mImportedPath, traceStereo, useGpu);
    };
    if (! mProcessor.getCurrentProgramObject().isModified())
    {
        go();
        return;
    }
    auto* alert = AlertManager::createAlertWindow (
        juce::MessageBoxIconType::NoIcon, "Warning", "Your current settings will be lost. Do you wish to continue?",
        mCaptraComponent.getAlertParent(), &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());
    alert->addButton ("Yes", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("No", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // "No" and Escape give 0, which leaves the current program and the screen untouched.
    AlertManager::showAlert (alert,
                             onResult (
                                 [go] (int result)
                                 {
                                     if (result == 1)
                                         go();
                                 }),
                             false, nullptr, 8);
}

void CaptraComponentSetupScreen::showDeviceNote()
{
    auto note = std::make_unique<Sorvik::juce_ext::AutoResizableLabel>();
    note->setText (
        "In most cases, utilizing your computer's GPU will typically lead to faster Training times.\nHowever, "
        "if your computer has a low-spec GPU, then using your computer's CPU may be faster.\n\nPlease be "
        "aware: this choice does not impact the Trace quality.",
        juce::dontSendNotification);
    note->setJustificationType (juce::Justification::centred);
    note->setColour (juce::Label::textColourId, juce::Colour (0xffeeeeee));
    // Sized from the screen's current size, so the note scales with the editor: a 1000 by 500
    // screen gives 520 by 115.
    note->setSize ((int) (getWidth() * 0.52), (int) (getHeight() * 0.23));
    note->setFontWithHeightProportion (CaptureScreens::regularFont (14.0f), 0.15048544f);
    // The call-out takes ownership of the note, and the call returns at once. Since this screen is
    // the parent, the button's area has to be converted into the screen's coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (note), getLocalArea (&mInfoButton, mInfoButton.getLocalBounds()),
                                            this);
}
