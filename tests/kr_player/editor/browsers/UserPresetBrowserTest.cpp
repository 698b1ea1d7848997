// The user preset browser on presets stored on disk, with the table framework, header and layouts, and the
// favourite column it is built on. Headless: the browser lives in the editor, which is never shown.

#include "BrowserTestSupport.h"

#include "editor/browsers/BrowserColumnNames.h"
#include "graphics/FavouriteColumnComponent.h"
#include "editor/browsers/PresetBrowserUtils.h"
#include "presets/PresetType.h"

namespace
{
using namespace kestrune::test;

/** Waits for the header's asynchronous sort notice. */
void clickHeader (BrowserTableHeader& header, int columnId, juce::ModifierKeys mods = {})
{
    header.columnClicked (columnId, mods);
    pump();
}

// Passing false counts hidden columns too, so the result is the complete order and a hidden column
// keeps its place in it.
std::vector<int> columnOrder (const BrowserTableHeader& header)
{
    std::vector<int> ids;
    for (int i = 0; i < header.getNumColumns (false); ++i)
        ids.push_back (header.getColumnIdOfIndex (i, false));
    return ids;
}

// Builds a description for tests that ask about attribute names and factory widths, which need
// just the title list and the width factors. The fields are filled by position, so a field added
// to the struct must be added here in the same place.
BrowserTableDescription describe (const juce::StringArray& list, std::vector<std::pair<int, float>> factors = {})
{
    return { list, {}, std::move (factors), 0, {}, UserPresetTable, UserPresetFilterComponent, {}, {}, {}, {} };
}

// A copy of the parts of a menu item that the tests compare. The menu it comes from is a local of
// menuItems and is gone when the list is read.
struct MenuItemSeen
{
    int id;
    juce::String text;
    bool enabled;
};

std::vector<MenuItemSeen> menuItems (BrowserTableHeader& header, int columnId)
{
    juce::PopupMenu menu;
    header.addMenuItems (menu, columnId);
    std::vector<MenuItemSeen> items;
    // The iterator stands before the first item until next() is called, so next() serves as the
    // loop condition. Separators are dropped, which lets the callers count and index real entries.
    // The menu is filled but not shown, so this works without a display.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isEnabled });
    return items;
}

//==============================================================================
TEST (BrowserColumns, EveryListsIdsTitlesAndAttributeNames)
{
    // The id counts from 1, so the title sits at index id - 1. The attribute name is the title
    // without spaces and slashes, as in "Pack / Folder" giving "PackFolder"; it names an XML
    // attribute, where those characters are not allowed.
    struct Case
    {
        const juce::StringArray* list;
        int id;
        const char* title;
        const char* attribute;
    };
    const Case cases[] = {
        { &packBrowserColumnNames, 1, "Preset", "Preset" },
        { &packBrowserColumnNames, 6, "Master EQ", "MasterEQ" },
        { &packBrowserColumnNames, 9, "Favourite", "Favourite" },
        { &traceBrowserColumnNames, 1, "Trace Name", "TraceName" },
        { &traceBrowserColumnNames, 3, "User", "User" },
        { &traceBrowserColumnNames, 11, "Favourite", "Favourite" },
        { &userPresetBrowserColumnNames, 1, "Preset Name", "PresetName" },
        { &userPresetBrowserColumnNames, 3, "Artist Pack", "ArtistPack" },
        { &userPresetBrowserColumnNames, 4, "Artist Preset", "ArtistPreset" },
        { &userPresetBrowserColumnNames, 10, "Notes", "Notes" },
        { &userPresetBrowserColumnNames, 11, "Favourite", "Favourite" },
        { &favouritesBrowserColumnNames, 2, "Pack / Folder", "PackFolder" },
        { &favouritesBrowserColumnNames, 3, "Preset Type", "PresetType" },
        { &favouritesBrowserColumnNames, 4, "Artist / User", "ArtistUser" },
        { &favouritesBrowserColumnNames, 12, "Favourite", "Favourite" },
        { &userPresetsTableColumnNames, 1, "Favourite", "Favourite" },
        { &userPresetsTableColumnNames, 12, "Notes", "Notes" },
    };

    for (const auto& c : cases)
    {
        const auto description = describe (*c.list);
        EXPECT_EQ ((*c.list)[c.id - 1], c.title);
        EXPECT_EQ (description.getColumnAttributeName (c.id), c.attribute) << c.title;
    }

    // The cases above sample the lists; the sizes fix the last id of each, so a column added or
    // dropped between the samples is noticed as well.
    EXPECT_EQ (packBrowserColumnNames.size(), 9);
    EXPECT_EQ (traceBrowserColumnNames.size(), 11);
    EXPECT_EQ (userPresetBrowserColumnNames.size(), 11);
    EXPECT_EQ (favouritesBrowserColumnNames.size(), 12);
    EXPECT_EQ (userPresetsTableColumnNames.size(), 12);

    // Filters exist for columns 2 to 9. The name in column 1, the free notes in column 10 and the
    // heart in column 11 have none, so the ids and titles are built from that range in column
    // order.
    const auto& description = UserPresetBrowserComponent::getDescription();
    std::vector<std::pair<int, juce::String>> expectedFilters;
    for (int id = 2; id <= 9; ++id)
        expectedFilters.emplace_back (id, userPresetBrowserColumnNames[id - 1]);
    EXPECT_EQ (description.filterColumns, expectedFilters);
    EXPECT_EQ (description.getFavouriteColumnId(), 11);

    EXPECT_EQ (PresetBrowserUtils::cellValueSeparator, ",");
    EXPECT_EQ (PresetBrowserUtils::favouritePresetTypeLabels,
               juce::StringArray ({ "Artist", "My Preset", "My Trace: " }));
    EXPECT_EQ (PresetBrowserUtils::FavouritePresetsChangedActionMessage, "FavouritePresetsChangedActionMessage");
}

TEST (BrowserColumns, PresetTypeFoldersAndNamesMapOntoEachOther)
{
    const auto& table = ensurePresetTypeTable();
    const char* const names[] = { "User Preset", "Complete Signal Chain", "Compressor", "Individual Model" };

    // The order of names must follow the order of the preset type table, since both are indexed by
    // the same kind. Each pair is looked up in both directions, so a duplicate or a swapped entry
    // shows in at least one of them.
    for (int kind = 0; kind < 4; ++kind)
    {
        EXPECT_EQ (PresetBrowserUtils::getPresetTypeNameForFolder (table[(std::size_t) kind].folderName), names[kind]);
        EXPECT_EQ (PresetBrowserUtils::getFolderForPresetTypeName (names[kind]), table[(std::size_t) kind].folderName);
    }

    // The lookups compare the whole text with its case. A folder with a slash added or a name in
    // small letters gives an empty optional, and callers must be ready for that.
    EXPECT_FALSE (PresetBrowserUtils::getPresetTypeNameForFolder (table[0].folderName + "/").has_value());
    EXPECT_FALSE (PresetBrowserUtils::getFolderForPresetTypeName ("user preset").has_value());
}

//==============================================================================
TEST (BrowserTableHeader, FactoryLayoutsAt1154And800Pixels)
{
    BrowserFixture f;
    auto& browser = f.browser();
    auto& header = *browser.header;

    EXPECT_EQ (columnOrder (header), (std::vector<int> { 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_EQ (header.getSortColumnId(), 2) << "a fresh browser sorts by its folder";
    EXPECT_TRUE (header.isSortedForwards());
    EXPECT_EQ (header.getColumnName (11), "") << "the heart column has no title";

    // The text width agrees with an eighth of the browser's width rounded down (1154 / 8 = 144.25
    // gives 144, 800 / 8 gives 100), and Notes is three times as wide: 432 and 300.
    for (const auto& [width, text, notes] : { std::tuple { 1154, 144, 432 }, std::tuple { 800, 100, 300 } })
    {
        // The new size has to be set before the restore, because the factory widths are worked out
        // from the browser's width at that moment.
        browser.setSize (width, 438);
        header.reactToMenuItem (BrowserTableHeader::restoreFactoryItem, 3);
        EXPECT_EQ (header.getSortColumnId(), 0) << "restoring from the menu leaves the table unsorted";
        EXPECT_EQ (columnOrder (header), (std::vector<int> { 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
        EXPECT_EQ (header.getColumnWidth (11), 20);
        EXPECT_EQ (header.getColumnWidth (10), notes) << width;

        for (int id = 1; id <= 9; ++id)
            EXPECT_EQ (header.getColumnWidth (id), text) << width << " column " << id;

        // resizableColumns is indexed by column id, not by position. The heart column, id 11, is
        // the one that cannot be resized, which keeps it at 20 pixels at both sizes.
        for (int id = 1; id <= 11; ++id)
        {
            EXPECT_TRUE (header.isColumnVisible (id));
            EXPECT_EQ (header.resizableColumns[id], id != 11);
        }
    }

    // Factors scale the base width and the fraction is dropped, not rounded: 144 x 0.66 = 95.04
    // gives 95, and 144 x 1.33 = 191.52 gives 191.
    const auto trace = describe (traceBrowserColumnNames, { { 10, 3.0f }, { 3, 0.66f } });
    const auto favourites = describe (favouritesBrowserColumnNames, { { 11, 3.0f }, { 3, 1.33f } });
    EXPECT_EQ (trace.getFactoryWidth (3, 1154), 95);
    EXPECT_EQ (favourites.getFactoryWidth (3, 1154), 191);
    EXPECT_EQ (favourites.getFactoryWidth (11, 1154), 432);
}

TEST (BrowserTableHeader, ClicksSortForwardsBackwardsAndUnsortedInNaturalOrder)
{
    BrowserFixture f;
    // Built (name) order: the bank's map orders names byte for byte.
    f.save ("Keys", "Tone 10", "Default", "Default");
    f.save ("Keys", "Tone 9");
    f.save ("Keys", "tone 9");
    f.save ("Bass", "Zap");
    f.save ("Bass", "Arp");
    auto& header = *f.browser().header;

    // Repeated clicks on one column go from forwards to backwards to unsorted. A fresh browser
    // already sorts forwards by folder, so this first click is the second stage and the next one
    // ends the sort.
    clickHeader (header, 2);
    ASSERT_EQ (header.getSortColumnId(), 2);
    EXPECT_FALSE (header.isSortedForwards()) << "the folder column was sorted forwards already";
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "Tone 10", "Tone 9", "tone 9", "Zap", "Arp" }))
        << "backwards: folders descending, names descending within one folder; 'Tone 9' and 'tone 9' are equal";

    clickHeader (header, 2);
    EXPECT_EQ (header.getSortColumnId(), 0);
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "Arp", "Zap", "Tone 10", "Tone 9", "tone 9" }))
        << "unsorted: the built order";

    // A click on another column starts forwards again. Digits are compared as numbers here, so
    // "Tone 10" follows "Tone 9", unlike in the built order where '1' comes before '9'. The two
    // spellings of "Tone 9" count as equal, so rows 1 and 2 are not checked by position.
    clickHeader (header, 1);
    EXPECT_TRUE (header.isSortedForwards());
    const auto forwards = f.shown();
    EXPECT_EQ (forwards[0], "Arp");
    EXPECT_EQ (forwards[4], "Zap");
    EXPECT_EQ (forwards[3], "Tone 10") << "a number ending in 10 sorts after the same text ending in 9";

    clickHeader (header, 1, juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE (header.isSortedForwards()) << "a popup click never sorts";
    EXPECT_EQ (header.getSortColumnId(), 1);

    // Equal sort texts fall back to column 1, in the sort's direction.
    clickHeader (header, 2);
    const auto byFolder = f.shown();
    EXPECT_EQ (byFolder[0], "Arp");
    EXPECT_EQ (byFolder[1], "Zap");
}

TEST (BrowserTableHeader, ADoubleClickNearABorderFitsTheColumnLeftOfIt)
{
    BrowserFixture f;
    f.save ("Keys", "Wide");
    auto& browser = f.browser();
    auto& header = *browser.header;
    // The long text of 108 characters is written straight into the row data, as no preset is
    // needed to supply it. applyFilters (0) then rebuilds the shown rows from that data, from
    // which the fitting width is measured.
    browser.allData->getChildElement (0)->setAttribute ("Category", juce::String::repeatedString ("Category ", 12));
    browser.applyFilters (0);

    const auto category = header.getIndexOfColumnId (5, true);
    const auto border = header.getColumnPosition (category).getRight();
    const auto fitted = browser.getColumnAutoSizeWidth (5);
    // If the fitted width happened to be 144, the starting width, the cases below could not tell a
    // fitted column from an untouched one.
    ASSERT_NE (fitted, 144);

    // Two pixels to either side of the border must fit the column on its left, even when the
    // pointer is already over the next column. The centre of that next column is far from both
    // borders, so nothing changes there.
    struct Case
    {
        int x;
        int expectedCategoryWidth;
    };
    for (const auto& c : { Case { border - 2, fitted }, Case { border + 2, fitted },
                           Case { header.getColumnPosition (category + 1).getCentreX(), 144 } })
    {
        // The width goes back to 144 before each case. This undoes the previous fit and also
        // returns the border to the place where x was measured.
        header.setColumnWidth (5, 144);
        header.mouseDoubleClick (mouseEventOn (header, { c.x, 10 }, {}, 2));
        EXPECT_EQ (header.getColumnWidth (5), c.expectedCategoryWidth) << "x " << c.x << ", border " << border;
    }

    // The heart column comes first and is 20 pixels wide, so x 20 lies on its right border.
    header.mouseDoubleClick (mouseEventOn (header, { 20, 10 }, {}, 2));
    EXPECT_EQ (header.getColumnWidth (11), 20) << "the heart column cannot be resized";
}

TEST (BrowserTableHeader, MenuItemsAndWhatTheyDo)
{
    BrowserFixture f;
    f.save ("Keys", "Piano");
    auto& header = *f.browser().header;

    const auto onText = menuItems (header, 5);
    // The four own entries are taken from the end of the list, after the column entries. Without
    // this assertion end() - 4 would point before the start of a shorter list.
    ASSERT_GE (onText.size(), 4u);
    const auto tail = std::vector<MenuItemSeen> (onText.end() - 4, onText.end());
    const std::pair<int, const char*> expected[] = { { 1003, "Resize column to fit" },
                                                     { 1004, "Resize all to fit" },
                                                     { 1002, "Restore factory settings" },
                                                     { 1001, "Save as default settings" } };
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (tail[i].id, expected[i].first);
        EXPECT_EQ (tail[i].text, expected[i].second);
        EXPECT_TRUE (tail[i].enabled);
    }
    EXPECT_EQ (onText.size(), 4u + 10u) << "one item per text column; the heart column has none";

    // Column 0 stands for a click beside the columns. Entries from 1000 up are the browser's own
    // commands and must be disabled then; smaller ids are the column entries, which stay usable.
    for (const auto& item : menuItems (header, 0))
        EXPECT_TRUE (item.id < 1000 || ! item.enabled) << "nothing was clicked: " << item.text;

    for (const auto& item : menuItems (header, 11))
        EXPECT_TRUE (item.id != 1003 || ! item.enabled) << "the heart column cannot be fitted";

    // A column entry's id is the column id itself, so choosing 7 toggles column 7, which was
    // visible. It stays hidden for the rest of the test and must be recorded that way by the save
    // below.
    header.reactToMenuItem (7, 7);
    EXPECT_FALSE (header.isColumnVisible (7)) << "a column item hides the column";

    // Fitting all columns has to pass over the heart column, which keeps its 20 pixels, while the
    // name column gets the same width as a single fit would give it.
    header.reactToMenuItem (1004, 3);
    EXPECT_EQ (header.getColumnWidth (11), 20);
    EXPECT_EQ (header.getColumnWidth (1), f.browser().getColumnAutoSizeWidth (1));

    // Saving records all 11 columns, hidden ones included, with visibility, title and sort
    // direction; 1 means forwards, here for the folder column. The settings file is read straight
    // afterwards, so the save must have written it by then.
    header.reactToMenuItem (1001, 3);
    const auto saved = KestruneGlobalSettings::getInstance()->getTableSettings (UserPresetTable).columns;
    ASSERT_EQ (saved.size(), 11u);
    EXPECT_FALSE (saved.at (7).visible);
    EXPECT_EQ (saved.at (11).name, "");
    EXPECT_EQ (saved.at (2).sorting, 1);
    const auto file = KestruneGlobalSettings::getSettingsFile().loadFileAsString();
    EXPECT_TRUE (file.contains ("User Preset Table Settings")) << file;
}

TEST (BrowserTableHeader, LayoutComesFromTheInstanceThenTheSavedDefaultThenTheFactory)
{
    // A saved default from an older column set: names that differ, an id that no longer exists, ids missing.
    {
        // This has to happen before the fixture exists, because its editor reads the layout when
        // it opens. The values are id, position, title, width, visibility and sort direction,
        // where -1 means backwards and 0 not sorted.
        auto settings = KestruneGlobalSettings::getInstance();
        auto& section = settings->getTableSettings (UserPresetTable);
        section.columns.clear();
        section.setColumnSettings ({ 2, 0, "Old folder title", 250, true, -1 }, false);
        section.setColumnSettings ({ 1, 1, "Name", 180, false, 0 }, false);
        section.setColumnSettings ({ 40, 2, "Gone", 90, true, 0 }, true);
    }

    BrowserFixture f;
    auto& header = *f.browser().header;
    // Saved positions put the folder (0) before the name (1), and the heart's -1 goes ahead of
    // both. The remaining columns are not in the saved set and are added with their factory
    // values.
    EXPECT_EQ (columnOrder (header)[0], 11) << "the heart column comes first: its default index is -1";
    EXPECT_EQ (columnOrder (header)[1], 2);
    EXPECT_EQ (columnOrder (header)[2], 1);
    EXPECT_EQ (header.getColumnName (2), "Folder") << "saved names are never shown";
    EXPECT_EQ (header.getColumnWidth (2), 250);
    EXPECT_FALSE (header.isColumnVisible (1));
    EXPECT_EQ (header.getSortColumnId(), 2);
    EXPECT_FALSE (header.isSortedForwards());
    EXPECT_EQ (header.getColumnWidth (9), 144) << "a missing column gets the base width, shown";
    EXPECT_TRUE (header.isColumnVisible (9));
    EXPECT_EQ (header.getNumColumns (false), 11) << "an unknown id is ignored";

    // The instance's layout wins over the saved default once the browser has closed once.
    header.moveColumn (10, 1);
    header.setColumnWidth (4, 77);
    // Closing the editor stores the layout of all 11 columns in the processor. The reference
    // called header is dangling after this, which is why the new browser's header gets its own
    // name.
    f.editor.reset();
    EXPECT_EQ (f.processor->userPresetTableLayout.size(), 11u);
    f.editor = openEditor (*f.processor);
    auto& reopened = *f.browser().header;
    EXPECT_EQ (reopened.getColumnIdOfIndex (1, false), 10);
    EXPECT_EQ (reopened.getColumnWidth (4), 77);
    EXPECT_FALSE (reopened.isColumnVisible (1));

    // An empty section and no instance layout: the factory columns, sorted by folder.
    KestruneGlobalSettings::getInstance()->getTableSettings (UserPresetTable).columns.clear();
    f.processor->userPresetTableLayout.clear();
    f.editor = openEditor (*f.processor);
    EXPECT_EQ (columnOrder (*f.browser().header), (std::vector<int> { 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_EQ (f.browser().header->getSortColumnId(), 2);
}

//==============================================================================
TEST (UserPresetBrowser, RowsSkipDefaultAndTakeDescriptionsOnlyFromALoadedPackHoldingThePreset)
{
    BrowserFixture f;
    auto& profiles = f.processor->getProfilesManager();
    // The six texts stand for Category, Color, Dynamics, MasterEQ, Effects and Notes. Single
    // quotes, double quotes and a lone opening quote must all be gone from the rows, while the
    // comma within a text stays.
    addPack (profiles, "browser-pack",
             { { "Crunch", { "'Rock'", "\"Tube, Tape\"", "Opto", "Air", "Plate", "\"Loud" } } });
    // The last argument leaves this pack unloaded. It does contain "Crunch", so the preset called
    // "Sleeping" shows that a matching name is not enough.
    addPack (profiles, "sleeping-pack", { { "Crunch", { "Hidden" } } }, false);

    f.save ("Default", "Hidden");
    f.save ("Songs", "Default");
    // This one names a loaded pack and a preset inside it, so it gets descriptions. The next four
    // each miss a condition: the preset is not in the pack, the pack is not loaded, the pack is
    // unknown, or no pack was used.
    f.save ("Songs", "From pack", "browser-pack", "Crunch", true);
    f.save ("Songs", "Other preset", "browser-pack", "Clean");
    f.save ("Songs", "Sleeping", "sleeping-pack", "Crunch");
    f.save ("Songs", "Unknown pack", "nowhere", "Crunch");
    f.save ("Songs", "Own", "Default", "Default");
    // The rows are built anew once packs and presets are all in place, so the result does not
    // depend on when the pack descriptions became available.
    f.browser().refreshFromPresetsTree();

    std::map<juce::String, std::map<juce::String, juce::String>> rows;
    for (const auto* row : f.browser().allData->getChildIterator())
        for (int i = 0; i < row->getNumAttributes(); ++i)
            rows[row->getStringAttribute ("PresetName")][row->getAttributeName (i)] = row->getAttributeValue (i);

    // The size is checked before the lookups below, since operator[] on a map adds an empty entry
    // for a missing name and would change the count.
    EXPECT_EQ (rows.size(), 5u) << "no \"Default\" folder and no \"Default\" program";
    // The whole attribute map is compared, so an extra attribute fails the test just as a missing
    // or wrong one does.
    EXPECT_EQ (rows["From pack"], (std::map<juce::String, juce::String> { { "PresetName", "From pack" },
                                                                          { "Folder", "Songs" },
                                                                          { "ArtistPack", "browser-pack" },
                                                                          { "ArtistPreset", "Crunch" },
                                                                          { "Favourite", "1" },
                                                                          { "Category", "Rock" },
                                                                          { "Color", "Tube, Tape" },
                                                                          { "Dynamics", "Opto" },
                                                                          { "MasterEQ", "Air" },
                                                                          { "Effects", "Plate" },
                                                                          { "Notes", "Loud" } }));

    for (const auto* name : { "Other preset", "Sleeping", "Unknown pack", "Own" })
    {
        // Five attributes remain: name, folder, pack, preset and favourite. The description
        // attributes are absent altogether, not present with an empty text. A row that was never
        // built would have size 0 here.
        EXPECT_EQ (rows[name].size(), 5u) << name << ": no description columns";
        EXPECT_EQ (rows[name]["Favourite"], "0");
    }
}

TEST (UserPresetBrowser, SearchFiltersWholeTextInAnyColumnIgnoringCase)
{
    BrowserFixture f;
    f.save ("Songs", "Bright Lead", "Default", "Default", true);
    f.save ("Songs", "Dark Pad");
    f.save ("Live 2", "Organ");
    auto& browser = f.browser();

    // The rows are listed in the fresh browser's order, by folder and then by name, so "Live 2"
    // comes before "Songs". Digits match like any other text: "2" is found in the folder name and
    // "1" in the mark of the one favourite.
    struct Case
    {
        const char* search;
        std::vector<juce::String> rows;
    };
    const Case cases[] = {
        { "", { "Organ", "Bright Lead", "Dark Pad" } },
        { "bright", { "Bright Lead" } },
        { "LIVE", { "Organ" } },
        { "1", { "Bright Lead" } }, // the favourite column's "1"
        { "2", { "Organ" } },
        { "dark lead", {} },          // one whole text, not words
        { "  pad ", { "Dark Pad" } }, // the box's text is trimmed
    };

    for (const auto& c : cases)
    {
        // The second argument makes the box report the change as typing would; without it the text
        // would change but the search would not follow. The report goes through the message loop,
        // hence the pump.
        browser.searchBox.setText (c.search, true);
        pump();
        EXPECT_EQ (f.shown(), c.rows) << "search '" << c.search << "'";
    }

    browser.refreshState();
    EXPECT_TRUE (browser.table.isVisible()) << "search that excludes every row keeps the table";
    EXPECT_FALSE (browser.messageLabel.isVisible());

    browser.searchBox.setText ("zzz", true);
    pump();
    // The callback that the box runs on Escape is called directly. It must empty the search and
    // bring all three rows back.
    browser.searchBox.onEscapeKey();
    pump();
    EXPECT_EQ (browser.searchText, "");
    EXPECT_EQ (f.shown().size(), 3u);
}

TEST (UserPresetBrowser, TheEmptyBrowserShowsItsMessageAndRandomLoadsTheOnlyRow)
{
    BrowserFixture f;
    auto& browser = f.browser();
    browser.refreshState();
    EXPECT_TRUE (browser.messageLabel.isVisible());
    EXPECT_EQ (browser.messageLabel.getText(), "Add User Presets here using the My Presets view...");
    // With no preset there is nothing to search, filter or pick, so these controls disappear
    // together with the table and the message stands in their place.
    for (juce::Component* c :
         { (juce::Component*) &browser.table, (juce::Component*) &browser.searchBox,
           (juce::Component*) &browser.randomButton, (juce::Component*) &browser.showFilterButton })
        EXPECT_FALSE (c->isVisible());
    // The click goes through although the button is hidden, so choosing a random row is also
    // exercised with zero rows to choose from.
    browser.randomButton.triggerClick();
    pump();

    f.save ("Songs", "Only");
    browser.refreshState();
    EXPECT_FALSE (browser.messageLabel.isVisible());
    EXPECT_TRUE (browser.randomButton.isVisible());

    for (int i = 0; i < 3; ++i)
    {
        // The prototype is loaded first so that the name "Only" must come from this round's click.
        // From the second round on the one row is already selected, and random must still load it
        // again.
        f.processor->loadProgram (KestrunePrototypeProgram::get());
        browser.randomButton.triggerClick();
        pump();
        EXPECT_EQ (f.processor->getCurrentProgramObject().getName(), "Only");
        EXPECT_EQ (browser.table.getSelectedRow(), 0);
    }
}

TEST (UserPresetBrowser, ArrowsLoadAndWrapAndLettersJumpInCodeOrder)
{
    BrowserFixture f;
    f.save ("beta", "One");
    f.save ("Delta", "Two");
    f.save ("Gamma", "Three");
    auto& browser = f.browser();
    // Unsorted rows keep the built order by character code: D (68), G (71), then small b (98).
    // Both the row numbers and the letter jumps below rely on it.
    browser.header->setSortColumnId (0, true);
    pump();
    ASSERT_EQ (f.shown ("Folder"), (std::vector<juce::String> { "Delta", "Gamma", "beta" }));

    const auto press = [&] (const juce::KeyPress& key) { return browser.keyPressed (key, &browser.table); };
    const auto loaded = [&] { return juce::String (f.processor->getCurrentProgramObject().getName()); };
    const juce::KeyPress down (juce::KeyPress::downKey), up (juce::KeyPress::upKey);

    // Removing the selection sets up the case where an arrow has no row to start from: down then
    // takes the first row and up the last. The later presses start from the row the previous one
    // selected.
    browser.table.deselectAllRows();
    EXPECT_TRUE (press (down));
    pump();
    EXPECT_EQ (loaded(), "Two") << "down with nothing selected loads the first row";
    browser.table.deselectAllRows();
    press (up);
    pump();
    EXPECT_EQ (loaded(), "One") << "up with nothing selected loads the last row";
    press (down);
    pump();
    EXPECT_EQ (loaded(), "Two") << "down on the last row wraps to the first";
    press (up);
    pump();
    EXPECT_EQ (loaded(), "One") << "up on the first row wraps to the last";

    struct Jump
    {
        juce::juce_wchar key;
        int row;
    };
    // No sorted column: the folder. 'a' finds no 'A', tries 'B', 'C' then 'D'; lower-case 'b' is found only
    // after every upper-case letter and the codes up to '`'.
    for (const auto& j : { Jump { 'a', 0 }, Jump { 'e', 1 }, Jump { 'h', 2 }, Jump { '~', 2 }, Jump { 'G', 1 } })
    {
        // Row 2 is selected again before each key, so the result of one jump cannot pass for that
        // of the next. 'e' goes through E and F to "Gamma", and 'h' passes the remaining capitals
        // to reach "beta".
        browser.table.selectRow (2);
        EXPECT_TRUE (press (juce::KeyPress (j.key, {}, j.key)));
        EXPECT_EQ (browser.table.getSelectedRow(), j.row) << (char) j.key;
    }

    // A key that is not handled returns false, which lets JUCE offer it to the parent components;
    // the space must pass through like this. The second argument of keyPressed is the component
    // the key came from.
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_FALSE (browser.keyPressed (down, &browser.searchBox)) << "only the table's keys";
    EXPECT_EQ (loaded(), "One") << "a jump selects without loading";
}

TEST (UserPresetBrowser, AResetSelectsTheLoadedPresetAtTheNextRefreshAndPutsTheSearchAside)
{
    BrowserFixture f;
    f.save ("Songs", "Alpha");
    f.save ("Songs", "Beta");
    auto& browser = f.browser();
    browser.loadPresetAtRow (1);
    pump();
    ASSERT_EQ (f.processor->getCurrentProgramObject().getName(), "Beta");

    browser.searchBox.setText ("alp", true);
    pump();
    // The search leaves "Alpha" as row 0 and it is selected although "Beta" is loaded. The later
    // selection of "Beta" can therefore only come from the reset and the refresh, not from what
    // was selected before.
    browser.table.selectRow (0);
    browser.resetSearchAndFilters();
    EXPECT_EQ (browser.searchText, "");
    EXPECT_EQ (browser.prevSearchText, "alp");
    EXPECT_EQ (browser.searchBox.getText(), "");

    // With the search gone both rows are shown again, so the loaded preset is back at row 1, where
    // it was when it was loaded.
    browser.refreshState();
    EXPECT_EQ (browser.table.getSelectedRow(), 1) << "the loaded preset";
    EXPECT_TRUE (browser.isLoadedRow (1));
    EXPECT_FALSE (browser.isLoadedRow (0));

    // Focusing the empty box brings the put-aside search back, once.
    browser.searchBox.onFocusGained (juce::Component::focusChangedDirectly);
    EXPECT_EQ (browser.searchText, "alp");
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "Alpha" }));
    EXPECT_EQ (browser.prevSearchText, "");
}

TEST (UserPresetBrowser, AHeartReSavesThePresetAndAnnouncesItWithoutATreeMessage)
{
    BrowserFixture f;
    f.save ("Songs", "Hearted");
    auto& browser = f.browser();
    MessageLog log;
    browser.addActionListener (&log);

    // Passing nullptr for the existing component makes the browser create one, and by the rules of
    // JUCE's table model the caller owns it. It does not belong to the table, so the test deletes
    // it at the end.
    auto* cell = dynamic_cast<PresetBrowserUtils::FavouriteColumnComponent*> (
        browser.refreshComponentForCell (0, 11, false, nullptr));
    ASSERT_NE (cell, nullptr);
    EXPECT_FALSE (cell->button.isVisible()) << "an item that is no favourite shows no heart";
    EXPECT_EQ (cell->getKey1(), "Songs");
    EXPECT_EQ (cell->getKey2(), "Hearted");

    // The button is hidden but a triggered click still reaches it. The click is posted to the
    // message loop, so its effects are there after the pump.
    cell->button.triggerClick();
    pump();
    EXPECT_TRUE (cell->button.getToggleState());
    EXPECT_TRUE (f.userPresets().findProgram ("Songs", "Hearted")->isFavourited());
    // The file is searched for both spellings, with and without a space after the colon, so the
    // check holds for indented as well as compact JSON.
    EXPECT_TRUE (
        f.userPresets().getProgramFile ("Songs", "Hearted").loadFileAsString().contains ("\"Favourited\": true")
        || f.userPresets().getProgramFile ("Songs", "Hearted").loadFileAsString().contains ("\"Favourited\":true"));
    // The whole list is compared, so a message announcing a changed preset tree would show as a
    // second entry.
    EXPECT_EQ (log.messages, juce::StringArray ({ "FavouritePresetsChangedActionMessage" }));
    EXPECT_EQ (browser.allData->getChildElement (0)->getStringAttribute ("Favourite"), "0")
        << "the rows are not rebuilt until the next tree message";

    // The fourth argument is the new state and the fifth whether listeners are told. The heart is
    // taken away without a message, so the log stays at its one entry from the click.
    browser.setFavourite (-1, "Songs", "Hearted", false, false);
    pump();
    EXPECT_EQ (log.messages.size(), 1) << "notify false sends nothing";
    EXPECT_FALSE (browser.isFavourite (-1, "Songs", "Hearted"));
    EXPECT_FALSE (browser.isFavourite (-1, "Songs", "Missing"));

    cell->setSize (8, 8);
    EXPECT_TRUE (cell->button.getBounds().isEmpty()) << "an 8 x 8 cell leaves the heart no room";
    // The log is declared after the fixture and is destroyed before it, so the browser must let go
    // of the listener while both are still alive.
    browser.removeActionListener (&log);
    delete cell;
}

TEST (UserPresetBrowser, HoverShowsTheRowsHeartAndRowsPaintInTheirColours)
{
    BrowserFixture f;
    f.save ("Songs", "First");
    f.save ("Songs", "Second");
    auto& browser = f.browser();
    // The hearts belong to cell components, which a table creates when it has a size and lays out
    // its rows. The calls below bring that about in an editor that is not on screen.
    browser.setVisible (true);
    browser.refreshState();
    browser.table.updateContent();
    browser.table.getViewport()->setViewPosition (0, 0);
    browser.table.resized();

    // A row without a cell component counts as showing no heart. That is why the assertion below
    // first makes sure row 0 has one; otherwise the negative checks would pass with no cells at
    // all.
    const auto heart = [&] (int row)
    {
        auto* cell =
            dynamic_cast<PresetBrowserUtils::FavouriteColumnComponent*> (browser.table.getCellComponent (11, row));
        return cell != nullptr && cell->button.isVisible();
    };
    const auto moveTo = [&] (int x, int row)
    {
        // The position is relative to the table, so the header's height is added first; the 5 puts
        // the pointer inside the row, clear of its upper edge.
        const auto y = BrowserTableComponent::headerHeight + row * BrowserTableComponent::rowHeight + 5;
        browser.mouseMove (mouseEventOn (browser.table, { x, y }));
    };
    ASSERT_NE (browser.table.getCellComponent (11, 0), nullptr);

    moveTo (40, 0);
    EXPECT_TRUE (heart (0));
    EXPECT_FALSE (heart (1));
    moveTo (41, 0);
    EXPECT_EQ (browser.hoveredRow, 0);
    moveTo (40, 1);
    EXPECT_FALSE (heart (0));
    EXPECT_TRUE (heart (1));
    // The selected row differs from the hovered one on purpose: refreshing the rows for the
    // selection must neither move the heart to row 0 nor lose it on row 1.
    browser.table.selectRow (0);
    EXPECT_TRUE (heart (1)) << "a selection change keeps the hovered heart";
    // Three pixels past the right edge the height still fits row 1, so it is the horizontal
    // position that ends the hover and sets the row to -1.
    moveTo (browser.table.getWidth() + 3, 1);
    EXPECT_EQ (browser.hoveredRow, -1);
    EXPECT_FALSE (heart (1));

    juce::Image image (juce::Image::ARGB, 4, 4, true);
    // Rows 0 and 1 have different greys and a selected row has its own colour. Row 2 does not
    // exist in this browser; painting depends on the number and the selected flag that are passed
    // in.
    for (const auto& [row, selected, colour] :
         { std::tuple { 0, false, 0xff404040u }, std::tuple { 1, false, 0xff353535u },
           std::tuple { 2, true, 0xff5a3513u } })
    {
        juce::Graphics g (image);
        browser.paintRowBackground (g, row, 4, 4, selected);
        EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), colour) << row;
    }
}

