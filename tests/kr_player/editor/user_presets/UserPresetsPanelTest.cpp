// The user presets panel on scratch stores and on the editor's own pages: its toolbar and layout at three scales,
// what the tree's messages and selections do to its marks and broadcasts, a double-click taking the user to the
// full browser of the preset's kind, and the "Save current preset" button in both cases.

#include "UserPresetsTreeTestSupport.h"
#include "editor/PluginEditor.h"
#include "editor/user_presets/UserPresetsComponent.h"
#include "presets/ProgramBankManagerStore.h"

namespace
{
using namespace kestrune::test;

// Two sets of pages are at hand: panel, a separate component working on the scratch stores, and
// the tabs inside editor. The panel is given the editor, so its commands still show and hide the
// editor's browsers although it is not a child of it.
class UserPresetsPanelTest : public TreeSuite
{
protected:
    void SetUp() override
    {
        editor = openEditor (*processor);
    }
    void TearDown() override
    {
        // The panel was handed references to the processor and the editor, so it goes first, then
        // the editor, and only then what the base class holds.
        panel.reset();
        editor.reset();
        TreeSuite::TearDown();
    }

    /** A captures page (or presets page) on the scratch stores. */
    UserPresetsComponent& makePanel (bool captures)
    {
        // Replaces the panel made before, so a reference from an earlier call must not be used
        // afterwards. The flag fills two constructor arguments and picks the stores, and every
        // panel made here reports to the same log.
        panel = std::make_unique<UserPresetsComponent> (processor->getVexmoorManager(), captures, captures);
        panel->setPresetSources (*processor, *editor, captures ? stores.capturesPage() : stores.presetsPage());
        panel->addActionListener (&log);
        return *panel;
    }

    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
    std::unique_ptr<UserPresetsComponent> panel;
    // Collects the texts each panel broadcasts. It outlives them, since TearDown deletes the panel
    // before the fixture's members go.
    MessageLog log;
};

TEST_F (UserPresetsPanelTest, TheToolbarHasFourNamedIconButtonsThatAreNeverDisabled)
{
    auto& page = makePanel (true);
    EXPECT_EQ (page.pageKind, 1);
    // A captures page covers several stores, and the one it starts on is that of the signal
    // chains.
    EXPECT_EQ (page.currentRootName, findPresetTypeFolder (SignalChainPresetType).value());
    // The size the panel has before a parent places it; the layout test gives it the editor's 1403
    // by 801 instead.
    EXPECT_EQ (page.mUnscaledWidth, 196);
    EXPECT_EQ (page.mUnscaledHeight, 396);

    const std::pair<juce::DrawableButton*, const char*> buttons[] = {
        { &page.addFolderButton, "Create a new folder" },
        { &page.addPresetButton, "Save as new preset in current folder" },
        { &page.saveButton, "Save current preset" },
        { &page.infoButton, "View current preset info / options" },
    };
    // Child 0 is the tree, so the buttons are children 1 to 4. A new child put in between would
    // shift them and fail here.
    for (int i = 0; i < 4; ++i)
    {
        auto* button = buttons[i].first;
        EXPECT_EQ (page.getIndexOfChildComponent (button), i + 1) << "after the tree, in toolbar order";
        EXPECT_EQ (button->getName(), buttons[i].second);
        EXPECT_EQ (button->getTooltip(), buttons[i].second);
        EXPECT_TRUE (button->isVisible() && button->isEnabled()) << buttons[i].second;
        ASSERT_NE (button->getNormalImage(), nullptr) << buttons[i].second << ": the generated icon is there";
        EXPECT_FALSE (button->getNormalImage()->getDrawableBounds().isEmpty()) << buttons[i].second;
    }

    // A modified program changes nothing about the buttons.
    processor->setParameterValue (3, 0.625f);
    // If the change had not marked the program as modified, finding the buttons enabled below
    // would prove nothing.
    ASSERT_TRUE (processor->getCurrentProgramObject().isModified());
    for (const auto& [button, name] : buttons)
        EXPECT_TRUE (button->isEnabled()) << name;
}

TEST_F (UserPresetsPanelTest, ItsChildrenFollowTheDesignSizeAndScale)
{
    // The expected pixels are the design values times the scale with the fraction cut off, not
    // rounded: 1261 * 0.75 = 945.75 gives 945, the side 21 * 0.75 = 15.75 gives 15, and the row
    // height 51 * 0.5 = 25.5 gives 25.
    struct Row
    {
        double scale;
        int side, folderX, presetX, saveX, infoX, y;
        juce::Rectangle<int> tree;
        int itemHeight, scrollBar;
    };
    // The editor's page: 1403 design units wide, 801 high; buttons 21 units square at x 1261, 1289, 1317, 1345.
    const Row rows[] = {
        { 1.0, 21, 1261, 1289, 1317, 1345, 40, { 16, 56, 1371, 744 }, 51, 10 },
        { 0.75, 15, 945, 966, 987, 1008, 30, { 12, 42, 1028, 558 }, 38, 7 },
        { 0.5, 10, 630, 644, 658, 672, 20, { 8, 28, 685, 372 }, 25, 5 },
    };

    auto& page = makePanel (false);
    for (const auto& row : rows)
    {
        AutoScalingMixin<juce::Component> parent;
        // The scale has to be set before setBoundsScaled, as placing the page is what lays out its
        // children at that scale.
        parent.mScaleFactor = row.scale;
        parent.addChildComponent (page);
        parent.setBoundsScaled (page, 0, 90, 1403, 801);

        for (const auto& [button, x] :
             { std::pair { &page.addFolderButton, row.folderX }, std::pair { &page.addPresetButton, row.presetX },
               std::pair { &page.saveButton, row.saveX }, std::pair { &page.infoButton, row.infoX } })
            EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (x, row.y, row.side, row.side))
                << button->getName() << " at " << row.scale;
        EXPECT_EQ (page.treeView.getBounds(), row.tree) << row.scale;
        EXPECT_EQ (page.treeView.getItemHeight(), row.itemHeight) << row.scale;
        EXPECT_EQ (page.treeView.getViewport()->getScrollBarThickness(), row.scrollBar) << row.scale;
        // The page belongs to the fixture and the parent ends with this round, so it is taken out
        // first and can be given to the next row's parent.
        parent.removeChildComponent (&page);
    }
}

