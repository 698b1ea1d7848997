// The favourites browser over favourites of all three kinds: pack presets marked in the synchronised settings,
// user presets and traces marked in their files. Row texts per kind, the settings items that count, search and
// filters, hearts forwarded to the owning browser, the row menus and their actions, loads per kind, keys and the
// reset. Headless: the browsers live in the editor, which is never shown.

#include "BrowserTestSupport.h"

#include "editor/browsers/FavouritesBrowserComponent.h"
#include "graphics/FavouriteColumnComponent.h"
#include "editor/browsers/PresetBrowserUtils.h"

#include <functional>

namespace
{
using namespace kestrune::test;

// Short names for the four bank types the tests pass to the fixture. A marked trace's row type
// follows its bank: chains give "My Trace: Complete Signal Chain", compressors "My Trace:
// Compressor" and models "My Trace: Individual Model".
constexpr auto userPresets = ProgramBankManagerStore::userPresets;
constexpr auto chains = ProgramBankManagerStore::signalChainPresets;
constexpr auto compressors = ProgramBankManagerStore::compressorPresets;
constexpr auto models = ProgramBankManagerStore::modelPresets;

/** One favourite of each kind: the pack preset "Artist Tone", the user preset "Keys" and the compressor trace
    "Glue". */
void markOneOfEachKind (FavouritesFixture& f)
{
    // The three marks are stored differently. The pack preset's mark is a settings key
    // "pack;preset" written apart from the pack, while the other two pass theirs as the last
    // argument of save and saveTrace. Nothing here collects, so callers run refreshFromPresetsTree
    // before they expect rows.
    addPack (f.processor->getProfilesManager(), "pack-a", { { "Artist Tone", { "Pop" } } });
    f.markPackPreset ("pack-a;Artist Tone");
    f.save ("Mine", "Keys", "Default", "Default", true);
    f.saveTrace (compressors, "Comps", "Glue", {}, "Ada", true);
}

//==============================================================================
TEST (FavouritesBrowser, RowsOfEachKindCarryTheirTwelveTextsAndOnlyTrueItemsOfKnownPacksCount)
{
    FavouritesFixture f;
    auto& profiles = f.processor->getProfilesManager();
    // The six values of a preset are its last texts before the Favourite text. "Plain" has six
    // different ones, so a swapped column would show. Quotes around names and values are stripped
    // for the row ("'Rock'" becomes Rock), and values left out read "Unknown", as the lone "Jazz"
    // of the preset "pack-a" shows.
    addPack (profiles, "pack-a",
             { { "\"Quoted\"", { "'Rock'", "\"Tube, Tape\"", "Opto", "Air", "Plate", "Default" } },
               { "Plain", { "Pop", "Clean", "VCA", "Tilt", "Room", "Soft" } },
               { "Unmarked", { "Pop" } },
               { "Number", { "Pop" } },
               { "pack-a", { "Jazz" } } });
    addPack (profiles, "pack-b", { { "Sleeper", { "Hidden" } } }, false);
    // A pack that is not loaded is looked up in the default bank: its row cannot carry the pack browser's mark.
    {
        // The profiles manager hands out its default bank as const, so the cast is what lets the
        // test add a program to it. The program's bank "Default" appears as both the pack and the
        // author text of the row, its TraceCategory as the category, and the five texts without
        // metadata read "Default".
        auto& defaultBank = const_cast<Sorvik::ProgramBank&> (profiles.getDefaultProgramBank());
        auto program = std::make_unique<Sorvik::Program> ("Stand-in", KestrunePrototypeProgram::get());
        program->setBank ("Default");
        program->setMetadataValue ("TraceCategory", "Misc");
        defaultBank.getPrograms().add (program.release());
    }

    // The key holds the preset name with its quotes, exactly as in the pack; only the row text
    // loses them.
    f.markPackPreset ("pack-a;\"Quoted\"");
    f.markPackPreset ("pack-a;Plain");
    // A stored false and the integer 1 both give no row: the item has to be the boolean true, not
    // merely something that converts to it.
    f.markPackPreset ("pack-a;Unmarked", false);
    f.markPackPreset ("pack-a;Number", 1);
    f.markPackPreset ("pack-a;Missing");
    f.markPackPreset ("pack-a");          // no ";": the whole key is both pack and name
    f.markPackPreset ("unknown;Plain");   // no such pack
    f.markPackPreset ("pack-b;Stand-in"); // its pack is not loaded
    f.markPackPreset ("pack-b;Sleeper");  // not in the default bank

    // A user preset takes its six category and tone texts from the pack preset it was built on,
    // here pack-a's "Plain", so the row ends in Pop, Clean, VCA, Tilt, Room and Soft.
    f.save ("Mine", "From pack", "pack-a", "Plain", true);
    // Kept in memory only: a file name holds no quotes.
    f.userPresets().addProgram ("Mine", "\"Quoted\"", makeUserPreset ("Default", "Default", true));
    // When the underlying preset cannot be found, because its pack is not loaded or the name is
    // missing from the pack, the favourite still gets a row. The pack and preset names stay and
    // the six texts read "-".
    f.save ("Mine", "Asleep", "pack-b", "Sleeper", true);
    f.save ("Mine", "Gone preset", "pack-a", "Vanished", true);
    f.save ("Mine", "Not marked", "pack-a", "Plain", false);
    // Marked like the others, yet neither gives a row: a folder called "Default" and a preset
    // called "Default" are both left out of the collection.
    f.save ("Default", "Hidden folder", "pack-a", "Plain", true);
    f.save ("Mine", "Default", "pack-a", "Plain", true);

    // The kind of trace decides which of the six values reach the row. A chain shows all six, a
    // compressor only the third and sixth (VCA, Slow), a model only the second and sixth (Crunch,
    // Hot). An empty author becomes "Unknown Username", and quotes around an author are stripped.
    f.saveTrace (chains, "Rigs", "Full Rig", { "Rock", "Tube, Tape", "Opto", "Air", "Plate", "Warm" }, "", true);
    f.saveTrace (compressors, "Comps", "Glue", { "Rock", "Tube", "VCA", "Air", "Hall", "Slow" }, "\"Quoted\"", true);
    f.saveTrace (models, "Amps", "Plexi", { "Rock", "Crunch", "Opto", "Air", "Hall", "Hot" }, "Bo", true);
    // For traces the value "Default" is emptied, with or without quotes, but the comparison minds
    // case, so "DEFAULT" survives as the only text of the six. The sixth value is not given and is
    // empty as well. Pack presets differ: the "Default" of "Quoted" stays in its row.
    f.saveTrace (chains, "Rigs", "Defaults", { "Default", "Default", "'Default'", "DEFAULT", "Default" }, "Cy", true);
    f.saveTrace (chains, "Rigs", "Unmarked", { "Rock" }, "Cy", false);
    f.saveTrace (models, "Default", "Hidden folder", {}, "Cy", true);

    f.favourites().refreshFromPresetsTree();

    // Each key is the row's type and name, each value its twelve texts joined by "|": name, pack
    // or folder, type, author or pack, underlying preset, the six category and tone texts, and
    // last the Favourite text. A "-" stands where the row has no such text.
    const std::map<juce::String, juce::String> expected {
        { "Artist/Quoted", "Quoted|pack-a|Artist|pack-a|-|Rock|Tube, Tape|Opto|Air|Plate|Default|1" },
        { "Artist/Plain", "Plain|pack-a|Artist|pack-a|-|Pop|Clean|VCA|Tilt|Room|Soft|1" },
        // The pack browser's own mark of this preset would be "pack-a;pack-a".
        { "Artist/pack-a", "pack-a|pack-a|Artist|pack-a|-|Jazz|Unknown|Unknown|Unknown|Unknown|Unknown|0" },
        { "Artist/Stand-in", "Stand-in|Default|Artist|Default|-|Misc|Default|Default|Default|Default|Default|0" },
        { "My Preset/From pack", "From pack|Mine|My Preset|pack-a|Plain|Pop|Clean|VCA|Tilt|Room|Soft|1" },
        { "My Preset/\"Quoted\"", "\"Quoted\"|Mine|My Preset|Default|Default|-|-|-|-|-|-|1" },
        { "My Preset/Asleep", "Asleep|Mine|My Preset|pack-b|Sleeper|-|-|-|-|-|-|1" },
        { "My Preset/Gone preset", "Gone preset|Mine|My Preset|pack-a|Vanished|-|-|-|-|-|-|1" },
        { "My Trace: Complete Signal Chain/Full Rig",
          "Full Rig|Rigs|My Trace: Complete Signal Chain|Unknown Username|-|Rock|Tube, Tape|Opto|Air|Plate|Warm|1" },
        { "My Trace: Compressor/Glue", "Glue|Comps|My Trace: Compressor|Quoted|-|||VCA|||Slow|1" },
        { "My Trace: Individual Model/Plexi", "Plexi|Amps|My Trace: Individual Model|Bo|-||Crunch||||Hot|1" },
        { "My Trace: Complete Signal Chain/Defaults",
          "Defaults|Rigs|My Trace: Complete Signal Chain|Cy|-||||DEFAULT|||1" },
    };
    const auto rows = f.rowsByKey();
    // Two passes are needed: this one finds rows that are missing or differ, the next one finds
    // rows that should not exist. The count check comes first because at would throw for a missing
    // key and end the test before the other rows are compared.
    for (const auto& [key, texts] : expected)
        EXPECT_EQ (rows.count (key) > 0 ? rows.at (key) : juce::String ("<no row>"), texts) << key;
    for (const auto& [key, texts] : rows)
        EXPECT_EQ (expected.count (key), 1u) << "unexpected row " << key << ": " << texts;

    // Collection order: packs in the profiles manager's order, then the banks by type, folder and name.
    EXPECT_EQ (f.favourites().header->getSortColumnId(), 2) << "a fresh table sorts by Pack / Folder";
    // No column has the id 0, so this turns sorting off and leaves the rows in the order they were
    // collected. The header reports a sort change asynchronously, hence the pump before the rows
    // are read.
    f.favourites().header->setSortColumnId (0, true);
    pump();
    EXPECT_EQ (shownRows (f.favourites(), "PresetType")[0], "Artist");
    EXPECT_EQ (f.shownFavourites().back(), "Plexi") << "the model bank comes last";
}

TEST (FavouritesBrowser, NoFavouritesShowTheMessageAndAPackStillLoadingIsWaitedForThenTheDefaultBankIsUsed)
{
    FavouritesFixture f;
    auto& browser = f.favourites();
    std::vector<int> order;
    // Passing false counts hidden columns too, so the order covers the whole header and not just
    // what is on screen.
    for (int i = 0; i < browser.header->getNumColumns (false); ++i)
        order.push_back (browser.header->getColumnIdOfIndex (i, false));
    EXPECT_EQ (order, (std::vector<int> { 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 })) << "the heart column first";
    EXPECT_EQ (browser.header->getSortColumnId(), 2);
    EXPECT_EQ (browser.getName(), "FavouritesBrowserComponent");
    EXPECT_EQ (browser.randomButton.getTooltip(), "Load random User Preset");

    // With nothing marked the collection still produces a tree, only an empty one. That empty
    // tree, not a missing one, is what swaps the table and the search box for the message; the
    // close button has to stay so that the browser can be left.
    browser.refreshState();
    ASSERT_NE (browser.allData, nullptr);
    EXPECT_EQ (browser.allData->getNumChildElements(), 0);
    EXPECT_EQ (browser.getNumRows(), 0);
    EXPECT_TRUE (browser.messageLabel.isVisible());
    EXPECT_EQ (browser.messageLabel.getText(), "No presets have been favorited");
    EXPECT_FALSE (browser.table.isVisible());
    EXPECT_FALSE (browser.searchBox.isVisible());
    EXPECT_TRUE (browser.closeButton->isVisible());

    // A pack that stays loading: the collection waits its 10 s (on a clock the test moves) and then looks the
    // marked name up in the default bank, which does not hold it.
    auto& pack = addPack (f.processor->getProfilesManager(), "pack-slow", { { "Late", { "Rock" } } }, false);
    // The state matters: a pack that is merely not loaded is looked up in the default bank, while
    // one that is loading makes the collection wait for it first.
    pack.setLoadState (ProgramBankReference::loading);
    f.markPackPreset ("pack-slow;Late");
    std::int64_t now = 0;
    {
        // The first function tells the time and the second replaces the sleep by moving that time
        // forward, so the full wait passes without real delay. The braces keep the replaced clock
        // to this one collection.
        const ProgramBankReference::ScopedWaitClock clock ({ [&] { return now; }, [&] (int ms) { now += ms; } });
        browser.refreshFromPresetsTree();
    }
    // The wait may overshoot by at most one step, because the last sleep can begin just before the
    // limit is reached.
    EXPECT_GE (now, ProgramBankReference::waitLimitMilliseconds);
    EXPECT_LE (now, ProgramBankReference::waitLimitMilliseconds + ProgramBankReference::waitStepMilliseconds);
    EXPECT_EQ (browser.getNumRows(), 0);

    // A marked user preset: the table shows.
    pack.setLoadState (ProgramBankReference::failed);
    f.save ("Mine", "Marked", "Default", "Default", true);
    browser.refreshState();
    EXPECT_TRUE (browser.table.isVisible());
    EXPECT_FALSE (browser.messageLabel.isVisible());

    // A search that leaves no row keeps the empty table on screen.
    search (browser, "nothing like it");
    browser.refreshState();
    EXPECT_EQ (browser.getNumRows(), 0);
    EXPECT_TRUE (browser.table.isVisible());
    EXPECT_FALSE (browser.messageLabel.isVisible());
}

TEST (FavouritesBrowser, SearchIsOneSubstringOverEveryColumnAndFiltersCombineAcrossAndWithinLists)
{
    FavouritesFixture f;
    auto& browser = f.favourites();
    addPack (f.processor->getProfilesManager(), "pack-a", { { "Artist Tone", { "Pop", "Clean" } } });
    f.markPackPreset ("pack-a;Artist Tone");
    // Built on the pack preset, this row also carries "pack-a", "Artist Tone" and "Pop", so it
    // matches searches and filters for those as well. "Keys two" has no such texts.
    f.save ("Mine", "Keys one", "pack-a", "Artist Tone", true);
    f.save ("Mine", "Keys two", "Default", "Default", true);
    f.saveTrace (chains, "Rigs", "Full Rig", { "Rock", "Tube, Tape" }, "Ada", true);
    // The lower-case "rock" is deliberate data: the search ignores case, but the filter on column
    // 6 does not.
    f.saveTrace (chains, "Rigs", "Clean Rig", { "rock", "Clean" }, "Ada", true);
    f.saveTrace (compressors, "Comps", "Glue", { "Rock", "Tube", "VCA" }, "Ada", true);
    // Sorting by name makes the expected lists alphabetical, whatever the order of collection.
    browser.header->setSortColumnId (1, true);
    pump();
    browser.refreshFromPresetsTree();

    struct SearchCase
    {
        const char* text;
        std::vector<juce::String> rows;
    };
    // Searches ignore case and look for the whole text as one piece, so "one keys" finds nothing
    // although both words occur in a row. "my trace: c" meets both Complete and Compressor, and
    // "pack-a" also finds "Keys one" through the pack it was built on.
    const SearchCase searches[] = {
        { "1", { "Artist Tone", "Clean Rig", "Full Rig", "Glue", "Keys one", "Keys two" } }, // every Favourite "1"
        { "KEYS", { "Keys one", "Keys two" } },
        { "keys one", { "Keys one" } }, // one substring, blank included
        { "one keys", {} },
        { "tube, tape", { "Full Rig" } },
        { "my trace: c", { "Clean Rig", "Full Rig", "Glue" } },
        { "pack-a", { "Artist Tone", "Keys one" } },
    };
    for (const auto& c : searches)
    {
        search (browser, c.text);
        EXPECT_EQ (f.shownFavourites(), c.rows) << c.text;
        EXPECT_EQ (browser.table.getNumSelectedRows(), 0) << c.text << ": nothing selected after filtering";
    }
    search (browser, "");

    // The lists are built once the search is empty again, so their values come from all six rows.
    // No model trace was saved, and so "My Trace: Individual Model" is not among the types
    // offered.
    browser.refreshFilterLists (bothFlags);
    EXPECT_EQ ((int) browser.filterComponent.lists.size(), 9);
    EXPECT_EQ (browser.filterComponent.findList (1), nullptr) << "no list for the name";
    EXPECT_EQ (browser.filterComponent.findList (11), nullptr) << "nor for the notes";
    EXPECT_EQ (browser.filterComponent.findList (3)->getValues(),
               (std::vector<juce::String> { "Artist", "My Preset", "My Trace: Complete Signal Chain",
                                            "My Trace: Compressor" }));

    struct Step
    {
        int columnId;
        juce::StringArray values;
        std::vector<juce::String> rows;
    };
    // The selections add up: a step replaces only its own column's choice, and an empty array
    // clears it. After the first step, column 3 still limits the rows while 8, 6 and 7 are tried.
    // Clearing column 3 later still leaves only "Full Rig", because "Rock" in column 6 remains
    // chosen.
    const Step steps[] = {
        { 3, { "My Trace: Complete Signal Chain", "My Trace: Compressor" }, { "Clean Rig", "Full Rig", "Glue" } },
        { 8, { "VCA" }, { "Glue" } }, // across lists
        { 8, {}, { "Clean Rig", "Full Rig", "Glue" } },
        { 6, { "Rock" }, { "Full Rig" } }, // "rock" differs in case; the compressor's category is emptied
        { 7, { "Tape" }, { "Full Rig" } }, // the second of "Tube, Tape", trimmed
        { 7, {}, { "Full Rig" } },
        { 3, {}, { "Full Rig" } },
        { 6, { "Rock", "Pop" }, { "Artist Tone", "Full Rig", "Keys one" } }, // within a list: either
        { 5, { "Artist Tone" }, { "Keys one" } },                            // a row without the attribute fails
    };
    for (const auto& s : steps)
    {
        pick (browser, s.columnId, s.values);
        EXPECT_EQ (f.shownFavourites(), s.rows) << s.columnId << " " << s.values.joinIntoString ("|");
        EXPECT_EQ (browser.table.getNumSelectedRows(), 0);
    }
}

TEST (FavouritesBrowser, HeartsForwardToTheOwningBrowserWithoutANoticeAndTheRowStaysUntilTheNextCollection)
{
    FavouritesFixture f;
    auto& browser = f.favourites();
    markOneOfEachKind (f);
    browser.refreshFromPresetsTree();
    ASSERT_EQ (browser.getNumRows(), 3);
    // The logs listen to the three owning browsers, which announce a changed heart to their
    // listeners. They must stay empty while the hearts are clicked here, or the favourites browser
    // would collect again and the row would vanish under the user's pointer.
    MessageLog packLog, userLog, traceLog;
    f.editor->packBrowser.addActionListener (&packLog);
    f.editor->userPresetBrowser.addActionListener (&userLog);
    f.editor->traceBrowser.addActionListener (&traceLog);

    struct Case
    {
        const char* name;
        int kind;
        std::function<bool()> isMarked;
    };
    // Each isMarked reads the store itself, the settings or the bank, and not the browser's row,
    // since the row keeps its old text after the click.
    const Case cases[] = {
        { "Artist Tone", FavouritesBrowserComponent::packPresetItem,
          [&] { return f.settings.getItemValue (f.settings.mPresetFavouritesNamespace, "pack-a;Artist Tone") == true; } },
        { "Keys", FavouritesBrowserComponent::userPresetItem,
          [&] { return f.bank (userPresets).findProgram ("Mine", "Keys")->isFavourited(); } },
        { "Glue", FavouritesBrowserComponent::traceItem,
          [&] { return f.bank (compressors).findProgram ("Comps", "Glue")->isFavourited(); } },
    };
    for (const auto& c : cases)
    {
        const auto row = f.rowOf (c.name);
        // Passing no existing component makes the browser create a new one, which then belongs to
        // the caller; that is why the loop deletes it at its end.
        auto* cell = dynamic_cast<PresetBrowserUtils::FavouriteColumnComponent*> (
            browser.refreshComponentForCell (row, 12, false, nullptr));
        ASSERT_NE (cell, nullptr) << c.name;
        EXPECT_EQ (cell->getRow(), c.kind) << "the heart carries the row's kind";
        EXPECT_TRUE (cell->button.getToggleState()) << c.name;
        // Cleared for each kind, so that the flag found set below must come from this click and
        // not from the one before.
        browser.favouritesChanged = false;

        // triggerClick only posts the click, so nothing has been stored until pump has run the
        // message loop.
        cell->button.triggerClick();
        pump();
        EXPECT_FALSE (cell->button.getToggleState()) << c.name;
        EXPECT_FALSE (c.isMarked()) << c.name << ": stored by the owning browser";
        EXPECT_TRUE (browser.favouritesChanged);
        EXPECT_EQ (f.rowOf (c.name), row) << "the row stays, its text unchanged";
        EXPECT_EQ (browser.getRow (row)->getStringAttribute ("Favourite"), "1");
        delete cell;
    }
    EXPECT_TRUE (packLog.messages.isEmpty()) << "forwarded with notify false";
    EXPECT_TRUE (userLog.messages.isEmpty());
    EXPECT_TRUE (traceLog.messages.isEmpty());
    EXPECT_FALSE (f.editor->packBrowser.isFavourite (-1, "pack-a", "Artist Tone"));

    // The owning browsers' hearts show the new state when their cells are next refreshed.
    auto& traces = f.editor->traceBrowser;
    ASSERT_EQ (traces.getNumRows(), 1);
    const auto traceRow = 0;
    // The trace browser has its heart in column 11, not 12. The cell is asked for anew because the
    // click above went past this browser's own components.
    std::unique_ptr<juce::Component> traceCell (traces.refreshComponentForCell (traceRow, 11, false, nullptr));
    EXPECT_FALSE (dynamic_cast<PresetBrowserUtils::FavouriteColumnComponent&> (*traceCell).button.getToggleState());

    // Hiding and showing collects again: every row is gone.
    browser.setVisible (true);
    EXPECT_EQ (browser.getNumRows(), 0);
    EXPECT_FALSE (browser.favouritesChanged);

    // A kind out of range stores nothing anywhere but still marks the rows as stale; it is no favourite.
    browser.setFavourite (-1, "Mine", "Keys", true, true);
    EXPECT_TRUE (browser.favouritesChanged);
    EXPECT_FALSE (f.bank (userPresets).findProgram ("Mine", "Keys")->isFavourited());
    EXPECT_FALSE (browser.isFavourite (7, "Mine", "Keys"));
    // Hiding clears the flag too, even though it was set by a call that stored nothing.
    browser.setVisible (false);
    EXPECT_FALSE (browser.favouritesChanged);

    // A heart marked in another browser announces itself, and the favourites browser collects at once.
    f.editor->userPresetBrowser.setFavourite (-1, "Mine", "Keys", true, true);
    pump();
    EXPECT_EQ (f.shownFavourites(), (std::vector<juce::String> { "Keys" }));
    // The logs were declared after the fixture and are destroyed before it, so they have to leave
    // the browsers' listener lists while both still exist.
    f.editor->packBrowser.removeActionListener (&packLog);
    f.editor->userPresetBrowser.removeActionListener (&userLog);
    f.editor->traceBrowser.removeActionListener (&traceLog);
}

TEST (FavouritesBrowser, KindsComeFromThePresetTypeTextWithItsCaseRules)
{
    struct Case
    {
        const char* type;
        int kind;
        int menuItem;
        const char* menuText;
    };
    // "Artist" and "My Preset" are compared as whole texts without regard to case. A trace is
    // recognised by "My Trace: " anywhere in the text, case included, so "Old My Trace: " counts
    // while "My Trace" lacks the colon and blank. Menu ids do not follow the kinds: kind 1 has
    // item 3, kind 2 has item 2.
    const Case cases[] = {
        { "Artist", 0, 1, "Show in Artist Expansion Browser" },
        { "ARTIST", 0, 1, "Show in Artist Expansion Browser" },
        { "my preset", 1, 3, "Show in My Presets Browser" },
        { "My Trace: Compressor", 2, 2, "Show in My Traces Browser" },
        { "Old My Trace: ", 2, 2, "Show in My Traces Browser" },
        { "My Trace", -1, 0, "" },
        { "my trace: Compressor", -1, 0, "" },
        { "", -1, 0, "" },
    };
    juce::XmlElement rows ("data");
    // One child per case in the same order, so the row index passed to getItemKind is also the
    // index of the case.
    for (const auto& c : cases)
        rows.createNewChildElement ("item")->setAttribute ("PresetType", c.type);

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ (FavouritesBrowserComponent::getItemKind (&rows, i), c.kind) << c.type;
        auto menu = FavouritesBrowserComponent::makeRowMenu (c.kind);
        EXPECT_EQ (menu.getNumItems(), c.menuItem == 0 ? 0 : 1) << c.type;
        // For a type of no kind the menu is empty and this loop does not run; the count checked
        // above covers that case.
        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        {
            EXPECT_EQ (item.getItem().itemID, c.menuItem);
            EXPECT_EQ (item.getItem().text, c.menuText);
            EXPECT_TRUE (item.getItem().isEnabled);
            EXPECT_FALSE (item.getItem().isTicked);
        }
    }
    EXPECT_EQ (FavouritesBrowserComponent::getItemKind (&rows, (int) std::size (cases)), -1) << "no such row";
    EXPECT_EQ (FavouritesBrowserComponent::getItemKind (nullptr, 0), -1);
}

