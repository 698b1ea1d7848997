// The folder tree over one and several stores: one row per folder name, orders with one and several stores, a folder
// holding only "Default", rebuilds that keep openness, selection and scroll (one message-loop turn later) or select
// and reveal a folder or a preset, names that match nothing, Return with and without modifiers, the current-folder
// mark, the background click and closing every folder.

#include "UserPresetsTreeTestSupport.h"

namespace
{
using namespace kestrune::test;

// Runs on TreeSuite: the processor is shared by the suite, while the scratch stores are new for
// each test. A test saves presets first, builds a TreeHost over a page's stores, calls rebuildTree
// and then reads the rows back by name. The stores are fixture members and the host is a local, so
// the tree goes before the stores it points to.
class UserPresetsTree : public TreeSuite
{
protected:
    // JUCE builds an item's identifier from the unique names of its parents and itself, each after
    // a slash, so "Rock" gives "/ProgramBankAggregator/ProgramBank Rock". JUCE replaces a slash
    // inside a name, so these helpers suit names without one.
    static juce::String folderId (const char* name)
    {
        return juce::String ("/ProgramBankAggregator/ProgramBank ") + name;
    }
    // The table item is the folder's child, so its identifier extends the folder's; the folder
    // name appears twice in it.
    static juce::String tableId (const char* name)
    {
        return folderId (name) + "/ProgramTable " + name;
    }
    // Collects display names in tree order, so comparisons with it check the order too. It reads
    // the root item directly and therefore needs a rebuildTree before it.
    static juce::StringArray openFolders (TreeHost& host)
    {
        juce::StringArray open;
        for (int i = 0; i < host.tree.getRootItem()->getNumSubItems(); ++i)
            if (host.folder (i)->isOpen())
                open.add (host.folder (i)->getDisplayName());
        return open;
    }
};

TEST_F (UserPresetsTree, FoldersAreInByteOrderWithOneStoreAndIgnoreCaseWithSeveral)
{
    // Saved in neither of the expected orders, with "Alpha" and "alpha" as two folders that differ
    // by case alone.
    for (const auto* name : { "beta", "Alpha", "alpha", "Zeta" })
        stores.saveUserPreset (name, "p");
    TreeHost presets (processor.get(), stores.presetsPage());
    presets.tree.rebuildTree ({}, {});
    // Capitals have lower byte values than small letters ("Z" is 0x5A, "a" is 0x61), so "Zeta"
    // comes before "alpha".
    EXPECT_EQ (presets.folderNames(), juce::StringArray ({ "Alpha", "Zeta", "alpha", "beta" }));

    // The four folders are spread over three stores and no store holds them all, so the order has
    // to come from sorting the merged list, not from one store's own order.
    stores.saveCapture (SignalChainPresetType, "beta", "p");
    stores.saveCapture (SignalChainPresetType, "Alpha", "p");
    stores.saveCapture (CompressorPresetType, "alpha", "p");
    stores.saveCapture (ModelPresetType, "Zeta", "p");
    TreeHost captures (processor.get(), stores.capturesPage());
    captures.tree.rebuildTree ({}, {});
    const auto names = captures.folderNames();
    ASSERT_EQ (names.size(), 4);
    // Ignoring case makes these two names equal, so either may come first; their place before
    // "beta" is what is fixed.
    EXPECT_TRUE ((names[0] == "Alpha" && names[1] == "alpha") || (names[0] == "alpha" && names[1] == "Alpha"))
        << names.joinIntoString (",");
    EXPECT_EQ (names[2], "beta");
    EXPECT_EQ (names[3], "Zeta");
    EXPECT_EQ (captures.tree.getRootName(), findPresetTypeFolder (SignalChainPresetType).value());
    EXPECT_EQ (captures.tree.getRootItem()->getNumSubItems(), 4);
    EXPECT_FALSE (captures.tree.isRootItemVisible());
}

TEST_F (UserPresetsTree, StoresSharingAFolderShowItOnceWithTheRowsOfBoth)
{
    stores.saveCapture (SignalChainPresetType, "Rock", "Chain");
    stores.saveCapture (CompressorPresetType, "Rock", "Comp");
    stores.saveCapture (CompressorPresetType, "Solo", "Only");
    TreeHost host (processor.get(), stores.capturesPage());
    host.tree.rebuildTree ({}, {});

    EXPECT_EQ (host.folderNames(), juce::StringArray ({ "Rock", "Solo" }));
    EXPECT_EQ (host.folder ("Rock")->getSourceRoot(), findPresetTypeFolder (SignalChainPresetType).value())
        << "the first store that has it made it";
    EXPECT_EQ (host.folder ("Solo")->getSourceRoot(), findPresetTypeFolder (CompressorPresetType).value());
    ASSERT_EQ (host.folder ("Rock")->getNumSubItems(), 1) << "one child: the table";
    EXPECT_EQ (host.tableItem ("Rock")->getUniqueName(), "ProgramTable Rock");
    EXPECT_TRUE (host.tableItem ("Rock")->showsCaptureColumns());

    host.open ({ "Rock" });
    ASSERT_NE (host.table ("Rock"), nullptr);
    // One row from each store: "Chain" from the signal chains and "Comp" from the compressors.
    EXPECT_EQ (host.table ("Rock")->getNumRows(), 2);

    // The columns follow the store that made the folder: a user-presets store listed first.
    stores.saveUserPreset ("Rock", "Mine");
    // The order of the sources decides here: both stores now have a "Rock", and the user presets
    // come first, so the shared folder gets their columns.
    TreeHost mixed (processor.get(), { &stores.userPresets(), &stores.store (SignalChainPresetType) });
    mixed.tree.rebuildTree ({}, {});
    EXPECT_FALSE (mixed.tableItem ("Rock")->showsCaptureColumns());
}

// Two notions of empty are kept apart. A folder whose one preset is "Default" counts as holding
// something, yet its table leaves that preset out and has no rows. A folder with no presets at all
// is empty in both senses.
TEST_F (UserPresetsTree, AFolderHoldingOnlyDefaultIsNotDimmedButOpensToNothing)
{
    stores.saveUserPreset ("Only default", "Default");
    ASSERT_EQ (stores.userPresets().createFolder ("Empty"), "");
    stores.saveUserPreset ("Full", "Lead");
    TreeHost host (processor.get(), stores.presetsPage());
    host.tree.rebuildTree ({}, {});
    host.open ({ "Only default", "Empty", "Full" });

    EXPECT_FALSE (host.folder ("Only default")->isEmpty());
    EXPECT_TRUE (host.folder ("Empty")->isEmpty());
    EXPECT_FALSE (host.folder ("Full")->isEmpty());
    ASSERT_NE (host.table ("Only default"), nullptr) << "built, whatever its height";
    EXPECT_EQ (host.table ("Only default")->getNumRows(), 0);
    // With no rows the table item takes no height, so opening such a folder does not move the
    // folders below it.
    EXPECT_EQ (host.tableItem ("Only default")->getItemHeight(), 0);
    EXPECT_EQ (host.tableItem ("Empty")->getItemHeight(), 0);
    EXPECT_GT (host.tableItem ("Full")->getItemHeight(), 0);
}

/** A tree of 33 folders in a view 200 high: "Alpha", "F00" to "F29", "Rock" (Lead, Rhythm) and "Zed". */
struct ScrolledTree
{
    // The host is built before the presets are saved, which works because the rows are made by the
    // rebuildTree that follows. At 20 pixels a row the 33 closed folders are 660 high, so a view
    // of 200 leaves ample room to scroll to 100.
    ScrolledTree (const ScratchStores& stores, KestruneProfilerAudioProcessor* processor)
        : host (processor, stores.presetsPage(), 700, 200)
    {
        stores.saveUserPreset ("Alpha", "a");
        // Two digits keep byte order equal to number order: "F02" sorts before "F10".
        for (int i = 0; i < 30; ++i)
            stores.saveUserPreset (juce::String::formatted ("F%02d", i).toStdString(), "f");
        stores.saveUserPreset ("Rock", "Lead");
        stores.saveUserPreset ("Rock", "Rhythm");
        stores.saveUserPreset ("Zed", "z");
        host.tree.rebuildTree ({}, {});
        host.settle();
    }

