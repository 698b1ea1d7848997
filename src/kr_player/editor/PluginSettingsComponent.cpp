/*
 * Fills the settings popup and links it to the session values and the account service. Data runs
 * two ways: refreshState sets the lists silently from the stored values, and a choice by the user
 * runs a handler that stores the value or resizes the editor. One index ties an analyzer row to
 * its label and its list, with the plug-in size after them. Signing in or out runs on a thread of
 * its own, and accountAction, which is touched only on the message thread, shows the row as busy
 * until the result is back.
 */
#include "PluginSettingsComponent.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "editor/analyser/AudioAnalyzerSettingsComponent.h"
#include "exchange/VexmoorPluginImpl.h"
#include "extensions/juce/PluginProperties.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"
#include "services/BrowserAccountService.h"

#include <thread>

namespace
{
const juce::Colour noteColour { 0xff9f9fa2 };
// In the order of the size list's entries, since sizeChosen looks the factor up by the selected
// index.
constexpr double sizeFactors[] = { 0.5, 0.75, 1.0 };
const juce::Colour buttonColour { 0xff2b2b2e };
} // namespace

// Measures are shares of the height, so the list looks the same at every scale: a height of 24
// gives corners of 3 pixels. The button rectangle JUCE passes is ignored; the arrow's zone comes
// from arrowZoneWidth, which positionComboBoxText uses too, so text and arrow stay apart.
void PluginSettingsComponent::ScaledListsLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int,
                                                                    int, int, int, juce::ComboBox& box)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    const auto corner = (float) height * 0.125f;
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // Half a pixel inwards keeps the whole one-pixel line inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (0.5f), corner, 1.0f);

    // The arrow uses the left 0.66 of its zone, and the rest is the margin at the right edge.
    const auto zone = juce::Rectangle<float> ((float) (width - arrowZoneWidth (height)), 0.0f,
                                              (float) arrowZoneWidth (height) * 0.66f, (float) height);
    const auto h = (float) height;
    juce::Path arrow;
    arrow.startNewSubPath (zone.getX() + h * 0.125f, zone.getCentreY() - h * 0.08f);
    arrow.lineTo (zone.getCentreX(), zone.getCentreY() + h * 0.125f);
    arrow.lineTo (zone.getRight() - h * 0.125f, zone.getCentreY() - h * 0.08f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (juce::jmax (1.0f, h * 0.08f)));
}

juce::Font PluginSettingsComponent::ScaledListsLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return Sorvik::juce_ext::FontsLookAndFeel::getSemiBoldFont().withHeight ((float) box.getHeight() * 0.6f);
}

void PluginSettingsComponent::ScaledListsLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (1, 1, box.getWidth() - arrowZoneWidth (box.getHeight()), box.getHeight() - 2);
    // A top border of a fifth of the height moves the text down: 4 pixels at a height of 24.
    label.setBorderSize (juce::BorderSize<int> (0, box.getHeight() / 5, 0, 0));
    label.setFont (getComboBoxFont (box));
}

juce::Font PluginSettingsComponent::ScaledListsLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return Sorvik::juce_ext::FontsLookAndFeel::getSemiBoldFont().withHeight ((float) buttonHeight * 0.6f);
}

PluginSettingsComponent::NoteLabel::NoteLabel (const juce::String& text)
    : Sorvik::juce_ext::AutoResizableLabel ({}, text)
{
    setJustificationType (juce::Justification::left);
    setFontWithHeightProportion (Sorvik::juce_ext::FontsLookAndFeel::getSemiBoldFont(), 1.0f);
    setColour (juce::Label::textColourId, noteColour);
}