TEST (FavouritesBrowser, ShowInActionsOpenTheOwningBrowserOnTheItemWithSearchAndFiltersClearedAndLoadNothing)
{
    FavouritesFixture f;
    auto& browser = f.favourites();
    f.save ("Mine", "Keys", "Default", "Default", true);
    // This preset, "Plexi" and "Other Tone" are not favourites. They give each owning browser a
    // second row, so that selecting the right item and clearing the search can both be seen.
    f.save ("Mine", "Other", "Default", "Default", false);
    f.saveTrace (compressors, "Comps", "Glue", {}, "Ada", true);
    f.saveTrace (models, "Amps", "Plexi", {}, "Ada", false);
    auto& profiles = f.processor->getProfilesManager();
    addPack (profiles, "pack-a", { { "Artist Tone", { "Pop" } }, { "Other Tone", { "Rock" } } });
    addPack (profiles, "pack-b", { { "Elsewhere", { "Pop" } } });
    f.markPackPreset ("pack-a;Artist Tone");
    browser.refreshFromPresetsTree();
    // Compared again near the end. The compressor trace loaded in between changes a model in the
    // current program but not the program's name.
    const auto before = f.processor->getCurrentProgramObject().getName();

    // The pack browser on another pack, searching there: the row's pack shows, the preset selected.
    auto& packs = f.editor->packBrowser;
    // Both settings would hide the wanted preset: the active pack does not hold "Artist Tone", and
    // the text "else" does not match it. The action has to change the pack and clear the search
    // before it can select the row.
    packs.setActivePack ("pack-b");
    packs.refreshState();
    search (packs, "else");
    f.editor->presetTabs.setVisible (true);
    browser.setVisible (true);
    browser.performMenuAction (f.rowOf ("Artist Tone"), FavouritesBrowserComponent::showInPackBrowserItem);
    packs.refreshState();
    EXPECT_TRUE (packs.isVisible());
    EXPECT_FALSE (browser.isVisible());
    EXPECT_FALSE (f.editor->traceBrowser.isVisible());
    EXPECT_FALSE (f.editor->userPresetBrowser.isVisible());
    EXPECT_FALSE (f.editor->presetTabs.isVisible());
    EXPECT_EQ (packs.activePackId, "pack-a");
    EXPECT_EQ (packs.searchText, "");
    EXPECT_EQ (shownRows (packs, "Preset"), (std::vector<juce::String> { "Artist Tone", "Other Tone" }));
    // The selected row is -1 when nothing is selected, so the test stops here rather than use it
    // as an index in the next line.
    ASSERT_GE (packs.table.getSelectedRow(), 0);
    EXPECT_EQ (packs.getRow (packs.table.getSelectedRow())->getStringAttribute ("Preset"), "Artist Tone");

    // A pack that is no longer installed: nothing happens.
    packs.setVisible (false);
    browser.setVisible (true);
    // The action takes the pack from the row's PackFolder, so changing that attribute is enough to
    // make the row point to a pack nobody installed. The browser then stays open and the pack
    // browser keeps its former pack.
    browser.getRow (f.rowOf ("Artist Tone"))->setAttribute ("PackFolder", "pack-gone");
    browser.performMenuAction (f.rowOf ("Artist Tone"), FavouritesBrowserComponent::showInPackBrowserItem);
    EXPECT_TRUE (browser.isVisible());
    EXPECT_FALSE (packs.isVisible());
    EXPECT_EQ (packs.activePackId, "pack-a");

    // The trace browser left filtered to models, searching, with a filter selection and the second slot asked.
    auto& traces = f.editor->traceBrowser;
    // Five things stand between the user and "Glue": the type mode, the slot flag, the search, the
    // filter choice and the present row list. One row, "Plexi", is left before the action;
    // afterwards both traces are listed.
    traces.traceTypeMode = 3;
    traces.loadIntoSecondCompressor = true;
    traces.applyFilters (bothFlags);
    search (traces, "plexi");
    traces.refreshFilterLists (bothFlags);
    pick (traces, 2, { "Amps" });
    ASSERT_EQ (traces.getNumRows(), 1);
    browser.setVisible (true);

    browser.performMenuAction (f.rowOf ("Glue"), FavouritesBrowserComponent::showInTraceBrowserItem);
    EXPECT_TRUE (traces.isVisible());
    EXPECT_FALSE (browser.isVisible());
    EXPECT_FALSE (f.editor->userPresetBrowser.isVisible());
    EXPECT_FALSE (f.editor->packBrowser.isVisible());
    EXPECT_EQ (traces.traceTypeMode, 0) << "every kind shows again";
    EXPECT_FALSE (traces.loadIntoSecondCompressor);
    EXPECT_EQ (traces.searchText, "");
    EXPECT_FALSE (traces.filterComponent.hasSelection());
    EXPECT_EQ (traces.getNumRows(), 2);
    ASSERT_GE (traces.table.getSelectedRow(), 0);
    EXPECT_EQ (traces.getRow (traces.table.getSelectedRow())->getStringAttribute ("TraceName"), "Glue");
    // A compressor loaded from there goes to the first slot.
    traces.returnKeyPressed (traces.table.getSelectedRow());
    pump();
    EXPECT_EQ (f.loaded ("CompressorModel"), "Ref|Comps|Glue");

    // The user preset browser, searching for something else.
    auto& presets = f.editor->userPresetBrowser;
    search (presets, "other");
    browser.setVisible (true);
    traces.setVisible (false);
    browser.performMenuAction (f.rowOf ("Keys"), FavouritesBrowserComponent::showInUserPresetBrowserItem);
    EXPECT_TRUE (presets.isVisible());
    EXPECT_FALSE (browser.isVisible());
    EXPECT_FALSE (traces.isVisible());
    EXPECT_EQ (presets.searchText, "");
    EXPECT_EQ (presets.getNumRows(), 2);
    ASSERT_GE (presets.table.getSelectedRow(), 0);
    EXPECT_EQ (presets.getRow (presets.table.getSelectedRow())->getStringAttribute ("PresetName"), "Keys");
    pump();
    EXPECT_EQ (f.processor->getCurrentProgramObject().getName(), before) << "showing loads nothing";

    // A choice that arrives for a row that no longer exists, or a dismissed menu, does nothing.
    browser.setVisible (true);
    presets.setVisible (false);
    // Only three favourites exist, so row 17 is out of range. The second call uses item 0, which
    // is what a popup menu returns when it is closed without a choice.
    browser.performMenuAction (17, FavouritesBrowserComponent::showInUserPresetBrowserItem);
    browser.performMenuAction (0, 0);
    EXPECT_TRUE (browser.isVisible());
    EXPECT_FALSE (presets.isVisible());
}