TEST (UserPresetBrowser, TheSearchBoxAndButtonsKeepTheirSizeWhenTheBrowserIsSmaller)
{
    BrowserFixture f;
    f.save ("Bass", "Take");
    auto& browser = f.browser();

    // At half, three quarters and the whole design size, with the filter pane closed and open: the strip above
    // the table is drawn at its design size in pixels, like the rows, and the table or the pane starts under it.
    for (const auto scale : { 0.5, 0.75, 1.0 })
        for (const auto filterOpen : { false, true })
        {
            SCOPED_TRACE (juce::String (scale) + (filterOpen ? ", filter pane open" : ""));
            browser.setSize (juce::roundToInt (1154 * scale), juce::roundToInt (438 * scale));
            // The button toggles, and the pane stays open from one scale to the next, so it is
            // clicked only when its state differs from the wanted one. The assertion after it
            // guards the layout checks, which differ between the two states.
            if (browser.filterVisible != filterOpen)
            {
                browser.showFilterButton.triggerClick();
                pump();
            }
            ASSERT_EQ (browser.filterVisible, filterOpen);

            EXPECT_EQ (browser.searchBox.getBounds(), juce::Rectangle<int> (4, 3, 150, 18));
            // The font height of 16.2 is 0.9 times the box's 18 pixels, and like the box it must
            // not shrink with the browser.
            EXPECT_NEAR (browser.searchBox.getFont().getHeight(), 16.2f, 0.01f);
            for (auto* button :
                 std::initializer_list<juce::Component*> { &browser.randomButton, &browser.showFilterButton,
                                                           &browser.resetFilterButton, browser.closeButton.get() })
                EXPECT_EQ (button->getBounds().withPosition (0, 3), juce::Rectangle<int> (0, 3, 18, 18))
                    << button->getName();
            EXPECT_EQ (browser.closeButton->getRight(), browser.getWidth() - 5);
            EXPECT_GE (browser.randomButton.getX(), browser.searchBox.getRight());

            // The component directly under the strip is the filter pane when open and otherwise
            // the table. The casts give both branches the same type, so the reference binds to the
            // component itself.
            const auto& under = filterOpen ? static_cast<juce::Component&> (browser.filterViewport)
                                           : static_cast<juce::Component&> (browser.table);
            // 25 is the strip's top of 3, the 18 pixels of its controls and 4 below them. The
            // lower edges are compared with a tolerance of one pixel, as scaled sizes are rounded.
            EXPECT_EQ (under.getY(), 25);
            EXPECT_NEAR (browser.table.getBottom(), browser.getHeight(), 1);
            if (filterOpen)
            {
                EXPECT_NEAR (browser.table.getY(), browser.filterViewport.getBottom(), 1);
            }
        }
}

