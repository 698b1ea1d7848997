#pragma once

#include "UserPresetOperations.h"
#include "UserPresetsTreeView.h"
#include "UserPresetsTreeViewItem.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;
class ProgramBankManager;
class UserSearchPopup;
class VexmoorManager;

/**
    One user presets page: the folder tree of the page's stores (the user presets on the presets page, the three
    capture stores on the captures page) with a table of presets inside each open folder, and four toolbar
    buttons above it. The page hears the tree's rows and tables and turns their clicks into the context menu,
    the dialogs of the folder and preset operations, loads through the editor and uploads.

    The page's own broadcaster is the channel to its folder tables. It follows every store's tree changes and
    the processor's loads (which move the current-folder mark). Message thread only.
*/
class UserPresetsComponent final : public AutoScalingMixin<juce::Component>,
                                   public UserPresetsTreeViewItem::Listener,
                                   public juce::ActionListener,
                                   public juce::ActionBroadcaster,
                                   public juce::Button::Listener
{
public:
    /** pageKind 0: the presets page; 1: the captures page (preset info and uploads). The tree flag changes
        nothing. */
    UserPresetsComponent (VexmoorManager& manager, int treeFlag, int pageKind);
    ~UserPresetsComponent() override;

    /** Once, after construction: the stores in the page's order (not empty). */
    void setPresetSources (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                           std::vector<ProgramBankManager*> stores);

    void addBank();
    void addPreset (const std::string& root, const std::string& folder, const std::string& name);
    void addNewPreset();
    void renameBank (const std::string& folder);
    void renamePreset (const std::string& root, const std::string& folder, const std::string& preset);
    void deleteBank (const std::string& folder);
    void deletePreset (const std::string& root, const std::string& folder, const std::string& preset);
    void showErrorIfAny (const juce::String& text);

    /** The result ids of the context menu's entries; the submenus' entries carry their own actions. */
    enum MenuItemIds
    {
        newFolderItem = 1,
        saveToFolderItem = 2,
        renameItem = 3,
        deleteItem = 4,
        showItem = 5,
        saveItem = 6,
        revertItem = 7,
        copySettingsItem = 8,
        pasteSettingsItem = 9,
        undoItem = 10,
        redoItem = 11,
        closeAllFoldersItem = 12,
        factoryDefaultsItem = 13,
        uploadItem = 14,
        uploadAdvancedItem = 15,
        editPresetInfoItem = 16,
        uploadFolderItem = 17,
        uploadFolderAdvancedItem = 18,
        openFullBrowserItem = 19,
        /** The disabled header naming the current program (three entries). */
        infoHeaderItem = 101,
        /** The submenus' entries, numbered on from here. */
        submenuItems = 1001
    };

    /** The context menu of the background (folder and preset empty), a folder or a preset, shown at the mouse.
        showCurrentInfo: asked by the info button (a header naming the current program, "Factory Defaults");
        showBrowserItems: "Open Full Browser" and "Close All Folders" (not from the full browsers' cells). */
    void showPopupMenuForItem (const std::string& root, const std::string& folder, const std::string& preset,
                               bool showCurrentInfo, bool showBrowserItems);
    juce::PopupMenu createPopupMenuForItem (const std::string& root, const std::string& folder,
                                            const std::string& preset, bool showCurrentInfo, bool showBrowserItems);
    /** What a chosen entry of that item's menu does; 0 and unknown ids do nothing. */
    void popupMenuItemChosen (int result, const std::string& root, const std::string& folder,
                              const std::string& preset);

    /** "Edit Preset Info": the descriptive fields of a stored capture, written back on "Save". */
    void editPresetInfo (const std::string& root, const std::string& folder, const std::string& preset);

    /** Publishes a stored capture (as last saved, not the current program's changes) on the exchange; advanced:
        after the "Impersonate and/or hide trace" window. A preset gone meanwhile uploads nothing. */
    void uploadPreset (const std::string& root, const std::string& folder, const std::string& preset, bool advanced);
    /** Publishes the folder's captures of every capture store (complete chains, compressors, models, in that
        order) as one folder item; advanced: after the "Impersonate and/or hide trace" window. */
    void uploadFolder (const std::string& folder, bool advanced);

    /** The upload's options: hide the trace, and the user it is made for (none: the signed-in user). */
    using UploadChoice = std::function<void (bool hideTrace, std::optional<std::string> actingUserId)>;
    /** The window "Impersonate and/or hide trace" with the user search; "Upload" hands its choice to onChoice
        once the window has gone, "Cancel" nothing. Replaces a window still open. */
    void showAdvancedUploadAlert (UploadChoice onChoice);
    /** The open advanced upload window, or null. */
    juce::AlertWindow* getAdvancedUploadWindow() const noexcept
    {
        return advancedUploadWindow.get();
    }
    UserSearchPopup& getUserSearchPopup() const noexcept
    {
        return *userSearchPopup;
    }

    /** Shows the editor's full browser of the root's kind (the user preset browser or the trace browser) in
        place of the preset tabs; a root that names no kind does nothing. */
    void openFullBrowser (const std::string& root);

    /** Shows a file or folder in the system's file viewer. */
    std::function<void (const juce::File&)> revealFile = [] (const juce::File& file) { file.revealToUser(); };
    static juce::String getShowEntryText();

    ProgramBankManager& getBankManagerForRoot (const std::string& root) const;
    juce::StringArray getFolderNames (const std::string& root, const std::string& leaveOut) const;
    void openPresetInEditor (const std::string& root, const std::string& folder, const std::string& preset);

    //==============================================================================
    void buttonClicked (juce::Button* button) override;
    void treeItemClicked (std::string root, std::string folder, std::string preset, const juce::MouseEvent& event,
                          bool optionsClicked) override;
    void treeItemDoubleClicked (std::string root, std::string folder, std::string preset) override;
    void treeItemSelectionChanged (std::string root, std::string folder, std::string preset, bool selected) override;
    void actionListenerCallback (const juce::String& message) override;

    void mouseDown (const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override
    {
    }
    void resized() override;

    //==============================================================================
    std::string currentRootName;
    const int pageKind;
    std::string currentFolder;

    UserPresetsTreeView treeView { this, this };
    juce::DrawableButton addFolderButton { "Create a new folder", juce::DrawableButton::ImageFitted };
    juce::DrawableButton addPresetButton { "Save as new preset in current folder", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton { "Save current preset", juce::DrawableButton::ImageFitted };
    juce::DrawableButton infoButton { "View current preset info / options", juce::DrawableButton::ImageFitted };

    static constexpr int designWidth = 196;
    static constexpr int designHeight = 396;

private:
    /** The store of the current root holds the current program. */
    bool currentRootHoldsCurrentProgram() const;

    /** The advanced upload window has been dismissed with that result. */
    void advancedUploadDismissed (int result, UploadChoice onChoice);
    /** Deletes the advanced upload window, taking the search out of it first. */
    void closeAdvancedUploadWindow();

    VexmoorManager& manager;
    std::unique_ptr<UserSearchPopup> userSearchPopup;
    std::unique_ptr<juce::AlertWindow> advancedUploadWindow;
    KestruneProfilerAudioProcessor* processor = nullptr;
    KestruneProfilerAudioProcessorEditor* editor = nullptr;
    std::vector<ProgramBankManager*> stores;
    std::unique_ptr<UserPresetOperations> operations;
};