TEST_F (UserPresetsPanelTest, TreeMessagesMarkTheCurrentFolderOnlyWhenTheFirstStoreHoldsTheProgram)
{
    stores.saveCapture (SignalChainPresetType, "Chains", "Warm");
    stores.saveCapture (CompressorPresetType, "Squash", "Glue");
    stores.saveCapture (SignalChainPresetType, "Other", "Bright");
    auto& page = makePanel (true);
    // Gives "-" when no folder is marked, so an expected row can state "none" and a failure prints
    // readably.
    const auto marked = [&page]
    {
        auto* item = page.treeView.getCurrentFolderItem();
        return item != nullptr ? item->getDisplayName().toStdString() : std::string ("-");
    };

    // The rows run in order on one page, so each starts from the mark the row before left.
    // "Something else" expects the mark still on Chains, and the Squash and Nowhere rows come
    // after a marked folder and expect none.
    struct Row
    {
        const char* folder;
        const char* preset;
        const char* message;
        const char* marked;
    };
    const Row rows[] = {
        { "Chains", "Warm", "Presets Tree Has Been Updated", "Chains" },
        { "Other", "Bright", "Loaded Program Names Changed", "Other" },
        { "Chains", "Warm", "Performed loadProfile", "Chains" },
        { "Chains", "Warm", "Something else", "Chains" },
        // The compressor store holds this one, not the page's first: nothing is marked.
        { "Squash", "Glue", "Presets Tree Has Been Updated", "-" },
        { "Chains", "Warm", "Performed loadProfile", "Chains" },
        { "Squash", "Glue", "Loaded Program Names Changed", "-" },
        { "Nowhere", "Gone", "Performed loadProfile", "-" },
    };
    for (const auto& row : rows)
    {
        // Dereferencing copies the program, so the renaming below leaves the stored one alone. The
        // Nowhere row has nothing to load in any store: it borrows Chains/Warm and gets its bank
        // and name changed to Nowhere/Gone, which no store holds.
        auto program =
            *stores.store (juce::String (row.folder) == "Squash" ? CompressorPresetType : SignalChainPresetType)
                 .findProgram (row.folder == std::string ("Nowhere") ? "Chains" : row.folder,
                               row.folder == std::string ("Nowhere") ? "Warm" : row.preset);
        program.setBank (row.folder);
        program.setName (row.preset);
        processor->loadProgram (program);
        // Lets whatever the load itself set off be handled first, so that the check below sees the
        // page after the row's message, which is handed straight to the callback.
        pump();
        page.actionListenerCallback (row.message);
        TreeHost::settle();
        EXPECT_EQ (marked(), row.marked) << row.folder << " " << row.message;
    }
}

TEST_F (UserPresetsPanelTest, SelectionsSetTheCurrentFolderAndAnnounceOnlyPresets)
{
    auto& page = makePanel (false);
    // The rows run in order on one page. Deselecting empties the current folder whether a folder
    // or a preset was selected, and it announces nothing. In "Hook: two" the colon goes into the
    // message as it is, so the text then holds three colons.
    struct Row
    {
        const char* folder;
        const char* preset;
        bool selected;
        const char* currentFolder;
        const char* message; // empty: none
    };
    const Row rows[] = {
        { "Rock", "", true, "Rock", "" },
        { "Rock", "Lead", true, "Rock", "TreeViewItemSelectionChanged:Rock:Lead" },
        { "Jazz", "", true, "Jazz", "" },
        { "Jazz", "", false, "", "" },
        { "Pop", "Hook: two", true, "Pop", "TreeViewItemSelectionChanged:Pop:Hook: two" },
        { "Pop", "Hook: two", false, "", "" },
    };
    for (const auto& row : rows)
    {
        log.messages.clear();
        page.treeItemSelectionChanged (page.currentRootName, row.folder, row.preset, row.selected);
        // Action messages are delivered later through the message loop, so the log would still be
        // empty without this.
        pump();
        EXPECT_EQ (page.currentFolder, row.currentFolder) << row.folder << "/" << row.preset;
        EXPECT_EQ (log.messages.joinIntoString ("|"), row.message) << row.folder << "/" << row.preset;
    }

    log.messages.clear();
    // Hiding must stay silent: only the return to visible may put a message in the log.
    page.setVisible (false);
    page.setVisible (true);
    pump();
    EXPECT_EQ (log.messages.joinIntoString ("|"), "ParentVisibilityChangedToVisible") << "shown once, told once";
}