TEST (UserPresetBrowser, AutoSizeWidthsMeasureTitleAndCells)
{
    BrowserFixture f;
    auto& browser = f.browser();
    // Without rows the title alone decides the width. The bounds are loose because the text's
    // width depends on the font in use.
    const auto emptyWidth = browser.getColumnAutoSizeWidth (5);
    EXPECT_GT (emptyWidth, 21) << "no rows: the header text + 21";
    EXPECT_LT (emptyWidth, 100);
    EXPECT_EQ (browser.getColumnAutoSizeWidth (11), 20);

    f.save ("A folder with a rather long name that needs room", "Short");
    const auto wide = browser.getColumnAutoSizeWidth (2);
    // Here the cell is wider than the title and decides: its text width in a 14 point font,
    // rounded up, plus 8 pixels. Rounding up keeps the last letter from being cut off.
    EXPECT_EQ (wide, (int) std::ceil (
                         juce::Font (14.0f).getStringWidthFloat ("A folder with a rather long name that needs room"))
                         + 8);
    EXPECT_EQ (browser.getColumnAutoSizeWidth (11), 20);
}

TEST (UserPresetBrowser, SessionValuesLeaveWithTheBrowserAndComeBackWithTheNextOne)
{
    BrowserFixture f;
    f.save ("Songs", "Kept");
    f.browser().searchBox.setText ("kep", true);
    pump();
    // The field is set directly to a text different from the current search, so that a mix-up of
    // the two stored values would show.
    f.browser().prevSearchText = "older";
    f.browser().showFilterButton.triggerClick();
    pump();
    EXPECT_TRUE (f.browser().filterVisible);

    // The browser writes its session values as it is destroyed with the editor. The processor
    // outlives it and hands them to the next editor, which is opened below.
    f.editor.reset();
    EXPECT_EQ (f.processor->getSessionMetadata ("UserPresetBrowserSearchText"), "kep");
    EXPECT_EQ (f.processor->getSessionMetadata ("UserPresetBrowserPrevSearchText"), "older");
    EXPECT_EQ (f.processor->getSessionMetadata ("UserPresetBrowserFilterVisible"), true);

    f.editor = openEditor (*f.processor);
    EXPECT_EQ (f.browser().searchText, "kep");
    EXPECT_EQ (f.browser().searchBox.getText(), "kep");
    EXPECT_TRUE (f.browser().filterVisible);
    // The restored search must also be applied to the rows, not just shown in the box; no filter
    // call is made here after the editor opens.
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "Kept" }));
}