TEST (FavouritesBrowser, EachKindLoadsItsOwnWayAndKeysWrapJumpAndLeaveSpaceToTheTable)
{
    FavouritesFixture f;
    auto& browser = f.favourites();
    markOneOfEachKind (f);
    f.saveTrace (models, "Amps", "Plexi", {}, "Ada", true);
    browser.refreshFromPresetsTree();
    // With sorting off, the rows keep the collection order: row 0 is the pack preset, 1 the user
    // preset, 2 the compressor trace and 3 the model trace. The row numbers below rely on this.
    browser.header->setSortColumnId (0, true);
    pump();
    ASSERT_EQ (f.shownFavourites(), (std::vector<juce::String> { "Artist Tone", "Keys", "Glue", "Plexi" }));

    // A trace type that names no folder, a row of no kind, rows outside the table: nothing loads.
    browser.filteredData->getChildElement (3)->setAttribute ("PresetType", "My Trace: Nothing");
    browser.filteredData->getChildElement (2)->setAttribute ("PresetType", "Something");
    for (const auto row : { 3, 2, 4, -1 })
        browser.loadPresetAtRow (row);
    pump();
    EXPECT_NE (f.loaded ("SaturationModel"), "Ref|Amps|Plexi");
    EXPECT_NE (f.loaded ("CompressorModel"), "Ref|Comps|Glue");
    browser.refreshFromPresetsTree();

    // No pump follows this load, unlike the other three, because a pack preset is in place when
    // the call returns. User presets and traces arrive through the message loop.
    browser.loadPresetAtRow (0);
    EXPECT_EQ (f.loaded ("ProfilePack"), "pack-a") << "a pack preset loads at once through the processor";
    EXPECT_EQ (f.loaded ("ProfileName"), "Artist Tone");
    browser.loadPresetAtRow (1);
    pump();
    EXPECT_EQ (f.processor->getCurrentProgramObject().getName(), "Keys");
    browser.loadPresetAtRow (2);
    pump();
    EXPECT_EQ (f.loaded ("CompressorModel"), "Ref|Comps|Glue") << "the first compressor slot";
    EXPECT_NE (f.loaded ("Compressor2Model"), "Ref|Comps|Glue");
    browser.loadPresetAtRow (3);
    pump();
    EXPECT_EQ (f.loaded ("SaturationModel"), "Ref|Amps|Plexi");

    // Arrows load and wrap; letters jump on the sorted column, else on "Pack / Folder"; space is the table's.
    const auto press = [&] (const juce::KeyPress& key) { return browser.keyPressed (key, &browser.table); };
    const auto down = juce::KeyPress (juce::KeyPress::downKey), up = juce::KeyPress (juce::KeyPress::upKey);
    browser.table.deselectAllRows();
    EXPECT_TRUE (press (down));
    EXPECT_EQ (browser.table.getSelectedRow(), 0) << "down with nothing selected";
    EXPECT_EQ (f.loaded ("ProfileName"), "Artist Tone");
    EXPECT_TRUE (press (up));
    pump();
    EXPECT_EQ (browser.table.getSelectedRow(), 3) << "up from row 0 wraps to the last";
    EXPECT_EQ (f.loaded ("SaturationModel"), "Ref|Amps|Plexi");
    EXPECT_TRUE (press (down));
    EXPECT_EQ (browser.table.getSelectedRow(), 0) << "down from the last wraps to row 0";

    // Taken after the last arrow key, which loaded row 0, so any load caused by a letter would
    // change one of these two values.
    const auto loadedName = f.processor->getCurrentProgramObject().getName();
    const auto loadedPack = f.loaded ("ProfileName");
    // The folders are pack-a, Mine, Comps and Amps in row order, so "c" lands on row 2.
    EXPECT_TRUE (press (juce::KeyPress ('c', {}, 'c')));
    EXPECT_EQ (browser.table.getSelectedRow(), 2) << "unsorted: the letter meets \"Pack / Folder\" (Comps)";
    browser.header->setSortColumnId (3, true);
    pump();
    EXPECT_TRUE (press (juce::KeyPress ('m', {}, 'm')));
    EXPECT_EQ (browser.getRow (browser.table.getSelectedRow())->getStringAttribute ("PresetType"), "My Preset")
        << "sorted by Preset Type";
    // Returning false leaves the key unhandled, which is how it gets on to the table.
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_FALSE (browser.keyPressed (juce::KeyPress ('m', {}, 'm'), &browser.searchBox));
    pump();
    EXPECT_EQ (f.processor->getCurrentProgramObject().getName(), loadedName) << "jumps load nothing";
    EXPECT_EQ (f.loaded ("ProfileName"), loadedPack);
}