// Works on the editor's own tabs, so the presets are saved in the processor's stores and not in
// the scratch stores the other tests use. The handler is called directly, without a pointer.
TEST_F (UserPresetsPanelTest, ADoubleClickOnAPresetLoadsItAndOpensTheFullBrowserOfItsKind)
{
    auto& store = processor->getProgramBankStore();
    // An ASSERT inside this lambda leaves only the lambda, so after a failed save the test still
    // runs on to the rows.
    const auto save = [&] (ProgramBankManagerStore::PresetType family, const char* type, const char* name)
    {
        Sorvik::Program program (name, KestrunePrototypeProgram::get());
        program.setMetadataValue ("CaptraPresetType", type);
        ASSERT_EQ (store.getFamily (family).savePreset (program, "Clicked", name, false, false, true), "");
    };
    save (ProgramBankManagerStore::userPresets, "UserPreset", "Mine");
    save (ProgramBankManagerStore::signalChainPresets, "SignalChainPreset", "Chain");
    pump();

    // A folder row has neither loaded nor shown set: the program must keep its name, the tabs must
    // stay visible, and the browsers are not looked at.
    struct Row
    {
        bool tracesPage;
        const char* preset; // empty: a folder row
        const char* loaded; // the current program's name after; null: unchanged
        juce::Component* shown;
    };
    auto& tabs = editor->presetTabs;
    const Row rows[] = {
        { false, "", nullptr, nullptr },
        { false, "Mine", "Mine", &editor->userPresetBrowser },
        { true, "", nullptr, nullptr },
        { true, "Chain", "Chain", &editor->traceBrowser },
    };
    for (const auto& row : rows)
    {
        auto& page = row.tracesPage ? tabs.mMyTracesView : tabs.mMyPresetsView;
        // Every row starts from the same state, chosen so that a double-click has something to
        // change: the pack browser is up and has to go, the tabs are visible and have to hide, and
        // the second-compressor flag is set and has to be cleared.
        editor->packBrowser.setVisible (true);
        editor->favouritesBrowser.setVisible (false);
        editor->traceBrowser.loadIntoSecondCompressor = true;
        tabs.setVisible (true);

        const auto before = processor->getCurrentProgramObject().getName();
        page.treeItemDoubleClicked (page.currentRootName, "Clicked", row.preset);
        pump();

        EXPECT_EQ (processor->getCurrentProgramObject().getName(), row.loaded != nullptr ? row.loaded : before)
            << row.preset;
        EXPECT_EQ (tabs.isVisible(), row.shown == nullptr) << row.preset;
        for (auto* browser : std::initializer_list<juce::Component*> {
                 &editor->packBrowser, &editor->userPresetBrowser, &editor->traceBrowser, &editor->favouritesBrowser })
        {
            // With a preset row one browser has to be visible and the other three hidden, which
            // includes the pack browser shown above.
            if (row.shown != nullptr)
            {
                EXPECT_EQ (browser->isVisible(), browser == row.shown) << row.preset << " " << browser->getName();
            }
        }
        if (row.shown == &editor->traceBrowser)
        {
            EXPECT_FALSE (editor->traceBrowser.loadIntoSecondCompressor) << "loads into the first compressor";
        }
    }
}

