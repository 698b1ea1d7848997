/*
 * Shows a page of folders and presets as a tree with four buttons, and turns clicks into actions
 * on disk, on the current program or on the upload service. setPresetSources has to run first: it
 * supplies the processor, editor and stores and creates the operations object that most actions go
 * through. Clicks build a popup menu from the root, folder and preset names, and its result comes
 * back later to one switch. Disk changes return as store messages, on which the tree is rebuilt.
 * Menus, dialogs and uploads finish asynchronously, so their callbacks hold safe pointers to the
 * page.
 */
#include "UserPresetsComponent.h"

#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "exchange/VexmoorManager.h"
#include "exchange/profiles/UserSearchPopup.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManager.h"
#include "presets/ProgramBankManagerStore.h"

namespace
{
// Asks the cache for the icon with opaque black replaced by white. DrawableButton copies the
// drawable it is given, so the button does not depend on the cached one afterwards. When no
// drawable comes back the button simply keeps no image.
void setIcon (juce::DrawableButton& button, const char* svgName)
{
    if (auto* drawable = Sorvik::juce_ext::CustomImageCache::getRecolouredDrawable (svgName, 0xff000000, 0xffffffff))
        button.setImages (drawable);
}
} // namespace

// Builds only the visible parts. Processor, editor and operations arrive later through
// setPresetSources, so the methods below test for null before they use them. The kind is kept
// because kind 1 adds the edit and upload entries to the menus.
UserPresetsComponent::UserPresetsComponent (VexmoorManager& managerToUse, int, int kind)
    : pageKind (kind)
    , manager (managerToUse)
    , userSearchPopup (std::make_unique<UserSearchPopup> (managerToUse))
{
    // The search is no child of the page: the advanced upload window takes it in while it is open.
    userSearchPopup->setSize (UserSearchPopup::designWidth, UserSearchPopup::designHeight);

    // A starting value; resized() replaces it with a height that follows the scale factor.
    treeView.setItemHeight (UserPresetsTreeView::defaultItemHeight);
    addAndMakeVisible (treeView);

    const std::pair<juce::DrawableButton*, const char*> buttons[] = { { &addFolderButton, "PresetsIconAddFolder.svg" },
                                                                      { &addPresetButton, "PresetsIconAddFile.svg" },
                                                                      { &saveButton, "PresetsIconSave.svg" },
                                                                      { &infoButton, "PresetsIconFile.svg" } };
    for (const auto& [button, icon] : buttons)
    {
        // Without an indent the icon may fill the whole button, whose size resized() derives from
        // the page width.
        button->setEdgeIndent (0);
        setIcon (*button, icon);
        // The button's component name doubles as its tooltip, so renaming a button changes what
        // the user reads.
        button->setTooltip (button->getName());
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    // Both have to be set before setSize(), because that call triggers resized(), which computes
    // the whole layout from them.
    mUnscaledWidth = designWidth;
    mUnscaledHeight = designHeight;
    setSize (scaled (designWidth), scaled (designHeight));
}

// Detaches from every broadcaster setPresetSources registered with. The stores and the processor
// go on living after the page, and would otherwise send messages to a destroyed listener.
UserPresetsComponent::~UserPresetsComponent()
{
    treeView.removeActionListener (this);
    for (auto* store : stores)
        store->removeActionListener (this);
    if (processor != nullptr)
        processor->removeActionListener (this);

    // A window still open goes without its choice: its callback finds the page gone and uploads nothing.
    closeAdvancedUploadWindow();
    // Comes after the window is closed: closing takes the search out of the window's children, so
    // the window is not left with a child that has been destroyed.
    userSearchPopup.reset();
}

// Connects the page to its data; until then it is an empty shell. The order matters: operations is
// needed by currentRootHoldsCurrentProgram(), and the tree must know its sources before it can
// name the first root. The processor, editor and stores are kept as plain pointers and are not
// owned, so they must outlive the page.
void UserPresetsComponent::setPresetSources (KestruneProfilerAudioProcessor& processorToUse,
                                             KestruneProfilerAudioProcessorEditor& editorToUse,
                                             std::vector<ProgramBankManager*> storesToUse)
{
    // The page needs at least one store, since lookups by root name fall back to the first one.
    jassert (! storesToUse.empty());
    processor = &processorToUse;
    editor = &editorToUse;
    stores = std::move (storesToUse);
    // The operations object receives its own copy of the store list; the member stays filled for
    // adding and removing listeners.
    operations = std::make_unique<UserPresetOperations> (*processor, *editor, stores);

    treeView.setSources (processor, stores);
    // The first source's root becomes the page's own root: the buttons, Revert and the check for
    // the current program work on it.
    currentRootName = treeView.getFirstSourceRootName();

    // The current program's folder and name go to the tree only when the first root's store holds
    // that program. Otherwise empty names are passed, so the tree is not pointed at an entry that
    // merely shares a name in a store of another type.
    if (currentRootHoldsCurrentProgram())
    {
        const auto& current = processor->getCurrentProgramObject();
        treeView.rebuildTree (current.getBank(), current.getName());
    }
    else
    {
        treeView.rebuildTree ({}, {});
    }

    // Listeners are added after the first build, so messages sent while the tree is being filled
    // do not come back to the page and start another rebuild.
    treeView.addActionListener (this);
    for (auto* store : stores)
        store->addActionListener (this);
    processor->addActionListener (this);
}

// True when the store of the page's first root has the current program. The null test must come
// first, because getBankManagerForRoot() dereferences operations.
bool UserPresetsComponent::currentRootHoldsCurrentProgram() const
{
    return operations != nullptr && operations->holdsCurrentProgram (getBankManagerForRoot (currentRootName));
}

//==============================================================================
void UserPresetsComponent::addBank()
{
    // This and the similar forwarders below do nothing until setPresetSources has created the
    // operations object. The dialogs they open are modal but asynchronous, so the disk has not
    // changed yet when the call returns.
    if (operations != nullptr)
        operations->addBank();
}

void UserPresetsComponent::addPreset (const std::string& root, const std::string& folder, const std::string& name)
{
    if (operations != nullptr)
        operations->addPreset (root, folder, name);
}

void UserPresetsComponent::addNewPreset()
{
    // currentFolder matters only when the store does not hold the current program: then a dialog
    // proposes a new preset in that folder. Otherwise the stored preset is overwritten without
    // using it.
    if (operations != nullptr)
        operations->addNewPreset (currentRootName, currentFolder);
}

void UserPresetsComponent::renameBank (const std::string& folder)
{
    if (operations != nullptr)
        operations->renameBank (folder);
}

void UserPresetsComponent::renamePreset (const std::string& root, const std::string& folder, const std::string& preset)
{
    if (operations != nullptr)
        operations->renamePreset (root, folder, preset);
}

void UserPresetsComponent::deleteBank (const std::string& folder)
{
    if (operations != nullptr)
        operations->deleteBank (folder);
}

void UserPresetsComponent::deletePreset (const std::string& root, const std::string& folder, const std::string& preset)
{
    if (operations != nullptr)
        operations->deletePreset (root, folder, preset);
}

void UserPresetsComponent::showErrorIfAny (const juce::String& text)
{
    if (operations != nullptr)
        operations->showErrorIfAny (text);
}

// Precondition: setPresetSources has run, since operations is dereferenced unchecked. The callers
// in this file test it beforehand.
ProgramBankManager& UserPresetsComponent::getBankManagerForRoot (const std::string& root) const
{
    return operations->getBankManagerForRoot (root);
}

juce::StringArray UserPresetsComponent::getFolderNames (const std::string& root, const std::string& leaveOut) const
{
    return operations->getFolderNames (root, leaveOut);
}

void UserPresetsComponent::openPresetInEditor (const std::string& root, const std::string& folder,
                                               const std::string& preset)
{
    if (editor != nullptr)
        editor->loadPreset (root, folder, preset, false);
}

namespace
{
/** A submenu entry that runs its own action. Its id lies beyond the menu's own ids, which the result handler
    alone acts on, so choosing it runs the action and nothing else. */
void addActionItem (juce::PopupMenu& menu, int id, const juce::String& text, std::function<void()> action)
{
    juce::PopupMenu::Item item (text);
    item.itemID = id;
    item.action = std::move (action);
    menu.addItem (std::move (item));
}
} // namespace

juce::String UserPresetsComponent::getShowEntryText()
{
    // The system type is a bit pattern in which every macOS version carries the MacOSX flag, so
    // the flag is masked out instead of compared for equality. Any other system gets the Explorer
    // wording.
    return (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::MacOSX) != 0 ? "Show in Finder"
                                                                                          : "Show in Explorer";
}

// Builds the menu without showing it. What is clicked follows from the names: a preset name means
// a preset, a folder name alone means a folder, neither means the root. showCurrentInfo is for the
// info button, which asks about the current program, and adds a header and "Factory Defaults";
// showBrowserItems adds the browser entries. Before setPresetSources the menu is empty.
juce::PopupMenu UserPresetsComponent::createPopupMenuForItem (const std::string& root, const std::string& folder,
                                                              const std::string& preset, bool showCurrentInfo,
                                                              bool showBrowserItems)
{
    juce::PopupMenu menu;

    if (operations == nullptr)
        return menu;

    auto& store = getBankManagerForRoot (root);
    const auto& current = processor->getCurrentProgramObject();
    const auto holdsCurrent = operations->holdsCurrentProgram (store);
    // 2 is a preset, 1 a folder and 0 the root. For example "Bass" with an empty preset gives 1,
    // and "Bass" with "Warm" gives 2. popupMenuItemChosen() derives the same value, so both have
    // to change together.
    const auto kind = ! preset.empty() ? 2 : ! folder.empty() ? 1 : 0;
    // Names are held as UTF-8 bytes, while juce::String's plain char constructor expects ASCII.
    // The explicit conversion keeps accented names readable.
    const auto utf8 = [] (const std::string& text) { return juce::String::fromUTF8 (text.c_str()); };

    // Decides whether Rename, Move and Delete are enabled. For the info button it stays false when
    // the store does not hold the current program, so those entries appear greyed out for a
    // program that has no stored preset here.
    bool exists = false;

    if (showCurrentInfo)
    {
        if (holdsCurrent)
        {
            // The three header lines are disabled and cannot be chosen, but PopupMenu still needs
            // non-zero ids for them.
            menu.addItem (infoHeaderItem, "Current Preset Info", false);
            menu.addItem (infoHeaderItem + 1, "Folder: " + utf8 (folder), false);
            menu.addItem (infoHeaderItem + 2, "Preset: " + utf8 (preset), false);
            menu.addSeparator();
            exists = true;
        }
    }
    else
    {
        exists = store.findProgram (folder, preset) != nullptr;
    }

    if (kind == 2)
    {
        menu.addItem (renameItem, "Rename", exists);

        juce::PopupMenu moveTo;
        // One counter serves both submenus, so their ids never collide. With three folders to move
        // to, the first submenu takes submenuItems to submenuItems + 2 and "Save To Folder..."
        // continues at submenuItems + 3.
        int entry = submenuItems;
        // The preset's own folder is left out, so a move to where it already lies is not offered.
        for (const auto& target : getFolderNames (root, folder))
            addActionItem (moveTo, entry++, target,
                           [safeThis = juce::Component::SafePointer<UserPresetsComponent> (this), root, folder, preset,
                            target = target.toStdString()]
                           {
                               if (safeThis != nullptr && safeThis->operations != nullptr)
                                   safeThis->operations->movePreset (root, folder, preset, target);
                           });
        menu.addSubMenu ("Move Preset To...", moveTo, exists);
        menu.addItem (deleteItem, "Delete", exists);

        const auto file = store.getProgramFile (folder, preset);
        // The empty File is tested separately from a missing one, as the store may have no path to
        // give for this preset. The entry is greyed out in both cases.
        menu.addItem (showItem, getShowEntryText(), file != juce::File() && file.exists());

        // The entries in this block act on the current program, not on the clicked names, so they
        // appear only when the clicked preset is that program. The store check matters too: a
        // preset in another store may have the same folder and name.
        if (holdsCurrent && folder == current.getBank() && preset == current.getName())
        {
            menu.addSeparator();
            menu.addItem (saveItem, "Save", exists && current.isModified());

            juce::PopupMenu saveTo;
            // Here no folder is left out: saving into the present folder under another name is a
            // valid choice.
            for (const auto& target : getFolderNames (root, {}))
                addActionItem (saveTo, entry++, target,
                               [safeThis = juce::Component::SafePointer<UserPresetsComponent> (this), root,
                                target = target.toStdString()]
                               {
                                   // The name is read when the entry is chosen, not when the menu
                                   // is built, so a program loaded in between is saved under its
                                   // own name.
                                   if (safeThis != nullptr && safeThis->processor != nullptr)
                                       safeThis->addPreset (root, target,
                                                            safeThis->processor->getCurrentProgramObject().getName());
                               });
            menu.addSubMenu ("Save To Folder...", saveTo, true);
            menu.addSeparator();
            menu.addItem (revertItem, "Revert", current.isModified());
            menu.addItem (copySettingsItem, "Copy Settings", true);
            menu.addItem (pasteSettingsItem, "Paste Settings", UserPresetOperations::hasClipboardProgram());
            menu.addItem (undoItem, "Undo", processor->getUndoHandler().canUndo());
            menu.addItem (redoItem, "Redo", processor->getUndoHandler().canRedo());
        }

        // Needs a stored preset, because both editing the info and uploading work on the stored
        // version.
        if (exists && pageKind == 1)
        {
            menu.addSeparator();
            menu.addItem (editPresetInfoItem, "Edit Preset Info", true);
            menu.addItem (uploadItem, "Upload to Discover", true);
            menu.addItem (uploadAdvancedItem, "Upload to Discover - Advanced", true);
        }
    }
    else if (kind == 1)
    {
        // The current program can be saved into a clicked folder only under the page's first root;
        // folders of other roots do not get this entry.
        if (root == currentRootName)
        {
            menu.addItem (saveToFolderItem, "Save To Folder", true);
            menu.addSeparator();
        }

        menu.addItem (renameItem, "Rename", true);
        menu.addItem (deleteItem, "Delete", true);
        // An empty preset name asks the store for the folder itself, and in the branch below two
        // empty names ask for the root folder.
        menu.addItem (showItem, getShowEntryText(), store.getProgramFile (folder, {}).isDirectory());

        if (pageKind == 1)
        {
            menu.addSeparator();
            menu.addItem (uploadFolderItem, "Upload Folder to Discover", true);
            menu.addItem (uploadFolderAdvancedItem, "Upload Folder to Discover - Advanced", true);
        }
    }
    else
    {
        menu.addItem (newFolderItem, "New Folder", true);
        menu.addItem (showItem, getShowEntryText(), store.getProgramFile ({}, {}).exists());
    }

    if (showBrowserItems)
    {
        // "Close All Folders" is enabled as soon as one top-level item is open. A tree without a
        // root item counts as having none open.
        bool anyOpen = false;
        if (auto* top = treeView.getRootItem())
            for (int i = 0; i < top->getNumSubItems(); ++i)
                anyOpen = anyOpen || top->getSubItem (i)->isOpen();

        menu.addSeparator();
        menu.addItem (openFullBrowserItem, "Open Full Browser", true);
        menu.addItem (closeAllFoldersItem, "Close All Folders", anyOpen);
    }

    if (showCurrentInfo)
    {
        menu.addSeparator();
        menu.addItem (factoryDefaultsItem, "Factory Defaults", true);
    }

    return menu;
}

// The menu returns at once and reports its result later. By then the tree may have been rebuilt or
// the page deleted, so the names are captured by value and the page through a safe pointer.
void UserPresetsComponent::showPopupMenuForItem (const std::string& root, const std::string& folder,
                                                 const std::string& preset, bool showCurrentInfo, bool showBrowserItems)
{
    createPopupMenuForItem (root, folder, preset, showCurrentInfo, showBrowserItems)
        .showMenuAsync (
            juce::PopupMenu::Options(),
            [safeThis = juce::Component::SafePointer<UserPresetsComponent> (this), root, folder, preset] (int result)
            {
                if (safeThis != nullptr)
                    safeThis->popupMenuItemChosen (result, root, folder, preset);
            });
}

// Carries out the chosen entry. Result 0, a dismissed menu, and the submenu ids, whose own actions
// do the work, are meant to reach the default case and change nothing. The names describe the item
// as it was when the menu opened, so the preset may be gone by now.
void UserPresetsComponent::popupMenuItemChosen (int result, const std::string& root, const std::string& folder,
                                                const std::string& preset)
{
    if (operations == nullptr)
        return;

    const auto kind = ! preset.empty() ? 2 : ! folder.empty() ? 1 : 0;
    auto& store = getBankManagerForRoot (root);

    switch (result)
    {
        case newFolderItem:
            addBank();
            break;
        case saveToFolderItem:
            // The current program's name is only a proposal; the dialog lets the user change it
            // before anything is written.
            addPreset (root, folder, processor->getCurrentProgramObject().getName());
            break;
        case renameItem:
            if (kind == 2)
                renamePreset (root, folder, preset);
            else if (kind == 1)
                renameBank (folder);
            break;
        case deleteItem:
            if (kind == 2)
                deletePreset (root, folder, preset);
            else if (kind == 1)
                deleteBank (folder);
            break;
        case showItem:
            // The captures page keeps a folder in each of its stores: their common parent is what the user sees.
            revealFile (stores.size() > 1 && kind < 2 ? store.getRootFolder() : store.getProgramFile (folder, preset));
            break;
        case saveItem:
            addNewPreset();
            break;
        // Goes back to the stored preset, or to default values when there is none to go back to.
        case revertItem:
        {
            // A copy is taken because loadProgram() replaces the current program, and because the
            // default case has to alter a program before it is loaded.
            Sorvik::Program copy (processor->getCurrentProgramObject());
            auto& own = getBankManagerForRoot (currentRootName);
            const auto stored = own.findProgram (copy.getBank(), copy.getName());

            // The type is checked as well as the name, so a stored preset of another kind with the
            // same folder and name is not loaded in its place.
            if (stored != nullptr && own.acceptsPresetType (copy))
            {
                processor->loadProgram (*stored);
            }
            else
            {
                copy.resetToDefaults (true);
                // The reset program is marked as unmodified so that it does not arrive as one with
                // unsaved changes.
                copy.setModified (false);
                processor->loadProgram (copy);
            }
            break;
        }
        case copySettingsItem:
            operations->copySettings();
            break;
        case pasteSettingsItem:
            operations->pasteSettings();
            break;
        case undoItem:
            processor->getUndoHandler().undo();
            break;
        case redoItem:
            processor->getUndoHandler().redo();
            break;
        case closeAllFoldersItem:
            treeView.closeAllFolders();
            break;
        case factoryDefaultsItem:
            processor->resetToDefaultProgram();
            editor->presetTabs.setVisible (false);
            break;
        case editPresetInfoItem:
            editPresetInfo (root, folder, preset);
            break;
        case uploadItem:
        case uploadAdvancedItem:
            // Both upload entries share one path; comparing the result with the advanced id tells
            // whether the extra choices are asked first.
            uploadPreset (root, folder, preset, result == uploadAdvancedItem);
            break;
        case uploadFolderItem:
        case uploadFolderAdvancedItem:
            // No root is passed on, because a folder upload collects from all three capture
            // stores, whichever one was clicked.
            uploadFolder (folder, result == uploadFolderAdvancedItem);
            break;
        case openFullBrowserItem:
            openFullBrowser (root);
            break;
        default:
            break;
    }
}

void UserPresetsComponent::editPresetInfo (const std::string& root, const std::string& folder,
                                           const std::string& preset)
{
    // currentRootName goes along as the first root, by which the operations object recognises a
    // signal chain. The callback runs only after a save, possibly when the page is already gone,
    // so it checks before telling the page's listeners that the metadata changed.
    if (operations != nullptr)
        operations->editPresetInfo (root, folder, preset, currentRootName,
                                    [safeThis = juce::Component::SafePointer<UserPresetsComponent> (this)]
                                    {
                                        if (safeThis != nullptr)
                                            safeThis->sendActionMessage ("Program Metadata Change");
                                    });
}

//==============================================================================
void UserPresetsComponent::uploadPreset (const std::string& root, const std::string& folder, const std::string& preset,
                                         bool advanced)
{
    if (operations == nullptr)
        return;

    // What was last saved goes out, not the current program's unsaved changes.
    const auto stored = getBankManagerForRoot (root).findProgram (folder, preset);
    // The preset can disappear between the opening of the menu and the choice; then nothing is
    // uploaded.
    if (stored == nullptr)
        return;

    // The upload gets a program of its own, shared with the callback. The store may read its
    // folders again or the preset may change while the upload is pending, without affecting what
    // is sent.
    std::shared_ptr<VexmoorPluginInterface::ProgramInterface> copy = std::make_shared<Sorvik::Program> (*stored);

    if (! advanced)
    {
        manager.uploadProgramToVexmoor (copy, *editor, false, std::nullopt);
        return;
    }

    // Capturing this directly is acceptable only because advancedUploadDismissed() calls the
    // choice after checking that the page still exists. Any new caller of the choice has to make
    // the same check.
    showAdvancedUploadAlert ([this, copy] (bool hideTrace, std::optional<std::string> actingUserId)
                             { manager.uploadProgramToVexmoor (copy, *editor, hideTrace, std::move (actingUserId)); });
}

void UserPresetsComponent::uploadFolder (const std::string& folder, bool advanced)
{
    if (operations == nullptr)
        return;

    // Collects copies from the three capture families in a fixed order: signal chains,
    // compressors, models. A family without the folder adds nothing and null programs are skipped.
    // With two signal chains, no compressor folder and one model, the list holds three programs.
    std::vector<std::shared_ptr<VexmoorPluginInterface::ProgramInterface>> programs;
    auto& bankStore = processor->getProgramBankStore();
    for (const auto type : { ProgramBankManagerStore::signalChainPresets, ProgramBankManagerStore::compressorPresets,
                             ProgramBankManagerStore::modelPresets })
        if (const auto found = bankStore.getFamily (type).findFolder (folder))
            for (const auto& [name, program] : *found)
                if (program != nullptr)
                    programs.push_back (std::make_shared<Sorvik::Program> (*program));

    if (! advanced)
    {
        manager.uploadFolderToVexmoor (folder, std::move (programs), *editor, false, std::nullopt);
        return;
    }

    showAdvancedUploadAlert (
        [this, folder, programs = std::move (programs)] (bool hideTrace, std::optional<std::string> actingUserId)
        { manager.uploadFolderToVexmoor (folder, programs, *editor, hideTrace, std::move (actingUserId)); });
}

// Opens the window that asks for a user and the trace setting before an upload. The page owns the
// window and lends it the search component. onChoice runs only after "Upload"; cancelling drops
// it.
void UserPresetsComponent::showAdvancedUploadAlert (UploadChoice onChoice)
{
    if (editor == nullptr)
        return;

    // The search can sit in one window at a time, so an earlier window has to give it back before
    // a new one is made.
    closeAdvancedUploadWindow();

    advancedUploadWindow = std::make_unique<juce::AlertWindow> ("Impersonate and/or hide trace", juce::String(),
                                                                juce::MessageBoxIconType::NoIcon, editor);
    auto* window = advancedUploadWindow.get();
    window->setLookAndFeel (&Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());

    // Laid out before it joins the editor: inside a small editor the window would clip its own height and its
    // buttons would cover the search.
    window->addCustomComponent (userSearchPopup.get());
    // The number is the modal result: advancedUploadDismissed() uploads on 1 alone. Return counts
    // as "Upload" and Escape as "Cancel".
    window->addButton ("Upload", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    editor->addAndMakeVisible (window);
    window->setDropShadowEnabled (true);
    window->setAlwaysOnTop (true);
    window->setOpaque (false);
    window->centreWithSize (window->getWidth(), window->getHeight());

    // At the editor's smaller sizes the window would stand out of the plug-in's window, its buttons cut off:
    // it is shown shrunk to fit instead, text and all. The scale acts about the editor's origin.
    const auto room = editor->getLocalBounds().reduced (8);
    // The tighter side decides, and 1 as upper limit prevents enlarging. In an 800 by 600 editor
    // the room is 784 by 584; a window of 700 by 730 gives 1.12 and 0.8, so it is shown at 0.8, as
    // 560 by 584.
    const auto fit = juce::jmin (1.0f, (float) room.getWidth() / (float) window->getWidth(),
                                 (float) room.getHeight() / (float) window->getHeight());
    if (fit < 1.0f)
    {
        window->setTransform (juce::AffineTransform::scale (fit));
        // The transform also scales the position, so it is divided by fit beforehand. With the 800
        // by 600 example, x is (800 - 560) / 1.6 = 150 and y is (600 - 584) / 1.6 = 10; scaled by
        // 0.8 they land at 120 and 8, which centres the window.
        window->setTopLeftPosition (
            juce::roundToInt (((float) editor->getWidth() - (float) window->getWidth() * fit) / (2.0f * fit)),
            juce::roundToInt (((float) editor->getHeight() - (float) window->getHeight() * fit) / (2.0f * fit)));
    }

    // The final false keeps the modal manager from deleting the window on dismissal, since
    // advancedUploadWindow owns it and would delete it a second time.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis = juce::Component::SafePointer<UserPresetsComponent> (this),
                                  shown = juce::Component::SafePointer<juce::AlertWindow> (window),
                                  onChoice = std::move (onChoice)] (int result)
                                 {
                                     // A window replaced by a newer one, or gone with its page, has nothing left to
                                     // decide.
                                     if (safeThis != nullptr && shown != nullptr
                                         && safeThis->advancedUploadWindow.get() == shown.getComponent())
                                         safeThis->advancedUploadDismissed (result, onChoice);
                                 }),
                             false);
}