TEST (FavouritesBrowser, TheResetForgetsTheSelectionPutsTheSearchAsideAndClearsTheFilters)
{
    FavouritesFixture f;
    auto& browser = f.favourites();
    f.save ("Mine", "Keys", "Default", "Default", true);
    f.save ("Mine", "Pads", "Default", "Default", true);
    browser.refreshFromPresetsTree();
    EXPECT_EQ (browser.selectedFolder, "");
    EXPECT_EQ (browser.selectedName, "");

    browser.selectPreset ("Mine", "Pads");
    EXPECT_EQ (browser.getRow (browser.table.getSelectedRow())->getStringAttribute ("PresetName"), "Pads");
    // The search hides the row selected just before. The reset therefore has to clear the
    // remembered folder and name as well, or the hidden selection would come back with the rows.
    search (browser, "keys");
    browser.refreshFilterLists (bothFlags);
    pick (browser, 2, { "Mine" });

    // The text is moved and not lost: searchText becomes empty and prevSearchText takes "keys",
    // from where the search box can fetch it.
    browser.resetSearchAndFilters();
    EXPECT_EQ (browser.selectedFolder, "");
    EXPECT_EQ (browser.selectedName, "");
    EXPECT_EQ (browser.searchText, "");
    EXPECT_EQ (browser.prevSearchText, "keys");
    EXPECT_EQ (browser.searchBox.getText(), "");
    EXPECT_FALSE (browser.filterComponent.hasSelection());
    EXPECT_EQ (browser.getNumRows(), 2);
    browser.refreshState();
    EXPECT_EQ (browser.table.getNumSelectedRows(), 0) << "no loaded item to select";

    // Again with an empty search: the put-aside text stays; the search box's focus brings it back.
    browser.resetSearchAndFilters();
    EXPECT_EQ (browser.prevSearchText, "keys");
    // Called directly because the editor is never shown and so gets no real keyboard focus.
    browser.searchBox.onFocusGained (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (browser.searchText, "keys");
    EXPECT_EQ (f.shownFavourites(), (std::vector<juce::String> { "Keys" }));

    // The session values leave with the browser.
    f.editor.reset();
    EXPECT_EQ (f.processor->getSessionMetadata ("FavouritesBrowserSearchText"), "keys");
    EXPECT_EQ (f.processor->getSessionMetadata ("FavouritesBrowserPrevSearchText"), "");
    EXPECT_EQ (f.processor->favouritesTableLayout.size(), 12u);
}
} // namespace