TEST (UserPresetBrowser, TwoInstancesSeeANewPresetAndARowPopupClickOpensTheRowsMenu)
{
    // Two processors with their own editors run in one process. The preset is saved through the
    // first, and the second must pick it up by itself while the message loop runs.
    BrowserFixture first;
    BrowserFixture second;
    first.save ("Shared", "Seen twice");
    pump (60);
    EXPECT_EQ (first.shown(), (std::vector<juce::String> { "Seen twice" }));
    EXPECT_EQ (second.shown(), (std::vector<juce::String> { "Seen twice" }));

    // The popup click opens the presets page's menu of that row (its entries: UserPresetsPanelTest); a plain
    // click opens nothing. Neither loads the row.
    const auto before = first.processor->getCurrentProgramObject().getName();
    // A plain click is tried first and must leave no modal component behind, so the one found
    // after the popup click can be attributed to that click.
    first.browser().cellClicked (0, 3, mouseEventOn (first.browser().table));
    pump (20);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    if (hasDisplay())
    {
        // Looked at before the loop runs: a menu of a process with no window in front closes on its first tick.
        first.browser().cellClicked (0, 3,
                                     mouseEventOn (first.browser().table, {}, juce::ModifierKeys::rightButtonModifier));
        auto* menu = juce::Component::getCurrentlyModalComponent();
        EXPECT_NE (menu, nullptr) << "the row's menu is up";
        // An alert window would be modal as well, so the type is checked to make sure that a menu
        // opened and not a dialog.
        EXPECT_EQ (dynamic_cast<juce::AlertWindow*> (menu), nullptr);
        // The menu is closed and the loop run once more, so it is gone before the two editors are
        // destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        pump (60);
    }
    EXPECT_EQ (first.processor->getCurrentProgramObject().getName(), before);
}
} // namespace