// Ends the window for either button. The posted call runs in a later turn of the message loop, so
// the window is closed below before the upload begins.
void UserPresetsComponent::advancedUploadDismissed (int result, UploadChoice onChoice)
{
    if (result == 1)
        // The upload starts once the modal window has gone, and only while the page is still there.
        juce::MessageManager::callAsync (
            [safeThis = juce::Component::SafePointer<UserPresetsComponent> (this), onChoice = std::move (onChoice)]
            {
                if (safeThis == nullptr)
                    return;

                // The pick and toggle can still be read after the window has closed, because the
                // search belongs to the page. An empty pick becomes nullopt, meaning that no other
                // user was chosen.
                auto& search = *safeThis->userSearchPopup;
                const auto picked = search.getPickedUserId();
                onChoice (search.isHideTraceOn(),
                          picked.isNotEmpty() ? std::optional<std::string> (picked.toStdString()) : std::nullopt);
            });

    closeAdvancedUploadWindow();
}

// Does nothing when no window is open, so the destructor, a new window and a dismissal can all
// call it without asking first.
void UserPresetsComponent::closeAdvancedUploadWindow()
{
    if (advancedUploadWindow == nullptr)
        return;

    // The search stays with the page, keeping its users, pick and toggle for the next window.
    advancedUploadWindow->removeChildComponent (userSearchPopup.get());
    advancedUploadWindow.reset();
}