    int scroll()
    {
        return host.tree.getViewport()->getViewPositionY();
    }

    // Holds plain pointers to the stores passed to the constructor, so those must outlive this
    // struct.
    TreeHost host;
};

// One rebuildTree call and the state expected after it. The folder and preset become std::string
// arguments, so they may be empty but not null; only the revealed item may be null.
struct RebuildCase
{
    const char* what;
    const char* folder;
    const char* preset;
    juce::String selection; // the selected item's identifier after the rebuild
    // The folders expected open, in tree order. "Alpha" is in each case because the user opened it
    // before the rebuild.
    juce::StringArray open;
    bool scrollKept;      // the scroll position saved before the rebuild comes back once the loop has run
    const char* revealed; // "Rock" (the folder) or "Rock/table" scrolled into view; null for none
};

TEST_F (UserPresetsTree, RebuildsKeepOrSetOpennessSelectionAndScroll)
{
    const RebuildCase cases[] = {
        { "both empty: openness, selection and scroll as before",
          "",
          "",
          folderId ("Zed"),
          { "Alpha" },
          true,
          nullptr },
        { "a folder only: selected, opened and revealed",
          "Rock",
          "",
          folderId ("Rock"),
          { "Alpha", "Rock" },
          false,
          "Rock" },
        { "folder and preset: the folder's table, revealed",
          "Rock",
          "Lead",
          tableId ("Rock"),
          { "Alpha", "Rock" },
          false,
          "Rock/table" },
        { "a preset the folder lacks still names its table",
          "Rock",
          "Nope",
          tableId ("Rock"),
          { "Alpha", "Rock" },
          false,
          "Rock/table" },
        { "a folder no store has: the first folder, nothing revealed",
          "Nope",
          "",
          folderId ("Alpha"),
          { "Alpha" },
          true,
          nullptr },
        { "a preset without its folder: the first folder", "", "Lead", folderId ("Alpha"), { "Alpha" }, true, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Stores of its own for each case, so no case sees another's folders. Declared before the
        // tree, they are destroyed after it.
        ScratchStores own;
        ScrolledTree scrolled (own, processor.get());
        auto& host = scrolled.host;

        // What the user did before the rebuild: opened Alpha, selected Zed, scrolled down.
        host.folder ("Alpha")->setOpen (true);
        host.folder ("Zed")->setSelected (true, true);
        // Opening "Alpha" changes the content height, and the layout follows in the message loop,
        // so it must settle before the scroll position is set.
        host.settle();
        host.tree.getViewport()->setViewPosition (0, 100);
        ASSERT_EQ (scrolled.scroll(), 100);
        // Drops the reports of the selection made by hand, so that the last check of the loop sees
        // those of the rebuild alone.
        host.calls.clear();

        host.tree.rebuildTree (c.folder, c.preset);
        // Selection and openness are checked before the message loop runs, because they must be
        // right as soon as rebuildTree returns. The scroll position follows a turn later and is
        // read after settle.
        EXPECT_EQ (host.selection(), c.selection);
        EXPECT_EQ (openFolders (host), c.open);
        EXPECT_EQ (host.folderNames().size(), 33) << "every folder again";

        host.settle();
        if (c.scrollKept)
        {
            EXPECT_EQ (scrolled.scroll(), 100);
        }

        if (c.revealed != nullptr)
        {
            // Looked up after the rebuild instead of kept from before it. The casts give both
            // branches one common type.
            auto* item = juce::String (c.revealed).endsWith ("/table") ? (juce::TreeViewItem*) host.tableItem ("Rock")
                                                                       : (juce::TreeViewItem*) host.folder ("Rock");
            // Passing false gives the position within the scrolled content, so it can be compared
            // with the scroll position. "Rock" is the 32nd row, at 620 or lower, and out of sight
            // while the view shows 100 to 300.
            const auto y = item->getItemPosition (false).getY();
            EXPECT_NE (scrolled.scroll(), 100) << "scrolled to it";
            // The item's top edge must lie within the view; its bottom edge is not checked.
            EXPECT_GE (y, scrolled.scroll());
            EXPECT_LT (y, scrolled.scroll() + host.tree.getViewport()->getViewHeight());
            EXPECT_NE (host.table ("Rock"), nullptr) << "the open folder's table is built once in view";
        }

        EXPECT_FALSE (host.calls.empty()) << "the selection reached the listener";
    }
}

TEST_F (UserPresetsTree, FindsFoldersAndTablesByName)
{
    stores.saveUserPreset ("Rock", "Lead");
    TreeHost host (processor.get(), stores.presetsPage());
    EXPECT_EQ (host.tree.findItem ("Rock", {}), nullptr) << "no root before the first rebuild";
    host.tree.rebuildTree ({}, {});

    // A preset name without a folder finds nothing, although "Lead" exists in "Rock".
    EXPECT_EQ (host.tree.findItem ({}, "Lead"), nullptr);
    EXPECT_EQ (host.tree.findItem ("Nope", {}), nullptr);
    auto* folder = host.tree.findItem ("Rock", {});
    ASSERT_NE (folder, nullptr);
    EXPECT_EQ (folder->getItemIdentifierString(), folderId ("Rock"));
    // Must be checked before the table lookup below, which opens the folder.
    EXPECT_FALSE (folder->isOpen());

    // A preset name that is not empty asks for the folder's table and is not matched against the
    // presets, so "anything" works as well as "Lead".
    auto* table = host.tree.findItem ("Rock", "anything");
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->getItemIdentifierString(), tableId ("Rock"));
    EXPECT_TRUE (folder->isOpen()) << "finding the table leaves its folder open";
}

TEST_F (UserPresetsTree, ARebuildWithoutSourcesShowsOnlyTheRoot)
{
    RecordingListener listener;
    UserPresetsTreeView tree (&listener, nullptr);
    tree.rebuildTree ("Rock", "Lead");
    ASSERT_NE (tree.getRootItem(), nullptr);
    EXPECT_EQ (tree.getRootItem()->getNumSubItems(), 0);
    EXPECT_EQ (tree.getRootItem()->getUniqueName(), "ProgramBankAggregator");
    // With no folder to fall back on, nothing is selected and so nothing is reported to the
    // listener.
    EXPECT_EQ (tree.getSelectedItem (0), nullptr);
    EXPECT_TRUE (listener.calls.empty());
    pump();
}

// The row starts closed in each case, so "toggles" is also whether it is open afterwards;
// "handled" is what keyPressed returns.
struct ReturnCase
{
    const char* what;
    juce::ModifierKeys modifiers;
    bool selectFolder;
    bool toggles;
    bool handled;
};

TEST_F (UserPresetsTree, ReturnTogglesTheSelectedFolderOnlyWithoutModifiers)
{
    const ReturnCase cases[] = {
        { "Return on a folder", {}, true, true, true },
        { "Return with nothing selected", {}, false, false, true },
        { "Shift-Return goes to JUCE's tree", juce::ModifierKeys::shiftModifier, true, false, false },
        { "Control-Return goes to JUCE's tree", juce::ModifierKeys::ctrlModifier, true, false, false },
        { "Alt-Return goes to JUCE's tree", juce::ModifierKeys::altModifier, true, false, false },
    };

    stores.saveUserPreset ("Rock", "Lead");
    TreeHost host (processor.get(), stores.presetsPage());
    host.tree.rebuildTree ({}, {});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto* rock = host.folder ("Rock");
        // Openness and selection carry over from the previous case on the same tree, so both are
        // reset first.
        rock->setOpen (false);
        host.tree.clearSelectedItems();
        if (c.selectFolder)
            rock->setSelected (true, true);

        EXPECT_EQ (host.tree.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, c.modifiers, 0)), c.handled);
        EXPECT_EQ (rock->isOpen(), c.toggles);
    }

    // A selected table is no folder: Return is taken and changes nothing.
    host.tree.findItem ("Rock", "Lead")->setSelected (true, true);
    EXPECT_TRUE (host.tree.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // The last case left "Rock" closed and findItem opened it to reach the table; Return must not
    // close it again.
    EXPECT_TRUE (host.folder ("Rock")->isOpen());
    EXPECT_TRUE (host.tree.keyPressed (juce::KeyPress (juce::KeyPress::downKey))) << "other keys: JUCE's";
}

