/*
 * Runs the editor's header: profile info, undo, redo, save, routing and settings buttons, and a
 * settings popup shown modally over the editor. Clicks go out to the processor or the preset
 * pages, while refreshState reads the processor's state back into the widgets and refreshMeters
 * passes ticks to children on screen. The routing choice travels both ways, and syncedRoutingId
 * tells a pick still on its way from a settled one. Saving runs in stages, from menu to an
 * optional question to a preset page. The menu, the question and the popup all answer
 * asynchronously through safe pointers, because the header may be gone by then.
 */
#include "HeaderComponent.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManagerStore.h"

namespace
{
using Sorvik::juce_ext::CustomImageCache;

const juce::Colour routingBoxColour { 0xff13161b };
const juce::Colour routingTextColour { 0xff9f9fa2 };
constexpr float buttonScale = 0.47f;
// An alpha of 0.6.
constexpr float disabledAlpha = 153.0f / 255.0f;

const char* modeWord (HeaderComponent::SaveMode mode)
{
    return mode == HeaderComponent::SaveMode::trace ? "Trace" : "Preset";
}

PresetType modeKind (HeaderComponent::SaveMode mode)
{
    return mode == HeaderComponent::SaveMode::trace ? SignalChainPresetType : UserPresetType;
}
} // namespace