TEST_F (UserPresetsPanelTest, SaveWritesOverTheStoredCopyOrAsksForANewName)
{
    if (! hasDisplay())
        GTEST_SKIP() << "alert windows lay out against a display";

    stores.saveUserPreset ("Rock", "Lead");
    stores.userPresets().createFolder ("Jazz");
    auto& page = makePanel (false);
    // A copy of the stored preset is loaded and then changed, so the store still has the old value
    // until the save.
    auto program = *stores.userPresets().findProgram ("Rock", "Lead");
    processor->loadProgram (program);
    processor->setParameterValue (3, 0.375f);

    // Held by the page's store: written over at once, nothing asked.
    page.saveButton.triggerClick();
    pump();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    // A second manager on the same folder reads the files anew, so the check sees what was written
    // to disk and not what the page's store has in memory.
    ProgramBankManager fresh (stores.userPresets().getAcceptedPresetType(), stores.userPresets().getRootFolder());
    fresh.readFolders();
    ASSERT_NE (fresh.findProgram ("Rock", "Lead"), nullptr);
    EXPECT_FLOAT_EQ (fresh.findProgram ("Rock", "Lead")->getParameter (3)->value, 0.375f);
    // A save over the stored copy also clears the modified mark.
    EXPECT_FALSE (processor->getCurrentProgramObject().isModified());

    // Not held (a program of another name): asks for a new preset in the selected folder.
    makeCurrent ("Rock", "Unsaved");
    // The selection differs from the current program's own folder, Rock, so the dialog's "Jazz"
    // can come only from the folder selected on the page.
    page.treeItemSelectionChanged (page.currentRootName, "Jazz", "", true);
    // For a program the store does not hold, "Save current preset" has to ask the same question as
    // "Save as new preset in current folder".
    for (auto* button : { &page.saveButton, &page.addPresetButton })
    {
        button->triggerClick();
        pump();
        auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (question, nullptr) << button->getName();
        EXPECT_EQ (question->getName(), "Add new preset");
        EXPECT_EQ (question->getTextEditorContents ("PresetName"), "New Preset");
        EXPECT_EQ (question->getComboBoxComponent ("BankName")->getText(), "Jazz");
        // Leaving with 0 cancels, so no preset is made. The pump lets the dialog end before the
        // next round asks which component is modal.
        question->exitModalState (0);
        pump();
    }

    page.addFolderButton.triggerClick();
    pump();
    auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Create New Folder");
    // Cancelled as well: this test checks only that the button opens the dialog and makes no
    // folder.
    question->exitModalState (0);
    pump();
}
} // namespace

namespace
{
/** The menu's entries, one line each: "id:text:enabled", "---" for a separator, "text>[a,b]:enabled" for a submenu.
    "Paste Settings" leaves its enabling out (the clipboard is the whole process's). */
std::vector<std::string> lines (const juce::PopupMenu& menu)
{
    std::vector<std::string> out;
    // The iterator does not go down into submenus on its own, so their entries appear only inside
    // the bracket of the entry that holds them.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        const auto enabled = std::string (":") + (item.isEnabled ? "1" : "0");
        // Separators are picked out first, and the test for a submenu comes before the one for the
        // id, so a submenu's line carries no number.
        if (item.isSeparator)
            out.push_back ("---");
        else if (item.subMenu != nullptr)
        {
            // Only the texts of a submenu are listed. The flag at the end of the line is that of
            // the entry holding it.
            juce::StringArray entries;
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                entries.add (sub.getItem().text);
            out.push_back (item.text.toStdString() + ">[" + entries.joinIntoString (",").toStdString() + "]" + enabled);
        }
        else if (item.itemID == UserPresetsComponent::pasteSettingsItem)
            out.push_back ("9:" + item.text.toStdString());
        else
            out.push_back (std::to_string (item.itemID) + ":" + item.text.toStdString() + enabled);
    }
    return out;
}

using Lines = std::vector<std::string>;