TEST_F (UserPresetsTree, TheCurrentFolderMarkIsSetMovedAndCleared)
{
    stores.saveCapture (SignalChainPresetType, "Rock", "Lead");
    stores.saveCapture (CompressorPresetType, "Rock", "Comp");
    stores.saveCapture (CompressorPresetType, "Jazz", "Comp");
    TreeHost host (processor.get(), stores.capturesPage());

    host.tree.rebuildTree ("Rock", "Lead");
    EXPECT_TRUE (host.folder ("Rock")->isCurrent());
    EXPECT_FALSE (host.folder ("Jazz")->isCurrent());
    EXPECT_EQ (host.tree.getCurrentFolderItem(), host.folder ("Rock"));

    host.tree.rebuildTree ("Jazz", {});
    EXPECT_TRUE (host.folder ("Jazz")->isCurrent()) << "a folder of the second store";
    EXPECT_FALSE (host.folder ("Rock")->isCurrent());

    struct MarkCase
    {
        const char* folder;
        const char* marked; // "" for none
    };
    // The cases run in sequence on one tree. "Unknown" comes right after "Jazz", so it shows that
    // a name without a match clears the mark instead of leaving the old one.
    for (const auto& c :
         { MarkCase { "Rock", "Rock" }, MarkCase { "", "" }, MarkCase { "Jazz", "Jazz" }, MarkCase { "Unknown", "" } })
    {
        SCOPED_TRACE (c.folder);
        host.tree.setCurrentFolder (c.folder);
        auto* marked = host.tree.getCurrentFolderItem();
        EXPECT_EQ (marked != nullptr ? marked->getDisplayName() : juce::String(), c.marked);
        // Counting the marked rows catches an old mark left behind when the mark moves.
        int current = 0;
        for (int i = 0; i < host.tree.getRootItem()->getNumSubItems(); ++i)
            current += host.folder (i)->isCurrent() ? 1 : 0;
        EXPECT_EQ (current, juce::String (c.marked).isEmpty() ? 0 : 1);
    }

    host.tree.rebuildTree ({}, {});
    EXPECT_EQ (host.tree.getCurrentFolderItem(), nullptr) << "a rebuild without a folder marks none";
}