HeaderComponent::HeaderComponent (KestruneProfilerAudioProcessor& p, KestruneProfilerAudioProcessorEditor& e,
                                  const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (p, name)
    , profileInfo (p, e, "Sidebar")
    , settingsButton (CustomImageCache::getImage ("ButtonSpectrumSettings.png"), false, {})
    , undoButton (CustomImageCache::getImage ("ButtonUndo.png"), false, {})
    , redoButton (CustomImageCache::getImage ("ButtonRedo.png"), false, {})
    , routingButton (CustomImageCache::getImage ("ButtonRouting.png"), false, {})
    , saveButton (CustomImageCache::getImage ("ButtonSaveHeader.png"), false, {})
    , settingsPopup (p, e, "Plugin Settings Component")
    , analyzerSettings (p, "SpectrumSettings")
    , processor (p)
    , editor (e)
{
    addAndMakeVisible (profileInfo);

    settingsButton.onClick = [this] { showSettingsPopup(); };
    addAndMakeVisible (settingsButton);

    saveButton.onClick = [this]
    {
        // The mode is fixed when the menu opens and travels with the callbacks, so the answer
        // applies to the kind of preset the menu was worded for even if another program is loaded
        // meanwhile.
        const auto mode = getSaveMode();
        buildSaveMenu (mode).showMenuAsync (
            juce::PopupMenu::Options(),
            [safeThis = juce::Component::SafePointer<HeaderComponent> (this), mode] (int result)
            {
                if (safeThis != nullptr)
                    safeThis->saveMenuItemChosen (result, mode);
            });
    };
    addAndMakeVisible (saveButton);
    saveButton.setClickingTogglesState (false);

    // The item texts are also the values stored under "Routing", and refreshState finds the item
    // by comparing them, so rewording one would break the match with stored programs. Ids start at
    // 1 because JUCE reserves 0 for no selection.
    routingBox.addItem ("Mono", 1);

    if (processor.getTotalNumOutputChannels() > 1)
    {
        routingBox.addItem ("Mono/Stereo", 2);
        routingBox.addItem ("Stereo", 3);
    }

    // Selected silently, and before onChange is assigned below, so building the header neither
    // changes the program nor adds an undo step.
    routingBox.setSelectedId (1, juce::dontSendNotification);
    routingBox.setColour (juce::ComboBox::backgroundColourId, routingBoxColour);

    addAndMakeVisible (undoButton);
    addAndMakeVisible (redoButton);
    // A step can take a preset load back or forward: what is loaded is read again after it.
    undoButton.onClick = [this]
    {
        processor.getUndoHandler().undo();
        profileInfo.updateInfo();
    };
    redoButton.onClick = [this]
    {
        processor.getUndoHandler().redo();
        profileInfo.updateInfo();
    };

    routingBox.onChange = [this] { routingPicked(); };
    // Fully transparent: routingButton opens the list and routingLabel shows the choice, so the
    // box only supplies the items, the selection and the place where the list appears.
    routingBox.setAlpha (0.0f);
    addAndMakeVisible (routingBox);

    routingButton.onClick = [this] { routingBox.showPopup(); };
    routingButton.showPressedFrame = true;
    addAndMakeVisible (routingButton);

    routingBox.setSize (60, 24);

    routingLabel.setAlwaysOnTop (true);
    // The label is laid out at the button's own position and kept on top, so it would swallow the
    // button's clicks if it took any.
    routingLabel.setInterceptsMouseClicks (false, false);
    routingLabel.setJustificationType (juce::Justification::centred);
    // The text has the whole scaled label: a fixed border would not shrink with the editor.
    routingLabel.setBorderSize (juce::BorderSize<int> (0));
    // Six sevenths of the 14-unit height given in layoutComponents makes a text height of 12.
    routingLabel.setFontWithHeightProportion (Sorvik::juce_ext::FontsLookAndFeel::getBoldFont(), 6.0f / 7.0f);
    routingLabel.setColour (juce::Label::textColourId, routingTextColour);
    addAndMakeVisible (routingLabel);

    undoButton.showPressedFrame = true;
    redoButton.showPressedFrame = true;

    setDesignSize (designWidth, designHeight);

    profileInfo.addActionListener (&editor.packBrowser);
}

HeaderComponent::~HeaderComponent()
{
    // Undoes the registration made at the constructor's end. The browser is reached through the
    // editor, so both must still be alive when the header is destroyed.
    profileInfo.removeActionListener (&editor.packBrowser);

    // The popup is a member of the header but sits inside the editor, so it may still be modal
    // now; its modal state is ended while it is still whole. Passing false also finds it when
    // another modal component lies in front.
    if (settingsPopup.isCurrentlyModal (false))
        settingsPopup.exitModalState (0);
}

void HeaderComponent::paint (juce::Graphics&)
{
    // The children draw everything.
}

void HeaderComponent::refreshMeters()
{
    // A child that is not on screen gets no tick, so a closed popup does no refresh work.
    if (isShowingOnThisTick (profileInfo))
        profileInfo.timerCallback();

    if (isShowingOnThisTick (settingsPopup))
        settingsPopup.timerCallback();
}

void HeaderComponent::refreshState()
{
    // Follows the popup itself rather than the clicks, so the button also goes off when the popup
    // is dismissed by other means.
    settingsButton.setToggleState (isShowingOnThisTick (settingsPopup), juce::dontSendNotification);

    auto& undo = processor.getUndoHandler();
    undoButton.setEnabled (undo.canUndo());
    redoButton.setEnabled (undo.canRedo());

    for (auto* button : { &undoButton, &redoButton })
        button->setAlpha (button->isEnabled() ? 1.0f : disabledAlpha);

    // A pick whose notification has not arrived yet stays on show until it is delivered.
    if (routingBox.getSelectedId() == syncedRoutingId)
    {
        // With no pick pending, the stored value may overwrite the box. This is how a routing
        // changed by undo, redo or a preset load gets on show.
        const auto& routing = processor.getProgramAttribute ("Routing");
        const auto text = routing.is_string() ? juce::String (routing.get<std::string>()) : juce::String();
        int found = -1;

        for (int i = 0; i < routingBox.getNumItems() && found < 0; ++i)
            if (routingBox.getItemText (i) == text)
                found = i;

        // With one output channel the first item, "Mono", is shown whatever the program stores.
        // Otherwise a missing or unknown text leaves found at -1, which becomes id 0 and clears
        // the selection.
        const auto index = processor.getTotalNumOutputChannels() == 1 ? 0 : found;
        routingBox.setSelectedId (index >= 0 ? routingBox.getItemId (index) : 0, juce::dontSendNotification);
        // Read back from the box so that the next call finds the two equal. If they differed, the
        // stored value would not be read again until routingPicked had run.
        syncedRoutingId = routingBox.getSelectedId();
    }

    const auto selected = routingBox.getSelectedItemIndex();
    // Index 1 is "Mono/Stereo", abbreviated for the narrow label; the other items are shown in
    // full.
    routingLabel.setText (selected == 1 ? juce::String ("M/St") : routingBox.getText(), juce::dontSendNotification);
}

void HeaderComponent::layoutComponents()
{
    // The transform changes how large a button appears and where it takes clicks, not its own
    // bounds: 100 units of width show as 47.
    for (auto* button : { &settingsButton, &undoButton, &redoButton, &saveButton, &routingButton })
        button->setTransform (juce::AffineTransform::scale (buttonScale));

    routingLabel.setSize (40, 14);

    constexpr int y = designHeight / 2 + 1;
    // Button, label and transparent box share one position, so the list opens at the button that
    // was clicked.
    ResizeHelper->setBounds (routingButton, 1365, y);
    ResizeHelper->setBounds (routingLabel, 1365, y);
    ResizeHelper->setBounds (routingBox, 1365, y);
    ResizeHelper->setBounds (undoButton, 1229, y);
    ResizeHelper->setBounds (redoButton, 1261, y);
    ResizeHelper->setBounds (saveButton, 1293, y);
    ResizeHelper->setBounds (settingsButton, 1325, y);
    ResizeHelper->setTopLeftPosition (profileInfo, 0, 0);

    // The popup takes its size from the header's scale and its place at the editor's centre.
    if (auto* parentEditor = findParentComponentOfClass<KestruneProfilerAudioProcessorEditor>())
    {
        // Dividing by the scale turns the editor's pixels into design units: an editor 1800 wide
        // at a scale of 1.5 gives an x of 600.
        const auto s = ResizeHelper->getScale();
        ResizeHelper->setBounds (settingsPopup, juce::roundToInt (parentEditor->getWidth() / 2 / s),
                                 juce::roundToInt (parentEditor->getHeight() / 2 / s));
    }
}

void HeaderComponent::showSettingsPopup()
{
    auto* parentEditor = findParentComponentOfClass<KestruneProfilerAudioProcessorEditor>();

    if (parentEditor == nullptr)
        return;

    parentEditor->mixAssistantPopup.setVisible (false);
    // Made a child of the editor so that it is not clipped to the header's area. This call leaves
    // it hidden; enterModalState makes it visible once it has been placed.
    parentEditor->addChildComponent (settingsPopup);
    settingsPopup.ensureDropShadow();
    settingsPopup.setCentrePosition (parentEditor->getWidth() / 2, parentEditor->getHeight() / 2);
    // The closing false keeps JUCE from deleting the popup on dismissal, since it is a member of
    // this header; the callback hides it instead, ready to be shown again.
    settingsPopup.enterModalState (true,
                                   juce::ModalCallbackFunction::create (
                                       [safeThis = juce::Component::SafePointer<HeaderComponent> (this)] (int)
                                       {
                                           if (safeThis != nullptr)
                                               safeThis->settingsPopup.setVisible (false);
                                       }),
                                   false);
}

void HeaderComponent::routingPicked()
{
    // This is the delivery refreshState waits for: once the id is recorded, reading the stored
    // value back resumes. Without it the box would stay on the pick and ignore later undo steps.
    syncedRoutingId = routingBox.getSelectedId();
    processor.setProgramAttributeWithUndo ("Routing", routingBox.getText().toStdString());
}

//==============================================================================
HeaderComponent::SaveMode HeaderComponent::getSaveMode() const
{
    const auto& type = processor.getProgramAttribute ("CaptraPresetType");
    // The type test comes first, so the conversion is tried only on a string. A missing attribute,
    // or any other text, counts as a preset.
    return type.is_string() && type.get<std::string>() == "SignalChainPreset" ? SaveMode::trace : SaveMode::preset;
}

bool HeaderComponent::canSaveOverStoredCopy (SaveMode mode) const
{
    // Saving over needs all of these: a program with the same bank and name in the family for this
    // mode, a family that accepts the program's type, and changes to save.
    auto& family = processor.getProgramBankStore().getFamily (
        mode == SaveMode::trace ? ProgramBankManagerStore::signalChainPresets : ProgramBankManagerStore::userPresets);
    const auto& program = processor.getCurrentProgramObject();
    return family.findProgram (program.getBank(), program.getName()) != nullptr && family.acceptsPresetType (program)
           && program.isModified();
}

juce::PopupMenu HeaderComponent::buildSaveMenu (SaveMode mode) const
{
    const juce::String word (modeWord (mode));
    juce::PopupMenu menu;
    // The last argument is the enabled state: with nothing to replace, "Save" is greyed out while
    // the other two entries stay available.
    menu.addItem (saveItem, "Save", canSaveOverStoredCopy (mode));
    menu.addItem (saveAsNewItem, "Save As New " + word);
    menu.addItem (createFolderItem, "Create " + word + " Folder");
    return menu;
}

void HeaderComponent::saveMenuItemChosen (int result, SaveMode mode)
{
    // A menu dismissed without a choice reports 0, which ends in the default branch and changes
    // nothing.
    switch (result)
    {
        case saveItem:
            askToReplace (mode);
            break;
        case saveAsNewItem:
            saveAsNewPreset (mode);
            break;
        case createFolderItem:
            showPageFor (mode);
            pageFor (mode).addBank();
            break;
        default:
            break;
    }
}

void HeaderComponent::askToReplace (SaveMode mode)
{
    auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, "Save",
                                                    "Would you like to replace your currently saved preset?", &editor,
                                                    &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());
    // The numbers are what replaceAnswered receives: 1 replaces, 2 saves under a new name, 0
    // cancels. Return and Escape stand for 1 and 0.
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Save As New Preset", 2);
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    AlertManager::showAlert (window,
                             juce::ModalCallbackFunction::create (
                                 [safeThis = juce::Component::SafePointer<HeaderComponent> (this), mode] (int result)
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->replaceAnswered (result, mode);
                                 }),
                             false, nullptr, 8);
}

