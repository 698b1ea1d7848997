// The folder tables inside the tree: both column sets, one selection across every table of a panel, hearts that
// show while the mouse is over their row, the current preset drawn in the accent colour, the item's height, the
// metadata refresh of every table, and hearts that write the preset file again and announce it once.

#include "UserPresetsTreeTestSupport.h"

#include "graphics/FavouriteColumnComponent.h"

namespace
{
using namespace kestrune::test;

class FolderTables : public TreeSuite
{
protected:
    // Draws one cell at the size it has in the table, 200 wide and 22 high, as an unselected row,
    // so no selection colour gets into the pixel counts.
    static juce::Image paintCell (UserPresetsTreeViewTableComponent& table, int row, int column)
    {
        juce::Image image (juce::Image::ARGB, 200, 22, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        table.paintCell (g, row, column, 200, 22, false);
        return image;
    }

    // Column 1 holds the hearts. The result is null when JUCE has no component for that row, for
    // instance because the table is not laid out yet, so tests check it before using it.
    static PresetBrowserUtils::FavouriteColumnComponent* heart (UserPresetsTreeViewTableComponent& table, int row)
    {
        return dynamic_cast<PresetBrowserUtils::FavouriteColumnComponent*> (table.table.getCellComponent (1, row));
    }

    /** A mouse move over the row's middle (a row of -1: over the header). */
    static void hover (UserPresetsTreeViewTableComponent& table, int row)
    {
        const auto* viewport = table.table.getViewport();
        // The y is relative to the whole table box, header included. With the viewport starting at
        // 20, row 1 gives 20 + 22 + 11 = 53. Scrolling is not taken into account, so this holds
        // only while the list is at its top.
        const auto y = row < 0 ? 5 : viewport->getY() + row * 22 + 11;
        table.mouseMove (mouseEventOn (table.table, { 100, y }));
    }
};

struct ColumnSet
{
    bool captures;
    std::vector<int> ids;
    juce::StringArray titles;
};

TEST_F (FolderTables, ShowTheUserPresetOrTheCaptureColumns)
{
    // A column id means the same in both sets: 3 and 4 exist only for user presets, 5 and 6 only
    // for captures, and the rest are shared. That is why each list has a gap and not a run of its
    // own.
    const ColumnSet sets[] = {
        { false,
          { 1, 2, 3, 4, 7, 8, 9, 10, 11, 12 },
          { "", "Name", "Artist Pack", "Artist Preset", "Category", "Color", "Dynamics", "Master EQ", "Effects",
            "Notes" } },
        { true,
          { 1, 2, 5, 6, 7, 8, 9, 10, 11, 12 },
          { "", "Name", "User", "Type", "Category", "Color", "Dynamics", "Master EQ", "Effects", "Notes" } },
    };

    for (const auto& set : sets)
    {
        SCOPED_TRACE (set.captures ? "captures" : "user presets");
        // Both tables get the captures stores, so the difference in columns can only come from the
        // flag.
        UserPresetsTreeViewTableComponent table (processor.get(), set.captures, stores.capturesPage(), "Rock", nullptr);
        auto& header = table.table.getHeader();
        ASSERT_EQ (header.getNumColumns (true), (int) set.ids.size());

        for (int i = 0; i < header.getNumColumns (true); ++i)
        {
            const auto id = header.getColumnIdOfIndex (i, true);
            EXPECT_EQ (id, set.ids[(std::size_t) i]);
            EXPECT_EQ (header.getColumnName (id), set.titles[i]);
            // One column of 20 and nine of 200 make a table 1820 wide.
            EXPECT_EQ (header.getColumnWidth (id), id == 1 ? 20 : 200);
        }

        EXPECT_EQ (header.getSortColumnId(), 0) << "nothing sorts";
        EXPECT_FALSE (header.isPopupMenuActive());
        EXPECT_EQ (table.table.getRowHeight(), 22);
        EXPECT_EQ (table.table.getHeaderHeight(), 20);
        EXPECT_FALSE (table.table.getViewport()->getViewedComponent() == nullptr);
    }

    const juce::StringArray attributes { "Favourite", "Name",  "ArtistPack", "ArtistPreset", "User",    "Type",
                                         "Category",  "Color", "Dynamics",   "MasterEQ",     "Effects", "Notes" };
    // Column ids start at 1, so id 1 is the first attribute; an id past the last column gives an
    // empty name.
    for (int id = 1; id <= 12; ++id)
        EXPECT_EQ (UserPresetsTreeViewTableComponent::getAttributeNameForColumn (id), attributes[id - 1]) << id;
    EXPECT_EQ (UserPresetsTreeViewTableComponent::getAttributeNameForColumn (13), "");
}

TEST_F (FolderTables, ASelectionInOneTableDeselectsEveryOther)
{
    stores.saveUserPreset ("Rock", "A");
    stores.saveUserPreset ("Rock", "B");
    stores.saveUserPreset ("Jazz", "C");
    TreeHost host (processor.get(), stores.presetsPage());
    host.tree.rebuildTree ({}, {});
    // The tables are fetched only after their folders are open, because JUCE creates the component
    // of an item when the item comes into view.
    host.open ({ "Rock", "Jazz" });
    auto* rock = host.table ("Rock");
    auto* jazz = host.table ("Jazz");
    ASSERT_NE (rock, nullptr);
    ASSERT_NE (jazz, nullptr);

    // Row 1 of "Rock" is B, the second of its two presets. The selection reaches the other tables
    // as an action message, which JUCE delivers later, so nothing about them can be checked before
    // the pump.
    rock->table.selectRow (1);
    pump();
    EXPECT_EQ (rock->table.getSelectedRow(), 1);
    EXPECT_EQ (jazz->table.getNumSelectedRows(), 0);
    EXPECT_EQ (host.calls.back(), "select User Presets|Rock|B");
    EXPECT_EQ (host.messages.messages, juce::StringArray ("TreeViewItemSelectionChanged:Rock:B"))
        << "the tables' own selections tell nobody again";
    // The item of "Jazz" remembers a selection that lies in "Rock". Each item keeps the panel's
    // selection, folder included, and so can tell that it is not its own.
    EXPECT_EQ (host.tableItem ("Jazz")->getSelectedPreset(), "B");
    EXPECT_EQ (host.tableItem ("Jazz")->getSelectedFolder(), "Rock");

    host.calls.clear();
    jazz->table.selectRow (0);
    pump();
    EXPECT_EQ (jazz->table.getSelectedRow(), 0);
    EXPECT_EQ (rock->table.getNumSelectedRows(), 0);
    // Exactly one call: the selection that "Rock" loses as a result is not reported as an event of
    // its own.
    EXPECT_EQ (host.calls, (std::vector<std::string> { "select User Presets|Jazz|C" }));

    // A message for a preset the folder lacks, or of another shape, selects nothing; the latter changes nothing.
    host.sendActionMessage ("TreeViewItemSelectionChanged:Jazz:Nope");
    pump();
    EXPECT_EQ (jazz->table.getNumSelectedRows(), 0);
    // Selects C again, so that the malformed message meets a selection it could wrongly clear.
    // With "extra" the message has four parts between colons where a valid one has three.
    jazz->table.selectRow (0);
    pump();
    host.sendActionMessage ("TreeViewItemSelectionChanged:Jazz:C:extra");
    pump();
    EXPECT_EQ (jazz->table.getSelectedRow(), 0);

    // A table JUCE builds again comes back with the last broadcast selection, and says so.
    host.calls.clear();
    // Calls the factory method directly, as JUCE does when an item comes back into view. The last
    // valid selection was "Jazz" and C, so the new table must select row 0 by itself, with no
    // message sent to it.
    const auto rebuilt = host.tableItem ("Jazz")->createItemComponent();
    auto* again = dynamic_cast<UserPresetsTreeViewTableComponent*> (rebuilt.get());
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->table.getSelectedRow(), 0);
    EXPECT_EQ (host.calls, (std::vector<std::string> { "select User Presets|Jazz|C" }));
}

TEST_F (FolderTables, AHeartShowsOnTheRowUnderTheMouse)
{
    stores.saveUserPreset ("Rock", "Liked", "Default", "Default", true);
    stores.saveUserPreset ("Rock", "Plain");
    TreeHost host (processor.get(), stores.presetsPage());
    // Rebuilding with "Rock" named leaves that folder open, so its table can be fetched once the
    // tree has settled.
    host.tree.rebuildTree ("Rock", {});
    host.settle();
    auto* table = host.table ("Rock");
    ASSERT_NE (table, nullptr);
    ASSERT_NE (heart (*table, 0), nullptr);
    ASSERT_NE (heart (*table, 1), nullptr);

    // Looks the cell up on each call, since JUCE may replace cell components whenever it updates
    // the rows.
    const auto shown = [&] (int row) { return heart (*table, row)->button.isVisible(); };
    EXPECT_TRUE (shown (0)) << "a favourite's heart always shows";
    EXPECT_FALSE (shown (1));

    hover (*table, 1);
    EXPECT_EQ (table->getHoveredRow(), 1);
    EXPECT_TRUE (shown (1));
    hover (*table, -1);
    EXPECT_EQ (table->getHoveredRow(), -1) << "the header is no row";
    EXPECT_FALSE (shown (1));
    // Hovers the row again first, so that leaving the table has a shown heart to hide. The
    // favourite's heart must survive the same exit.
    hover (*table, 1);
    table->mouseExit (mouseEventOn (table->table));
    EXPECT_FALSE (shown (1));
    EXPECT_TRUE (shown (0));
    EXPECT_EQ (table->getHoveredRow(), -1);

    hover (*table, 1);
    // JUCE updates the row components when the selection changes, so the hovered row has to be
    // taken into account again at that point. The selected row is another one, which keeps the two
    // states apart.
    table->table.selectRow (0);
    EXPECT_TRUE (shown (1)) << "a selection keeps the hovered heart";
}

TEST_F (FolderTables, TheCurrentPresetIsDrawnInTheAccentColour)
{
    stores.saveCapture (SignalChainPresetType, "Rock", "Other", {}, "Ada", true);
    // Saved second but listed first, as "Loaded" sorts before "Other". The current preset is thus
    // row 0, which the assertion on the name confirms before the colours are compared.
    stores.saveCapture (SignalChainPresetType, "Rock", "Loaded", {}, "Ada", true);
    makeCurrent ("Rock", "Loaded");
    UserPresetsTreeViewTableComponent table (processor.get(), true, stores.capturesPage(), "Rock", nullptr);
    ASSERT_EQ (table.getPresetNameForRow (0), "Loaded");
    const juce::Colour accent (0xfffd9536);

    EXPECT_TRUE (table.isCurrentPresetRow (0));
    EXPECT_FALSE (table.isCurrentPresetRow (1));
    EXPECT_GT (pixelsNear (paintCell (table, 0, 2), { 0, 0, 200, 22 }, accent), 20) << "the name in the accent";
    EXPECT_EQ (pixelsNear (paintCell (table, 1, 2), { 0, 0, 200, 22 }, accent), 0);
    EXPECT_GT (pixelsNear (paintCell (table, 1, 2), { 0, 0, 200, 22 }, juce::Colours::white, 40), 20);

    // Both presets were saved as favourites, so both rows draw a heart and only its colour tells
    // them apart.
    for (const auto& [row, colour] : { std::pair { 0, accent }, std::pair { 1, juce::Colour (juce::Colours::white) } })
    {
        // The returned component belongs to the caller, hence the unique_ptr.
        std::unique_ptr<juce::Component> cell (table.refreshComponentForCell (row, 1, false, nullptr));
        ASSERT_NE (dynamic_cast<PresetBrowserUtils::FavouriteColumnComponent*> (cell.get()), nullptr);
        // A new component has no size, and its snapshot would have no pixels to count.
        cell->setSize (20, 22);
        const auto image = cell->createComponentSnapshot (cell->getLocalBounds());
        EXPECT_GT (pixelsNear (image, image.getBounds(), colour, 30), 10) << "the heart of row " << row;
        if (row == 1)
        {
            EXPECT_EQ (pixelsNear (image, image.getBounds(), accent, 30), 0);
        }
    }

    EXPECT_EQ (table.refreshComponentForCell (0, 2, false, nullptr), nullptr) << "only the heart column has a cell";
    // Under JUCE's contract the callee takes over the component passed in and must delete it
    // unless it returns it, so the raw new here is handed over, not kept.
    EXPECT_EQ (table.refreshComponentForCell (5, 1, false, new juce::Component()), nullptr) << "a row past the end";
    EXPECT_EQ (UserPresetsTreeViewTableComponent::getSelectedRowColour(), juce::Colour (0xff5a3513));
}

TEST_F (FolderTables, FiveRowsAndAHorizontalScrollBarMakeAnItem140High)
{
    for (int i = 0; i < 5; ++i)
        stores.saveUserPreset ("Rock", "Preset " + std::to_string (i));
    TreeHost host (processor.get(), stores.presetsPage());
    host.tree.rebuildTree ("Rock", {});
    // The item exists before its table component does, so its height cannot be asked of the table
    // and must already include the scroll bar.
    EXPECT_EQ (host.tableItem ("Rock")->getItemHeight(), 140) << "counted by the tree before the table is built";
    host.settle();

    auto* item = host.tableItem ("Rock");
    ASSERT_NE (host.table ("Rock"), nullptr);
    EXPECT_EQ (item->getRowCount(), 5);
    EXPECT_EQ (item->getScrollBarHeight(), 8);
    // Five rows take 110, the scroll bar 8 and a further 22 is fixed, together 140. One more
    // preset would make it 162.
    EXPECT_EQ (item->getItemHeight(), 22 * 5 + 8 + 22);
    EXPECT_EQ (item->getItemPosition (false).getHeight(), 140) << "the tree laid the item out with it";
    // The columns need 1820 pixels, so the bar for which the height leaves room is really shown.
    EXPECT_TRUE (host.table ("Rock")->table.getHorizontalScrollBar().isVisible())
        << "the columns are wider than the tree";
}

TEST_F (FolderTables, ProgramMetadataChangeRefreshesEveryTable)
{
    // "Amp" is saved with a category only, so its Color starts empty, while "Box" starts with
    // "Old". The refresh thus has to fill an empty value in one table and replace one in the
    // other.
    stores.saveCapture (SignalChainPresetType, "Rock", "Amp", { "Old" });
    stores.saveCapture (ModelPresetType, "Jazz", "Box", { "Old", "Old" });
    TreeHost host (processor.get(), stores.capturesPage());
    host.tree.rebuildTree ({}, {});
    host.open ({ "Rock", "Jazz" });
    ASSERT_NE (host.table ("Rock"), nullptr);
    ASSERT_NE (host.table ("Jazz"), nullptr);

    // Changes a copy of the program and saves it straight to its store, bypassing the panel, so
    // the file is new while the tables still hold their old rows. The assertion inside leaves only
    // the lambda, not the test.
    const auto rewrite = [&] (PresetType kind, const std::string& folder, const std::string& name)
    {
        auto program = *stores.store (kind).findProgram (folder, name);
        program.setMetadataValue ("TracePreamp", "New");
        ASSERT_EQ (stores.store (kind).savePreset (program, folder, name, true, true, true), "");
    };
    // The two presets lie in different folders and different stores, so a refresh that reached
    // only one table or one store would fail below.
    rewrite (SignalChainPresetType, "Rock", "Amp");
    rewrite (ModelPresetType, "Jazz", "Box");
    pump();
    EXPECT_EQ (host.table ("Rock")->getRow (0)->getStringAttribute ("Color"), "") << "nothing told the table yet";

    host.sendActionMessage ("Program Metadata Change");
    pump();
    EXPECT_EQ (host.table ("Rock")->getRow (0)->getStringAttribute ("Color"), "New");
    EXPECT_EQ (host.table ("Jazz")->getRow (0)->getStringAttribute ("Color"), "New");

    // A preset added meanwhile joins the table's rows on the refresh, and its list on the next visibility.
    stores.saveCapture (SignalChainPresetType, "Rock", "Bass");
    host.sendActionMessage ("Program Metadata Change");
    pump();
    EXPECT_EQ (host.table ("Rock")->getNumRows(), 2);
    host.sendActionMessage ("ParentVisibilityChangedToVisible");
    pump();
    // 44 is the height of the list itself, which JUCE works out when its content is updated. It
    // shows that the list has taken in the new row, whereas getNumRows only speaks for the table's
    // data.
    EXPECT_EQ (host.table ("Rock")->table.getViewport()->getViewedComponent()->getHeight(), 2 * 22);
}

TEST_F (FolderTables, AHeartClickedSavesTheFileAgainAndAnnouncesItOnce)
{
    stores.saveCapture (CompressorPresetType, "Rock", "Comp");
    TreeHost host (processor.get(), stores.capturesPage());
    host.tree.rebuildTree ("Rock", {});
    host.settle();
    auto* table = host.table ("Rock");
    ASSERT_NE (table, nullptr);
    auto* cell = heart (*table, 0);
    ASSERT_NE (cell, nullptr);
    EXPECT_EQ (cell->getKey1(), "Rock");
    EXPECT_EQ (cell->getKey2(), "Comp");
    // The heart carries a folder and a preset name as its keys and no row number, so the click
    // finds its preset by name. The calls with -1 below do the same.
    EXPECT_EQ (cell->getRow(), -1);

    // Opens the same folder with a new manager, so the answer comes from the file on disk and not
    // from what the running store has in memory.
    const auto readBack = [&]
    {
        ProgramBankManager fresh ("CompressorPreset", stores.store (CompressorPresetType).getRootFolder());
        fresh.readFolders();
        return fresh.findProgram ("Rock", "Comp")->isFavourited();
    };

    // triggerClick only queues the click, so the file is written and the message sent during the
    // pump.
    cell->button.triggerClick();
    pump();
    EXPECT_TRUE (readBack());
    EXPECT_TRUE (table->isFavourite (-1, "Rock", "Comp"));
    // The whole list is compared, so a second announcement for the same click would fail.
    EXPECT_EQ (host.messages.messages, juce::StringArray ("FavouritePresetsChangedActionMessage"));

    cell->button.triggerClick();
    pump();
    EXPECT_FALSE (readBack());
    // The messages add up over the test: one for each of the two clicks.
    EXPECT_EQ (host.messages.messages.size(), 2);
}

TEST_F (FolderTables, AFavouriteForAProgramNoStoreHasChangesNothing)
{
    stores.saveCapture (ModelPresetType, "Rock", "Model");
    const auto file = stores.store (ModelPresetType).getProgramFile ("Rock", "Model");
    const auto before = file.loadFileAsString();
    TreeHost host (processor.get(), stores.capturesPage());
    // Built directly and not by the tree, with the host as the broadcaster, so announcements still
    // arrive in the host's message list.
    UserPresetsTreeViewTableComponent table (processor.get(), true, stores.capturesPage(), "Rock", &host);

    // One call names a preset its folder lacks, the other a folder that does not exist. The last
    // argument asks for the announcement, which is sent whether or not a program was found.
    table.setFavourite (-1, "Rock", "Nope", true, true);
    table.setFavourite (-1, "Nowhere", "Model", true, true);
    pump();
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_FALSE (table.isFavourite (-1, "Rock", "Nope"));
    EXPECT_EQ (host.messages.messages.size(), 2) << "announced all the same";

    host.messages.messages.clear();
    // The model store comes after the signal chain and compressor stores, so the search must go on
    // past two stores without a match.
    table.setFavourite (-1, "Rock", "Model", true, false);
    pump();
    EXPECT_TRUE (table.isFavourite (-1, "Rock", "Model")) << "found in the third store";
    EXPECT_NE (file.loadFileAsString(), before);
    EXPECT_TRUE (host.messages.messages.isEmpty()) << "not asked to announce";
}
} // namespace