// The first six labels must stand in the order of getAnalyzerSettingRows, because labels and lists
// are paired by index alone.
PluginSettingsComponent::PluginSettingsComponent (KestruneProfilerAudioProcessor& p,
                                                  KestruneProfilerAudioProcessorEditor& e, const juce::String& name)
    : AdvancedPopupMixin<Sorvik::juce_ext::AudioApplicationEditor> (p, name)
    , noteLabels { NoteLabel ("Window Size"),    NoteLabel ("Window Type"),     NoteLabel ("Peak Hold Time"),
                   NoteLabel ("Averaging Time"), NoteLabel ("Analyzer Stereo"), NoteLabel ("Refresh Rate"),
                   NoteLabel ("Plugin Size") }
    , userManualButton (std::make_unique<juce::TextButton> ("User Manual"))
    , processor (p)
    , editor (e)
    , accountService (&VexmoorPluginImpl::getProductAccountService())
{
    title.setFontWithHeightProportion (Sorvik::juce_ext::FontsLookAndFeel::getBoldFont(), 1.0f);
    userManualButton->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    userManualButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    const auto& rows = getAnalyzerSettingRows();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The item ids are themselves the stored values: the handler below saves the selected id,
        // and refreshState selects by it again. JUCE keeps 0 for no selection, so no item may use
        // it.
        for (const auto& [text, id] : rows[i].items)
            boxes[i].addItem (text, id);

        boxes[i].onChange = [this, i]
        {
            // Stored before the message goes out, so that a listener reading the session finds the
            // new value.
            processor.setSessionMetadata (getAnalyzerSettingRows()[i].key, boxes[i].getSelectedId());
            sendChangeMessage();
        };
    }

    // The ids run from 1 to 3, but the size code works with the item index, 0 to 2.
    boxes[sizeBox].addItemList ({ "Small", "Medium", "Large" }, 1);
    boxes[sizeBox].onChange = [this] { sizeChosen(); };

    for (auto& box : boxes)
        box.setLookAndFeel (&listsLookAndFeel);

    for (size_t i = 0; i < 6; ++i)
        addAndMakeVisible (noteLabels[i]);

    addAndMakeVisible (title);

    for (size_t i = 0; i < 6; ++i)
        addAndMakeVisible (boxes[i]);

    addAndMakeVisible (noteLabels[sizeBox]);
    addAndMakeVisible (boxes[sizeBox]);

    mCloseButton.setAlwaysOnTop (true);
    mCloseButton.onClick = [this]
    {
        // Closes only while the popup is the frontmost modal component; with another one in front
        // of it the click does nothing.
        if (juce::Component::getCurrentlyModalComponent() == this)
            exitModalState (0);
    };
    addAndMakeVisible (mCloseButton);

    userManualButton->onClick = [this] { openUserManual(); };
    addAndMakeVisible (*userManualButton);

    accountStatus.setJustificationType (juce::Justification::left);
    accountStatus.setFontWithHeightProportion (Sorvik::juce_ext::FontsLookAndFeel::getSemiBoldFont(), 1.0f);
    accountStatus.setColour (juce::Label::textColourId, juce::Colours::white);
    // A long account name is squeezed to as little as 60 % of its width before it is cut short.
    accountStatus.setMinimumHorizontalScale (0.6f);
    accountButton.setLookAndFeel (&listsLookAndFeel);
    accountButton.setColour (juce::TextButton::buttonColourId, buttonColour);
    accountButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    accountButton.onClick = [this] { accountButtonClicked(); };
    addAndMakeVisible (accountCaption);
    addAndMakeVisible (accountButton);
    addAndMakeVisible (accountStatus);

    // The header ticks the popup while it shows: the account row follows changes made elsewhere within a
    // quarter of a second.
    refreshDivider = 8;

    setOpaque (false);
    setDesignSize (designWidth, designHeight);
}

PluginSettingsComponent::~PluginSettingsComponent()
{
    // The look-and-feel is a member of this popup as well, so the controls must let go of it
    // before the members are destroyed.
    for (auto& box : boxes)
        box.setLookAndFeel (nullptr);

    accountButton.setLookAndFeel (nullptr);

    // Reaps a viewer that has ended; one still running is left to finish on its own.
    if (viewerProcess != nullptr)
        viewerProcess->isRunning();
}

void PluginSettingsComponent::refreshState()
{
    const auto& scaleValue = processor.getSessionMetadata ("GUIScalingFactor");
    const auto scale = scaleValue.is_number() ? scaleValue.get<double>() : 0.75;
    // A size dragged by hand falls between the entries and shows as the next larger one: 0.6 as
    // Medium, 0.8 as Large. Without the silent selection sizeChosen would run and snap the window
    // to that entry.
    boxes[sizeBox].setSelectedItemIndex (scale <= 0.5 ? 0 : (scale <= 0.75 ? 1 : 2), juce::dontSendNotification);

    const auto& rows = getAnalyzerSettingRows();

    for (size_t i = 0; i < rows.size(); ++i)
        boxes[i].setSelectedId (readAnalyzerSetting (processor, rows[i]), juce::dontSendNotification);

    refreshAccountRow();
}

void PluginSettingsComponent::layoutComponents()
{
    // The helper calls below pass only a position, so the sizes have to be set before them.
    for (auto& label : noteLabels)
        label.setSize (150, 16);

    for (auto& box : boxes)
        box.setSize (150, 24);

    mCloseButton.setSize (18, 18);
    title.setSize (250, 28);
    userManualButton->setSize (100, 27);

    ResizeHelper->setBounds (mCloseButton, designWidth - 19, 21);
    ResizeHelper->setBounds (noteLabels[sizeBox], 171, 85);
    ResizeHelper->setBounds (boxes[sizeBox], 331, 85);

    // Rows are 40 apart, from 125 to 325. The size row at 85 and the account row at 365 continue
    // the same spacing, so a further analyzer row would land on the account row.
    for (size_t i = 0; i < 6; ++i)
    {
        ResizeHelper->setBounds (noteLabels[i], 171, 125 + 40 * (int) i);
        ResizeHelper->setBounds (boxes[i], 331, 125 + 40 * (int) i);
    }

    accountCaption.setSize (150, 16);
    accountButton.setSize (150, 24);
    accountStatus.setSize (310, 16);
    ResizeHelper->setBounds (accountCaption, 171, 365);
    ResizeHelper->setBounds (accountButton, 331, 365);
    ResizeHelper->setBounds (accountStatus, 251, 397);

    ResizeHelper->setTopLeftPosition (title, 96, 17);
    ResizeHelper->setBounds (*userManualButton, designWidth / 2, designHeight - 50);
}