TEST_F (UserPresetsPanelTest, EachItemKindAndPageGetsItsMenuEntries)
{
    stores.saveUserPreset ("Rock", "Lead");
    stores.userPresets().createFolder ("Jazz");
    stores.saveCapture (SignalChainPresetType, "Chains", "Warm");
    stores.saveCapture (SignalChainPresetType, "Other", "Bright");
    stores.saveCapture (CompressorPresetType, "Squash", "Glue");
    pump();
    // Asked from the component, so the expected lines follow its wording wherever it changes.
    const auto show = UserPresetsComponent::getShowEntryText().toStdString();
    const auto userRoot = findPresetTypeFolder (UserPresetType).value();
    const auto chainRoot = findPresetTypeFolder (SignalChainPresetType).value();
    const auto compressorRoot = findPresetTypeFolder (CompressorPresetType).value();

    // With currentFolder null, the current program is Rock/Unsaved, which no store holds;
    // otherwise it is the preset "Lead" of that folder. The flags info and browserItems go
    // straight into createPopupMenuForItem.
    struct Row
    {
        const char* what;
        bool captures;
        const char* currentFolder; // the current program, loaded from the store (null: "Rock"/"Unsaved")
        bool modified;
        std::string root, folder, preset;
        bool info, browserItems;
        Lines expected;
    };
    // "Close All Folders" is expected greyed out because each round closes the whole tree before
    // it builds the menu.
    const Lines browserItems { "---", "19:Open Full Browser:1", "12:Close All Folders:0" };
    const Lines folderUploads { "---", "17:Upload Folder to Discover:1", "18:Upload Folder to Discover - Advanced:1" };
    // The first list is taken by value and returned, so the shared pieces stay unchanged and calls
    // can be nested.
    const auto with = [] (Lines a, const Lines& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };
    // The entries a preset gets when it is the current, modified program. "Save To Folder..."
    // lists both folders, Jazz and Rock, whereas "Move Preset To..." leaves out the one the preset
    // is in. An unmodified program has 6 and 7 greyed out, so its rows write the list out.
    const Lines currentEntries { "---",
                                 "6:Save:1",
                                 "Save To Folder...>[Jazz,Rock]:1",
                                 "---",
                                 "7:Revert:1",
                                 "8:Copy Settings:1",
                                 "9:Paste Settings",
                                 "10:Undo:0",
                                 "11:Redo:0" };
    // The rows pin these rules: "Save To Folder" appears on folders of the page's first store, so
    // the compressor folder lacks it; uploads appear for captures and not for user presets; moves
    // go only to folders of the same store, so Warm is offered Other but not Squash; and a preset
    // the store does not hold keeps Rename, Move, Delete and Show, but greyed out.
    const Row rows[] = {
        { "presets background", false, nullptr, false, userRoot, "", "", false, true,
          with ({ "1:New Folder:1", "5:" + show + ":1" }, browserItems) },
        { "compressor folder", true, nullptr, false, compressorRoot, "Squash", "", false, true,
          with ({ "3:Rename:1", "4:Delete:1", "5:" + show + ":1" }, with (folderUploads, browserItems)) },
        { "first store's folder", true, nullptr, false, chainRoot, "Chains", "", false, true,
          with ({ "2:Save To Folder:1", "---", "3:Rename:1", "4:Delete:1", "5:" + show + ":1" },
                with (folderUploads, browserItems)) },
        { "presets folder: no uploads", false, nullptr, false, userRoot, "Rock", "", false, true,
          with ({ "2:Save To Folder:1", "---", "3:Rename:1", "4:Delete:1", "5:" + show + ":1" }, browserItems) },
        { "current modified preset", false, "Rock", true, userRoot, "Rock", "Lead", false, true,
          with (with ({ "3:Rename:1", "Move Preset To...>[Jazz]:1", "4:Delete:1", "5:" + show + ":1" }, currentEntries),
                browserItems) },
        { "current unchanged preset", false, "Rock", false, userRoot, "Rock", "Lead", false, true,
          with ({ "3:Rename:1", "Move Preset To...>[Jazz]:1", "4:Delete:1", "5:" + show + ":1", "---", "6:Save:0",
                  "Save To Folder...>[Jazz,Rock]:1", "---", "7:Revert:0", "8:Copy Settings:1", "9:Paste Settings",
                  "10:Undo:0", "11:Redo:0" },
                browserItems) },
        { "info button, program not held", false, nullptr, true, userRoot, "Rock", "Unsaved", true, true,
          with (with ({ "3:Rename:0", "Move Preset To...>[Jazz]:0", "4:Delete:0", "5:" + show + ":0" }, browserItems),
                { "---", "13:Factory Defaults:1" }) },
        { "info button, program held", false, "Rock", false, userRoot, "Rock", "Lead", true, true,
          with (with ({ "101:Current Preset Info:0", "102:Folder: Rock:0", "103:Preset: Lead:0", "---", "3:Rename:1",
                        "Move Preset To...>[Jazz]:1", "4:Delete:1", "5:" + show + ":1", "---", "6:Save:0",
                        "Save To Folder...>[Jazz,Rock]:1", "---", "7:Revert:0", "8:Copy Settings:1", "9:Paste Settings",
                        "10:Undo:0", "11:Redo:0" },
                      browserItems),
                { "---", "13:Factory Defaults:1" }) },
        { "capture from a browser cell",
          true,
          nullptr,
          false,
          chainRoot,
          "Chains",
          "Warm",
          false,
          false,
          { "3:Rename:1", "Move Preset To...>[Other]:1", "4:Delete:1", "5:" + show + ":1", "---",
            "16:Edit Preset Info:1", "14:Upload to Discover:1", "15:Upload to Discover - Advanced:1" } },
        { "gone capture from a browser cell",
          true,
          nullptr,
          false,
          chainRoot,
          "Chains",
          "Gone",
          false,
          false,
          { "3:Rename:0", "Move Preset To...>[Other]:0", "4:Delete:0", "5:" + show + ":0" } },
    };

    for (const auto& row : rows)
    {
        // A new panel for each row, so neither selection nor marks pass from one case to the next.
        auto& page = makePanel (row.captures);
        if (row.currentFolder != nullptr)
            processor->loadProgram (*stores.userPresets().findProgram (row.currentFolder, "Lead"));
        else
            makeCurrent ("Rock", "Unsaved");
        if (row.modified)
            processor->setParameterValue (3, 0.875f);
        // Cleared after the parameter was changed, because that change may itself be undoable; the
        // rows expect Undo and Redo greyed out.
        processor->getUndoHandler().clear();
        pump();
        page.treeView.closeAllFolders(); // the tree opens the current program's folder

        EXPECT_EQ (lines (page.createPopupMenuForItem (row.root, row.folder, row.preset, row.info, row.browserItems)),
                   row.expected)
            << row.what;
    }

    // "Paste Settings" follows the process's clipboard; an open folder enables "Close All Folders".
    auto& page = makePanel (false);
    processor->loadProgram (*stores.userPresets().findProgram ("Rock", "Lead"));
    const auto pasteEnabled = [&page, &userRoot]
    {
        for (juce::PopupMenu::MenuItemIterator it (page.createPopupMenuForItem (userRoot, "Rock", "Lead", false, true));
             it.next();)
            if (it.getItem().itemID == UserPresetsComponent::pasteSettingsItem)
                return it.getItem().isEnabled;
        return false;
    };
    // Nothing has been copied in this test yet, but the clipboard may hold something from a test
    // run earlier in the same process. The entry is therefore compared with the clipboard's state
    // and not with a set value.
    EXPECT_EQ (pasteEnabled(), UserPresetOperations::hasClipboardProgram());
    page.popupMenuItemChosen (UserPresetsComponent::copySettingsItem, userRoot, "Rock", "Lead");
    EXPECT_TRUE (pasteEnabled());
    // One open folder is enough to enable the entry, which is the last line of this menu. Choosing
    // it must then close Jazz again.
    page.treeView.findItem ("Jazz", {})->setOpen (true);
    EXPECT_EQ (lines (page.createPopupMenuForItem (userRoot, "", "", false, true)).back(), "12:Close All Folders:1");
    page.popupMenuItemChosen (UserPresetsComponent::closeAllFoldersItem, userRoot, "", "");
    EXPECT_FALSE (page.treeView.findItem ("Jazz", {})->isOpen());

    // A "Move Preset To..." entry runs its own move; its id alone does nothing.
    const auto menu = page.createPopupMenuForItem (userRoot, "Rock", "Lead", false, true);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Move Preset To...")
        {
            juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu);
            // The first submenu entry is Jazz, the only folder other than Rock, where the preset
            // lies.
            ASSERT_TRUE (sub.next());
            // The id alone goes through the page's handler and must leave the file where it is;
            // the move hangs on the entry's own action, called two lines further down.
            page.popupMenuItemChosen (sub.getItem().itemID, userRoot, "Rock", "Lead");
            EXPECT_TRUE (stores.userPresets().getProgramFile ("Rock", "Lead").existsAsFile());
            sub.getItem().action();
        }
    pump();
    // The file has to leave Rock as well as turn up in Jazz, which tells a move from a copy.
    EXPECT_FALSE (stores.userPresets().getProgramFile ("Rock", "Lead").existsAsFile());
    EXPECT_TRUE (stores.userPresets().getProgramFile ("Jazz", "Lead").existsAsFile());
}