//==============================================================================
void UserPresetsComponent::resized()
{
    // The layout is computed in unscaled design units and multiplied by the scale factor at the
    // end, so the proportions are the same at every editor size.
    const auto w = (float) mUnscaledWidth;
    const auto h = (float) mUnscaledHeight;
    const auto s = mScaleFactor;

    const auto b = (int) (w * 0.015f);
    const auto c = 1356.0 - 0.5 * (w * 0.015f);
    const auto y = (int) (0.05f * h);
    const std::pair<juce::DrawableButton*, double> lefts[] = { { &addFolderButton, c - 0.06 * w },
                                                               { &addPresetButton, c - 0.04 * w },
                                                               { &saveButton, c - 0.02 * w },
                                                               { &infoButton, c } };
    for (const auto& [button, left] : lefts)
    {
        button->setSize ((int) (b * s), (int) (b * s));
        // The position is cut to a whole design unit before scaling and to a whole pixel after it:
        // at scale 0.5 a left edge of 1300.7 becomes 1300, then 650.
        button->setTopLeftPosition ((int) ((int) left * s), (int) (y * s));
    }

    // Set only when the rounded height differs, which spares the tree needless work when just its
    // bounds change. At scale 0.75 the height is 38.25, cut to 38.
    if (const auto itemHeight = (int) (51 * s); itemHeight != treeView.getItemHeight())
        treeView.setItemHeight (itemHeight);

    // The tree leaves a strip of 2k at the top and takes the rest. For an unscaled height of 1000,
    // k is 35, so the tree starts at 70 and is 930 high, while the buttons start at 50.
    const auto k = h * 0.02f * 1.75f;
    treeView.setBounds ((int) (16 * s), (int) ((int) (2 * k) * s), (int) ((w - 32) * s), (int) ((int) (h - 2 * k) * s));
    treeView.getViewport()->setScrollBarThickness ((int) (10 * s));
}