void PluginSettingsComponent::sizeChosen()
{
    const auto index = boxes[sizeBox].getSelectedItemIndex();

    // The index is -1 when nothing is selected; the test keeps the table lookup in range.
    if (index < 0 || index > 2)
        return;

    const auto factor = sizeFactors[index];
    using Editor = KestruneProfilerAudioProcessorEditor;
    // Small gives 800 × 476. The factor is not stored here: the editor's refreshState derives it
    // from the new width and saves it.
    editor.setSize ((int) (Editor::designWidth * factor), (int) (Editor::designHeight * factor));

    // Puts the popup in the middle of the resized window. A popup with no editor above it stays
    // where it is.
    if (auto* parentEditor = findParentComponentOfClass<Editor>())
        setCentrePosition (parentEditor->getWidth() / 2, parentEditor->getHeight() / 2);
}

const juce::File& PluginSettingsComponent::getUserManualFile()
{
    // Looked up once per process, which also keeps the returned reference valid.
    static const auto file =
        Sorvik::PluginProperties::findFolders().data.getChildFile ("Manual/ORV Kestrune User Manual.pdf");
    return file;
}

void PluginSettingsComponent::openUserManual()
{
    const auto& manual = getUserManualFile();
    bool opened = false;

    if (manual.existsAsFile())
    {
        // Replacing the object below does not close a viewer that is still open, as deleting a
        // ChildProcess leaves its process running.
        if (viewerProcess != nullptr)
            viewerProcess->isRunning(); // reaps the previous viewer once it has ended

        // The viewer gets the path as its one argument: no shell reads it, and the file itself is never run.
        viewerProcess = std::make_unique<juce::ChildProcess>();
        // The flags of 0 ask for none of the viewer's output, which nobody here would read.
        opened = viewerProcess->start (juce::StringArray { manualViewer, manual.getFullPathName() }, 0);
    }

    if (! opened)
        AlertManager::showMessage (juce::MessageBoxIconType::NoIcon, "Error",
                                   "Manual not found, please reinstall the plug-in", "OK", &editor, nullptr,
                                   &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());
}

void PluginSettingsComponent::setAccountService (InteractiveAccountService& service)
{
    // Kept by pointer and not owned. The service must outlive the popup and also a running action,
    // whose thread holds a reference to it.
    accountService = &service;
    refreshAccountRow();
}

void PluginSettingsComponent::refreshAccountRow()
{
    const auto account = accountService->getAccountIdentifier();
    const auto signedIn = account.isNotEmpty();

    juce::String status;

    // A running action takes precedence over the account. Even if the service already names an
    // account during a sign-in, the row shows the action until accountActionFinished has run.
    switch (accountAction)
    {
        case AccountAction::signingIn:
            status = "Signing in through your web browser...";
            break;
        case AccountAction::signingOut:
            status = "Signing out...";
            break;
        case AccountAction::none:
            status = signedIn ? "Signed in as " + account : juce::String ("Not signed in");
            break;
    }

    accountStatus.setText (status, juce::dontSendNotification);

    // While an action runs the button keeps naming it, disabled, so a second click cannot start another.
    const auto signInShown =
        accountAction == AccountAction::none ? ! signedIn : accountAction == AccountAction::signingIn;
    accountButton.setButtonText (signInShown ? "Sign in" : "Sign out");
    accountButton.setEnabled (accountAction == AccountAction::none);
}

void PluginSettingsComponent::accountButtonClicked()
{
    if (accountAction != AccountAction::none)
        return;

    // The service and the direction are settled here and handed to the thread, so neither
    // setAccountService nor a change of account in the meantime alters what the action does.
    auto& service = *accountService;
    const auto signingIn = service.getAccountIdentifier().isEmpty();
    // Set before the refresh, which disables the button and names the action at once.
    accountAction = signingIn ? AccountAction::signingIn : AccountAction::signingOut;
    refreshAccountRow();

    // A sign-in waits for the user in the browser and listeners may send requests when told, so neither runs
    // here. The thread holds no reference to the popup: the editor may close meanwhile. The service lives as
    // long as the process.
    std::thread (
        [&service, signingIn, safeThis = juce::Component::SafePointer<PluginSettingsComponent> (this)]
        {
            juce::String error;

            if (signingIn)
                error = service.signIn();
            else
                service.signOut();

            // The result returns to the message thread, where components are deleted, so the
            // pointer cannot become null between the test and the call. A sign-out leaves the
            // error empty.
            juce::MessageManager::callAsync (
                [safeThis, error]
                {
                    if (safeThis != nullptr)
                        safeThis->accountActionFinished (error);
                });
        })
        .detach();
}

void PluginSettingsComponent::accountActionFinished (const juce::String& error)
{
    // Cleared first, so that the refresh enables the button again and reads the outcome from the
    // service.
    accountAction = AccountAction::none;
    refreshAccountRow();

    // An empty error means that there is nothing to report. The row is already up to date when the
    // message appears.
    if (error.isNotEmpty())
        AlertManager::showMessage (juce::MessageBoxIconType::NoIcon, "Error", error, "OK", &editor, nullptr,
                                   &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());
}