void HeaderComponent::replaceAnswered (int result, SaveMode mode)
{
    // A result of 0 matches neither branch, so cancelling leaves the presets as they are.
    if (result == 2)
        saveAsNewPreset (mode);
    else if (result == 1)
        pageFor (mode).addNewPreset();
}

void HeaderComponent::saveAsNewPreset (SaveMode mode)
{
    showPageFor (mode);
    // Without a folder for this kind an empty string is passed on, and addPreset is called all the
    // same.
    const auto folder = findPresetTypeFolder (modeKind (mode)).value_or ("");
    pageFor (mode).addPreset (folder, processor.getCurrentProgramObject().getBank(),
                              mode == SaveMode::trace ? "New Trace" : "New Preset");
}

UserPresetsComponent& HeaderComponent::pageFor (SaveMode mode) const
{
    // The pages belong to the editor, which the header only refers to, so this const method can
    // still hand out a page that callers may change.
    return mode == SaveMode::trace ? editor.presetTabs.mMyTracesView : editor.presetTabs.mMyPresetsView;
}

void HeaderComponent::showPageFor (SaveMode mode)
{
    auto& tabs = editor.presetTabs;
    const auto tab = mode == SaveMode::trace ? 1 : 0;

    if (! tabs.isVisible() || tabs.getCurrentTabIndex() != tab)
        tabs.setVisible (true);
}