TEST_F (UserPresetsTree, APopupClickOnTheEmptyAreaAsksForTheBackgroundMenu)
{
    stores.saveUserPreset ("Rock", "Lead");
    TreeHost host (processor.get(), stores.presetsPage());
    host.tree.rebuildTree ({}, {});

    // Of the three clicks the right button and control with the left button ask for the menu; the
    // plain left click between them sends nothing, hence two messages.
    host.tree.mouseDown (mouseEventOn (host.tree, { 100, 300 }, juce::ModifierKeys::rightButtonModifier));
    host.tree.mouseDown (mouseEventOn (host.tree, { 100, 300 }, juce::ModifierKeys::leftButtonModifier));
    host.tree.mouseDown (mouseEventOn (host.tree, { 100, 300 },
                                       juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    // Action messages are delivered through the message loop, so none has arrived before this.
    pump();
    EXPECT_EQ (host.treeMessages.messages,
               juce::StringArray ({ "Launch Background Pop-up", "Launch Background Pop-up" }));

    // Below the rows the click reaches the tree itself, not the viewport.
    host.setVisible (true);
    host.settle();
    // The calls above went straight to mouseDown; this shows that a real click at that point would
    // land on the tree. The host has to be visible for it, as JUCE finds no component inside a
    // hidden one.
    EXPECT_EQ (host.getComponentAt (100, 300), &host.tree);
    EXPECT_NE (host.getComponentAt (100, 5), &host.tree) << "a row takes its own clicks";
}

TEST_F (UserPresetsTree, CloseAllFoldersClosesEveryOpenFolder)
{
    for (const auto* name : { "A", "B", "C" })
        stores.saveUserPreset (name, "p");
    TreeHost host (processor.get(), stores.presetsPage());
    host.tree.rebuildTree ({}, {});
    host.open ({ "A", "C" });
    EXPECT_EQ (openFolders (host), juce::StringArray ({ "A", "C" }));

    host.tree.closeAllFolders();
    EXPECT_TRUE (openFolders (host).isEmpty());
    host.settle();
    // Two closed rows of 20 pixels lie above "C". Any height left over from the table of "A" would
    // push it further down.
    EXPECT_EQ (host.folder ("C")->getItemPosition (false).getY(), 40) << "laid out again";
}

TEST_F (UserPresetsTree, RowsAreAsHighAsTheTreeSaysAndAsWideAsTheTree)
{
    stores.saveUserPreset ("Rock", "Lead");
    stores.saveUserPreset ("Jazz", "Lead");
    TreeHost host (processor.get(), stores.presetsPage());
    host.tree.rebuildTree ({}, {});
    host.settle();
    EXPECT_EQ (host.folder ("Rock")->getItemHeight(), 20);
    EXPECT_EQ (host.folder ("Rock")->getItemWidth(), 700);

    host.tree.setItemHeight (51);
    host.settle();
    // "Jazz" sorts first, so "Rock" starts exactly one row of the new height down.
    EXPECT_EQ (host.folder ("Rock")->getItemPosition (false).getY(), 51);
    EXPECT_EQ (host.tree.getFirstSourceRootName(), findPresetTypeFolder (UserPresetType).value());
}
} // namespace