TEST_F (UserPresetsPanelTest, RevertCopyPasteAcrossInstancesShowAndFactoryDefaultsDoWhatTheySay)
{
    stores.saveUserPreset ("Rock", "Lead");
    stores.saveCapture (CompressorPresetType, "Squash", "Glue");
    const auto userRoot = findPresetTypeFolder (UserPresetType).value();
    const auto compressorRoot = findPresetTypeFolder (CompressorPresetType).value();
    auto& page = makePanel (false);
    // A copy taken before anything is changed, so it stays the reference for the value Revert has
    // to bring back.
    const auto stored = *stores.userPresets().findProgram ("Rock", "Lead");
    const auto value = [] (KestruneProfilerAudioProcessor& p)
    { return p.getCurrentProgramObject().getParameter (3)->value; };

    // Revert: the stored copy comes back.
    processor->loadProgram (stored);
    processor->setParameterValue (3, 0.875f);
    page.popupMenuItemChosen (UserPresetsComponent::revertItem, userRoot, "Rock", "Lead");
    EXPECT_FLOAT_EQ (value (*processor), stored.getParameter (3)->value);
    EXPECT_FALSE (processor->getCurrentProgramObject().isModified());

    // Revert with no stored copy: the program's own defaults, unmodified, name kept.
    makeCurrent ("Rock", "Unsaved");
    // Read before the change, as this program has no stored copy to compare with. The same value
    // is used again for Factory Defaults.
    const auto defaultValue = value (*processor);
    // Chooses a value at least 0.4 from the default, whatever that is: a default of 0.3 gives 0.9
    // and one of 0.7 gives 0.1. Otherwise the revert might have nothing to undo.
    processor->setParameterValue (3, defaultValue < 0.5f ? 0.9f : 0.1f);
    page.popupMenuItemChosen (UserPresetsComponent::revertItem, userRoot, "Rock", "Unsaved");
    EXPECT_FLOAT_EQ (value (*processor), defaultValue);
    // The name is kept, so reverting an unsaved program resets its values without turning it into
    // another preset.
    EXPECT_EQ (processor->getCurrentProgramObject().getName(), "Unsaved");
    EXPECT_FALSE (processor->getCurrentProgramObject().isModified());

    // Copy here, paste into a second instance's page: one clipboard for the process.
    processor->setParameterValue (3, 0.3125f);
    page.popupMenuItemChosen (UserPresetsComponent::copySettingsItem, userRoot, "Rock", "Unsaved");
    {
        // A second processor with its own editor in the same process stands for a second plug-in
        // instance.
        auto other = makePreparedProcessor();
        auto otherEditor = openEditor (*other);
        auto& otherPage = otherEditor->presetTabs.mMyPresetsView;
        // If the new instance already had the copied value, the paste could not be told from doing
        // nothing.
        ASSERT_NE (value (*other), 0.3125f);
        const auto name = other->getCurrentProgramObject().getName();
        otherPage.popupMenuItemChosen (UserPresetsComponent::pasteSettingsItem, otherPage.currentRootName, "", "");
        EXPECT_FLOAT_EQ (value (*other), 0.3125f);
        EXPECT_EQ (other->getCurrentProgramObject().getName(), name) << "values only";
        // The second editor is closed while its processor still exists.
        otherEditor.reset();
    }

    // Show: a preset's file, a folder of a one-store page, the root of a several-store page.
    std::vector<juce::File> shown;
    // The hook records the file in place of showing it, so the test opens no file manager and can
    // check the path.
    page.revealFile = [&shown] (const juce::File& file) { shown.push_back (file); };
    page.popupMenuItemChosen (UserPresetsComponent::showItem, userRoot, "Rock", "Lead");
    page.popupMenuItemChosen (UserPresetsComponent::showItem, userRoot, "Rock", "");
    // From here on page refers to a deleted panel, and only captures may be used. Its hook fills
    // the same list, so the order of the four calls is the order of the entries checked below.
    auto& captures = makePanel (true);
    captures.revealFile = [&shown] (const juce::File& file) { shown.push_back (file); };
    captures.popupMenuItemChosen (UserPresetsComponent::showItem, compressorRoot, "Squash", "");
    captures.popupMenuItemChosen (UserPresetsComponent::showItem, compressorRoot, "Squash", "Glue");
    // Asserted before the entries are read, as indexing past the end of a vector is undefined.
    ASSERT_EQ (shown.size(), 4u);
    EXPECT_EQ (shown[0], stores.userPresets().getProgramFile ("Rock", "Lead"));
    EXPECT_EQ (shown[1], stores.userPresets().getRootFolder().getChildFile ("Rock"));
    // On the page with several stores a folder shows the root of the store named by the menu's
    // root, here the compressors', and not the folder itself. A preset on that page still shows
    // its own file, as shown[3] does.
    EXPECT_EQ (shown[2], stores.store (CompressorPresetType).getRootFolder());
    EXPECT_EQ (shown[3], stores.store (CompressorPresetType).getProgramFile ("Squash", "Glue"));

    // Factory Defaults: the default program, the tabs hidden.
    editor->presetTabs.setVisible (true);
    captures.popupMenuItemChosen (UserPresetsComponent::factoryDefaultsItem, compressorRoot, "", "");
    EXPECT_FALSE (editor->presetTabs.isVisible());
    EXPECT_FALSE (processor->getCurrentProgramObject().isModified());
    // The default program carries the same value as the one read from the unsaved program earlier.
    EXPECT_FLOAT_EQ (value (*processor), defaultValue);

    // Open Full Browser from the captures page.
    editor->presetTabs.setVisible (true);
    // Chosen on a compressor folder, yet it opens the trace browser, the same one a double-clicked
    // signal chain leads to.
    captures.popupMenuItemChosen (UserPresetsComponent::openFullBrowserItem, compressorRoot, "Squash", "");
    EXPECT_TRUE (editor->traceBrowser.isVisible());
    EXPECT_FALSE (editor->presetTabs.isVisible());
}