void UserPresetsComponent::buttonClicked (juce::Button* button)
{
    if (button == &addFolderButton)
        addBank();
    else if (button == &addPresetButton)
        addPreset (currentRootName, currentFolder, "New Preset");
    else if (button == &saveButton)
        addNewPreset();
    else if (button == &infoButton && processor != nullptr)
    {
        // The menu is for the current program, whatever is selected in the tree, and opens even if
        // that program is not stored here.
        const auto& current = processor->getCurrentProgramObject();
        showPopupMenuForItem (currentRootName, current.getBank(), current.getName(), true, true);
    }
}

void UserPresetsComponent::mouseDown (const juce::MouseEvent& event)
{
    // Reacts only to clicks on the page itself, not to events passed on from a child. A click on
    // the tree's empty background arrives as an action message instead and opens the same root
    // menu.
    if (event.eventComponent == this && UserPresetsTreeViewItem::isPopupClick (event.mods))
        showPopupMenuForItem (currentRootName, {}, {}, false, true);
}

void UserPresetsComponent::visibilityChanged()
{
    if (isVisible())
        sendActionMessage ("ParentVisibilityChangedToVisible");
}

// Opens the menu for a popup click or the item's options control. A plain click needs nothing
// here, because selection is reported separately through treeItemSelectionChanged().
void UserPresetsComponent::treeItemClicked (std::string root, std::string folder, std::string preset,
                                            const juce::MouseEvent& event, bool optionsClicked)
{
    if (optionsClicked || UserPresetsTreeViewItem::isPopupClick (event.mods))
        showPopupMenuForItem (root, folder, preset, false, true);
}

