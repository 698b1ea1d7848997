#pragma once

#include "PluginSettingsComponent.h"
#include "ProfileInfoComponent.h"
#include "editor/analyser/AudioAnalyzerSettingsComponent.h"
#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;
class UserPresetsComponent;

/**
    The bar across the top of the editor: what is loaded on the left (the profile info with its arrows);
    undo, redo, save, the settings popup and the channel routing on the right. Saving works through the
    editor's two user-presets pages: a program whose "CaptraPresetType" is "SignalChainPreset" is saved as a
    trace, anything else as a preset. The routing is the program attribute "Routing", so it travels with
    presets and is undone like any attribute change.

    Message thread only; alert and menu callbacks do nothing once the header is gone.
*/
class HeaderComponent final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    static constexpr int designWidth = 1402, designHeight = 60;

    /** What the save button saves: user presets (kind 0) or signal-chain traces (kind 1). */
    enum class SaveMode
    {
        preset,
        trace
    };

    /** The save menu's item ids. */
    enum SaveMenuItem
    {
        createFolderItem = 1,
        saveAsNewItem = 2,
        saveItem = 3
    };

    HeaderComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                     const juce::String& name);
    ~HeaderComponent() override;

    void paint (juce::Graphics& g) override;
    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;

    /** Asks the mode's page for a new preset's name and saves it there. */
    void saveAsNewPreset (SaveMode mode);

    SaveMode getSaveMode() const;
    /** "Save" needs a stored copy of the current program in the mode's family and a change since. */
    bool canSaveOverStoredCopy (SaveMode mode) const;
    juce::PopupMenu buildSaveMenu (SaveMode mode) const;
    /** What a save-menu pick does; 0 (dismissed) does nothing. */
    void saveMenuItemChosen (int result, SaveMode mode);
    /** The "Save" question over the editor: replace the stored copy, save as new, or cancel. */
    void askToReplace (SaveMode mode);
    void replaceAnswered (int result, SaveMode mode);

    ProfileInfoComponent profileInfo;
    Sorvik::juce_ext::FilmStripToggleButton settingsButton;
    Sorvik::juce_ext::FilmStripToggleButton undoButton;
    Sorvik::juce_ext::FilmStripToggleButton redoButton;
    juce::ComboBox routingBox;
    Sorvik::juce_ext::FilmStripToggleButton routingButton;
    Sorvik::juce_ext::AutoResizableLabel routingLabel { "Stereo", {} };
    Sorvik::juce_ext::FilmStripToggleButton saveButton;
    /** Not a child of the header: the editor's, from its first showing on. */
    PluginSettingsComponent settingsPopup;
    /** Kept, never shown: the settings popup offers the same lists. */
    AudioAnalyzerSettingsComponent analyzerSettings;

private:
    void showSettingsPopup();
    void routingPicked();
    UserPresetsComponent& pageFor (SaveMode mode) const;
    void showPageFor (SaveMode mode);

    KestruneProfilerAudioProcessor& processor;
    KestruneProfilerAudioProcessorEditor& editor;
    /** The routing id the header last put into the box or delivered: a different selection is a user's pick
        whose notification has not arrived yet. */
    int syncedRoutingId = 1;
};