TEST_F (UserPresetsPanelTest, EditPresetInfoShowsEachKindsFieldsAndRoundTripsTheCategory)
{
    if (! hasDisplay())
        GTEST_SKIP() << "alert windows lay out against a display";

    // Warm gets a text for every field, the category "Mastering" first and the preamp "Tube" next.
    // Odd gets just a category, "Polka", which the dialog does not offer.
    stores.saveCapture (SignalChainPresetType, "Chains", "Warm",
                        { "Mastering", "Tube", "Glue", "Air", "Plate", "First notes" });
    stores.saveCapture (SignalChainPresetType, "Chains", "Odd", { "Polka" });
    stores.saveCapture (CompressorPresetType, "Squash", "Glue");
    stores.saveCapture (ModelPresetType, "Amps", "Plexi");
    auto& page = makePanel (true);
    log.messages.clear();

    // fields lists the text fields a kind must have; any other name from the full list below must
    // be missing from its dialog. Only the signal chain has the category box.
    struct Row
    {
        PresetType kind;
        const char* folder;
        const char* preset;
        std::vector<const char*> fields; // text fields, in order
        bool category;
    };
    const Row rows[] = {
        { SignalChainPresetType,
          "Chains",
          "Warm",
          { "PresetName", "TracePreamp", "TraceCompressor", "TraceMasterEq", "TraceEffect", "TraceNotes" },
          true },
        { CompressorPresetType, "Squash", "Glue", { "PresetName", "TraceCompressor", "TraceNotes" }, false },
        { ModelPresetType, "Amps", "Plexi", { "PresetName", "TracePreamp", "TraceNotes" }, false },
    };
    // Running through every known field, and not just the row's own, catches a field that shows up
    // for the wrong kind.
    const char* const all[] = { "PresetName",    "TracePreamp", "TraceCompressor",
                                "TraceMasterEq", "TraceEffect", "TraceNotes" };
    for (const auto& row : rows)
    {
        page.popupMenuItemChosen (UserPresetsComponent::editPresetInfoItem, findPresetTypeFolder (row.kind).value(),
                                  row.folder, row.preset);
        pump();
        auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (dialog, nullptr) << row.preset;
        EXPECT_EQ (dialog->getName(), "Edit Preset Info");
        for (const auto* field : all)
            EXPECT_EQ (dialog->getTextEditor (field) != nullptr,
                       std::find_if (row.fields.begin(), row.fields.end(),
                                     [field] (const char* f) { return std::string (f) == field; })
                           != row.fields.end())
                << row.preset << " " << field;
        EXPECT_EQ (dialog->getComboBoxComponent ("TraceCategory") != nullptr, row.category) << row.preset;
        EXPECT_EQ (dialog->getTextEditorContents ("PresetName"), row.preset);
        // The name is only shown here and cannot be typed over; the other fields are the ones to
        // edit.
        EXPECT_TRUE (dialog->getTextEditor ("PresetName")->isReadOnly());
        // Cancelled, so the three presets keep their metadata for the checks that follow.
        dialog->exitModalState (0);
        pump();
    }

    // "Mastering" shows as "Mix Bus/Master" and goes back as "Mastering"; a changed note is written.
    const auto chainRoot = findPresetTypeFolder (SignalChainPresetType).value();
    // Reads the folder with a new manager, so the answer comes from the files and not from the
    // page's store. The preset must exist in Chains, since the result of the search is used
    // without a check. "?" stands for a key that is missing or not a string, which keeps it apart
    // from a stored empty text.
    const auto reread = [this] (const char* preset, const char* key)
    {
        ProgramBankManager fresh ("SignalChainPreset", stores.store (SignalChainPresetType).getRootFolder());
        fresh.readFolders();
        const auto program = fresh.findProgram ("Chains", preset);
        const auto& metadata = program->getMetadataMap();
        const auto entry = metadata.find (key);
        return entry != metadata.end() && entry->second.value.is_string() ? entry->second.value.get<std::string>()
                                                                          : std::string ("?");
    };
    page.editPresetInfo (chainRoot, "Chains", "Warm");
    pump();
    auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getComboBoxComponent ("TraceCategory")->getText(), "Mix Bus/Master");
    EXPECT_EQ (dialog->getTextEditorContents ("TracePreamp"), "Tube");
    dialog->getTextEditor ("TraceNotes")->setText ("Second notes");
    // Leaving with 1 confirms the dialog, as its OK button would, and the values are written in
    // the pump that follows.
    dialog->exitModalState (1);
    pump();
    // The box shows one text and the file holds another, so the shown text has to be turned back
    // on saving. Writing it as shown would change the category of a preset whose category nobody
    // touched.
    EXPECT_EQ (reread ("Warm", "TraceCategory"), "Mastering");
    EXPECT_EQ (reread ("Warm", "TraceNotes"), "Second notes");
    EXPECT_TRUE (log.messages.contains ("Program Metadata Change"));

    // An unknown category shows no choice and saves an empty one.
    page.editPresetInfo (chainRoot, "Chains", "Odd");
    pump();
    dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    // Index -1 means that nothing is selected: "Polka" is not turned into some other choice.
    EXPECT_EQ (dialog->getComboBoxComponent ("TraceCategory")->getSelectedItemIndex(), -1);
    dialog->exitModalState (1);
    pump();
    // Empty and not "?", so the key is still in the file but "Polka" has been replaced.
    EXPECT_EQ (reread ("Odd", "TraceCategory"), "");

    // Gone since the dialog opened: nothing written, nothing sent.
    log.messages.clear();
    page.editPresetInfo (chainRoot, "Chains", "Odd");
    pump();
    dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    // The file goes while the dialog is open, and reading the folders makes the store forget the
    // preset too. Confirming must then find that it is gone.
    stores.store (SignalChainPresetType).getProgramFile ("Chains", "Odd").deleteFile();
    stores.store (SignalChainPresetType).readFolders();
    dialog->exitModalState (1);
    pump();
    // Writing the edited metadata out would have made the file again, so its absence shows that
    // the edit was dropped.
    EXPECT_FALSE (stores.store (SignalChainPresetType).getProgramFile ("Chains", "Odd").exists());
    EXPECT_FALSE (log.messages.contains ("Program Metadata Change"));
}
} // namespace