void UserPresetsComponent::treeItemDoubleClicked (std::string root, std::string folder, std::string preset)
{
    // Folders arrive with an empty preset name; a double click on one loads nothing.
    if (preset.empty())
        return;

    openPresetInEditor (root, folder, preset);
    openFullBrowser (root);
}

void UserPresetsComponent::openFullBrowser (const std::string& root)
{
    // The root folder's name determines the preset type and with it the browser. A name that
    // matches no type opens nothing.
    const auto type = findPresetTypeByFolder (root);

    if (! type.has_value() || editor == nullptr)
        return;

    if (type->kind == UserPresetType)
    {
        editor->showUserPresetBrowser (true);
    }
    else
    {
        auto& traces = editor->traceBrowser;
        // Prepared before the browser is shown, so it opens without an earlier search and does not
        // keep loading into the second compressor.
        traces.loadIntoSecondCompressor = false;
        traces.resetSearchAndFilters();

        // The other three browsers are hidden first, so that the trace browser does not share the
        // space with them.
        for (auto* other : std::initializer_list<juce::Component*> { &editor->packBrowser, &editor->userPresetBrowser,
                                                                     &editor->favouritesBrowser })
            other->setVisible (false);

        traces.setVisible (true);
    }

    editor->presetTabs.setVisible (false);
}

// Keeps currentFolder, the folder the add and save buttons propose, in step with the tree. When
// the selection moves, the old item's deselection has to be reported before the new selection; in
// the opposite order the new folder would be cleared again.
void UserPresetsComponent::treeItemSelectionChanged (std::string, std::string folder, std::string preset, bool selected)
{
    if (! selected)
    {
        currentFolder.clear();
        return;
    }

    // Only presets are announced, as folder and name joined by a colon; selecting a folder just
    // updates currentFolder. Action messages are delivered later, so listeners find currentFolder
    // already set.
    if (! preset.empty())
        sendActionMessage ("TreeViewItemSelectionChanged:" + juce::String::fromUTF8 (folder.c_str()) + ":"
                           + juce::String::fromUTF8 (preset.c_str()));
    currentFolder = folder;
}

// Receives the messages of the tree, the stores and the processor, told apart by their text alone,
// so the strings must match the senders' exactly.
void UserPresetsComponent::actionListenerCallback (const juce::String& message)
{
    if (processor == nullptr)
        return;

    const auto& current = processor->getCurrentProgramObject();
    // When the first root's store does not hold the current program, empty names are passed below,
    // and the tree is not directed to a folder or preset that is not the current one.
    const bool holds = currentRootHoldsCurrentProgram();

    // A store change rebuilds the tree, since its folders or presets may differ. A newly loaded
    // program leaves the disk as it was, so then only the current folder is updated.
    if (message == UserPresetsTreeView::backgroundPopupMessage)
        showPopupMenuForItem (currentRootName, {}, {}, false, true);
    else if (message == ProgramBankManager::treeUpdatedMessage)
        treeView.rebuildTree (holds ? current.getBank() : std::string(), holds ? current.getName() : std::string());
    else if (message == "Loaded Program Names Changed" || message == "Performed loadProfile")
        treeView.setCurrentFolder (holds ? current.getBank() : std::string());
}
