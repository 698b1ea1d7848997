// The trace browser on captures of all three kinds saved to disk: row texts per kind, the kind filter with its
// message, search, filters within and across lists, selection by folder and name, keys, loads into the right
// slot, the reset and the session values it leaves. Headless: the browser lives in the editor, never shown.

#include "BrowserTestSupport.h"

#include "editor/browsers/TraceBrowserComponent.h"
#include "editor/panels/ModulePanelHelpers.h"

#include <map>

namespace
{
using namespace kestrune::test;

// Both readers go to the live browser inside the editor and keep nothing, so a call shows the
// state after the latest filter, sort or rebuild. They need an open editor: once a test has reset
// it, only the processor may still be asked.
struct TraceFixture : BrowserFixture
{
    TraceBrowserComponent& traces() const
    {
        return editor->traceBrowser;
    }
    std::vector<juce::String> shownTraces (const char* attribute = "TraceName") const
    {
        return shownRows (traces(), attribute);
    }

    /** Every row of allData by name: its eleven texts in column order. */
    std::map<juce::String, juce::StringArray> rowsByName() const
    {
        // The rows come from allData, so the search, the mode and the sort order have no influence
        // on the result. The name is the map's key: two traces of the same name in different
        // folders or kinds would collapse into one entry, so a test using this must give its
        // traces distinct names.
        std::map<juce::String, juce::StringArray> rows;
        for (const auto* row : traces().allData->getChildIterator())
        {
            juce::StringArray texts;
            // Column ids count from 1. Columns 5 to 10 hold the six description texts and column
            // 11 the favourite mark as "0" or "1".
            for (int id = 1; id <= 11; ++id)
                texts.add (traces().getCell (*row, id));
            rows[row->getStringAttribute ("TraceName")] = texts;
        }
        return rows;
    }

    // The mode is written as a plain field, so the helper does the follow-up work itself: first
    // the rows are filtered again, then refreshState settles whether the table or the message is
    // visible. Tests that look only at the rows set the field and call applyFilters alone.
    void setMode (int mode)
    {
        traces().traceTypeMode = mode;
        traces().applyFilters (bothFlags);
        traces().refreshState();
    }

    // An attribute that is not a string gives an empty text, because get<std::string>() throws on
    // any other JSON type. A slot holding no text therefore fails its comparison with a readable
    // message and does not end the test with an exception.
    juce::String loaded (const char* attribute) const
    {
        const auto& value = processor->getProgramAttribute (attribute);
        return value.is_string() ? juce::String (value.get<std::string>()) : juce::String();
    }
};

constexpr auto chains = ProgramBankManagerStore::signalChainPresets;
constexpr auto compressors = ProgramBankManagerStore::compressorPresets;
constexpr auto models = ProgramBankManagerStore::modelPresets;

//==============================================================================
TEST (TraceBrowser, RowTextsFollowTheKindWithDefaultsBlankedAndUnknownUsers)
{
    TraceFixture f;
    // The user is saved as an empty text here and the row must show "Unknown Username". A chain
    // keeps all six descriptions, and the comma in "Tube, Tape" stays inside its one cell.
    f.saveTrace (chains, "Rigs", "Full Rig", { "Rock", "Tube, Tape", "Opto", "Air", "Plate", "Warm" }, "");
    // For a compressor just the third and sixth descriptions reach the row, "VCA" and "Slow"; the
    // other four are saved but expected blank. The quotes around the user name are stripped.
    f.saveTrace (compressors, "Comps", "Glue", { "Rock", "Tube", "VCA", "Air", "Hall", "Slow" }, "\"Quoted\"");
    f.saveTrace (models, "Amps", "Plexi", { "Rock", "Crunch", "Opto", "Air", "Hall", "Hot" }, "Bo");
    // Blanking goes by the exact spelling "Default": of the six texts, "default" and "DEFAULT"
    // survive in columns 6 and 8.
    f.saveTrace (chains, "Rigs", "Defaults", { "Default", "default", "Default", "DEFAULT", "Default", "Default" });
    // A null, a number and three entries left out must all end as empty cells, while "Opto"
    // between them keeps its column. The last argument is the heart, expected as "1".
    f.saveTrace (chains, "Rigs", "Sparse", { nullptr, 7, "Opto" }, "Cy", true);
    f.saveTrace (chains, "Default", "Hidden folder");
    f.saveTrace (chains, "Rigs", "Default");

    const auto rows = f.rowsByName();
    const std::map<juce::String, juce::StringArray> expected {
        { "Full Rig",
          { "Full Rig", "Rigs", "Unknown Username", "Complete Signal Chain", "Rock", "Tube, Tape", "Opto", "Air",
            "Plate", "Warm", "0" } },
        { "Glue", { "Glue", "Comps", "Quoted", "Compressor", "", "", "VCA", "", "", "Slow", "0" } },
        { "Plexi", { "Plexi", "Amps", "Bo", "Individual Model", "", "Crunch", "", "", "", "Hot", "0" } },
        { "Defaults",
          { "Defaults", "Rigs", "Ada", "Complete Signal Chain", "", "default", "", "DEFAULT", "", "", "0" } },
        { "Sparse", { "Sparse", "Rigs", "Cy", "Complete Signal Chain", "", "", "Opto", "", "", "", "1" } },
    };
    EXPECT_EQ (rows.size(), expected.size()) << "no \"Default\" folder or program";
    // A row that is missing compares as an empty text, so the failure names the trace; rows.at
    // would throw and hide the remaining comparisons.
    for (const auto& [name, texts] : expected)
        EXPECT_EQ (rows.count (name) > 0 ? rows.at (name).joinIntoString ("|") : juce::String(),
                   texts.joinIntoString ("|"))
            << name;
    EXPECT_TRUE (f.traces().hasCompleteChains && f.traces().hasCompressors && f.traces().hasIndividualModels);

    // Sorted by type forwards, the name breaking ties, as a fresh table is.
    EXPECT_EQ (f.shownTraces(), (std::vector<juce::String> { "Defaults", "Full Rig", "Sparse", "Glue", "Plexi" }));
}

TEST (TraceBrowser, EachModeShowsItsKindOrTheMessageWhenThatKindHasNoTrace)
{
    TraceFixture f;
    auto& browser = f.traces();
    browser.refreshState();
    EXPECT_TRUE (browser.messageLabel.isVisible()) << "no traces at all";
    EXPECT_EQ (browser.messageLabel.getText(), "Add Traces here using the Captra or Discover...");

    f.saveTrace (chains, "Rigs", "Chain");
    f.saveTrace (models, "Amps", "Model");

    // No compressor is saved, so mode 2 is the case that brings the message back although the
    // browser does hold traces. The table and the search box must be visible exactly when the
    // message is not.
    struct Case
    {
        int mode;
        bool message;
        std::vector<juce::String> rows;
    };
    const Case cases[] = {
        { 0, false, { "Chain", "Model" } },
        { 1, false, { "Chain" } },
        { 2, true, {} },
        { 3, false, { "Model" } },
    };
    for (const auto& c : cases)
    {
        f.setMode (c.mode);
        EXPECT_EQ (browser.messageLabel.isVisible(), c.message) << c.mode;
        EXPECT_EQ (browser.table.isVisible(), ! c.message) << c.mode;
        EXPECT_EQ (browser.searchBox.isVisible(), ! c.message) << c.mode;
        EXPECT_EQ (f.shownTraces(), c.rows) << c.mode;
    }

    // A search that hides every row leaves the empty table on screen.
    f.setMode (0);
    search (browser, "nothing like it");
    browser.refreshState();
    EXPECT_EQ (browser.getNumRows(), 0);
    EXPECT_TRUE (browser.table.isVisible());
    EXPECT_FALSE (browser.messageLabel.isVisible());

    // A rebuild keeps the mode and the search.
    search (browser, "");
    f.setMode (3);
    // The message is handed to the callback directly, without the message loop, so the rebuild is
    // complete when the next lines read the mode and the rows.
    browser.actionListenerCallback ("Program Metadata Change");
    EXPECT_EQ (browser.traceTypeMode, 3);
    EXPECT_EQ (f.shownTraces(), (std::vector<juce::String> { "Model" }));
}

TEST (TraceBrowser, SearchTakesFavouritesForOneAndFiltersCombineAcrossAndWithinLists)
{
    TraceFixture f;
    auto& browser = f.traces();
    f.saveTrace (chains, "Rigs", "Hearted", { "Rock", "Tube, Tape", "Opto" }, "Ada", true);
    f.saveTrace (chains, "Rigs", "Take 1", { "Rock", "Tape", "VCA" });
    f.saveTrace (chains, "Rigs", "Clean one", { "Pop", "Clean", "Opto" });
    // Sorting by name fixes the order that the lists below are written in. The header reports a
    // sort change asynchronously, hence the pump before the first read.
    browser.header->setSortColumnId (1, true);
    pump();

    search (browser, "1");
    EXPECT_EQ (f.shownTraces(), (std::vector<juce::String> { "Hearted", "Take 1" })) << "column 11 holds 1";
    // The match ignores case but needs the text as a whole: "TAKE" finds "Take 1", while the
    // "Tape" in the other columns does not match.
    search (browser, "TAKE");
    EXPECT_EQ (f.shownTraces(), (std::vector<juce::String> { "Take 1" }));
    search (browser, "");

    // The list for column 6 splits cells at the comma, trims the parts, drops duplicates and sorts
    // them: "Tube, Tape", "Tape" and "Clean" give Clean, Tape, Tube.
    browser.refreshFilterLists (bothFlags);
    EXPECT_EQ (browser.filterComponent.findList (6)->getValues(),
               (std::vector<juce::String> { "Clean", "Tape", "Tube" }));
    EXPECT_EQ (browser.filterComponent.findList (10), nullptr) << "Notes has no list";

    // The steps build on each other, because a pick leaves the other columns' choices in force. In
    // the third step Opto is still chosen in column 7, which keeps out "Take 1" with its VCA
    // although its Tape matches; the fourth step empties column 7 and "Take 1" returns.
    struct Step
    {
        int columnId;
        juce::StringArray values;
        std::vector<juce::String> rows;
    };
    const Step steps[] = {
        { 6, { "Tape" }, { "Hearted", "Take 1" } },             // the second of "Tube, Tape" matches
        { 7, { "Opto" }, { "Hearted" } },                       // and across lists
        { 6, { "Tape", "Clean" }, { "Clean one", "Hearted" } }, // or within one
        { 7, {}, { "Clean one", "Hearted", "Take 1" } },
    };
    for (const auto& s : steps)
    {
        pick (browser, s.columnId, s.values);
        EXPECT_EQ (f.shownTraces(), s.rows) << s.columnId << " " << s.values.joinIntoString ("|");
    }
}

TEST (TraceBrowser, SelectionKeysPickTheFirstShownRowAndHeartsTheEarlierBank)
{
    TraceFixture f;
    auto& browser = f.traces();
    f.saveTrace (compressors, "Shared", "Same");
    f.saveTrace (chains, "Shared", "Same");
    f.saveTrace (chains, "Other", "Else");

    // Sorting by type backwards puts the compressor above the chains, the opposite of the order in
    // which setFavourite searches the banks. Selection and favourites would otherwise agree by
    // accident. The row numbers below depend on this order, so it is asserted.
    browser.header->setSortColumnId (4, false);
    pump();
    ASSERT_EQ (f.shownTraces ("Type"),
               (std::vector<juce::String> { "Compressor", "Complete Signal Chain", "Complete Signal Chain" }));
    // Folder and name are all that is passed, and they fit both row 0 (the compressor) and row 1
    // (the chain); the upper row wins.
    browser.selectTrace ("Shared", "Same", false);
    EXPECT_EQ (browser.table.getSelectedRow(), 0) << "the first shown";
    EXPECT_EQ (browser.selectedFolder, "Shared");
    EXPECT_EQ (browser.selectedName, "Same");

    browser.selectTrace ("Shared", "Missing", false);
    EXPECT_EQ (browser.table.getNumSelectedRows(), 0);

    // With -1 as the first argument the trace is found by folder and name in the banks,
    // independent of the table. So the chain gets the heart although the compressor is the row
    // shown first.
    browser.setFavourite (-1, "Shared", "Same", true, false);
    EXPECT_TRUE (f.bank (chains).findProgram ("Shared", "Same")->isFavourited()) << "complete chains come first";
    EXPECT_FALSE (f.bank (compressors).findProgram ("Shared", "Same")->isFavourited());
    EXPECT_TRUE (browser.isFavourite (-1, "Shared", "Same"));
    EXPECT_FALSE (browser.isFavourite (-1, "Nowhere", "Same"));

    // With clearing, the search and the filters go first.
    search (browser, "else");
    browser.selectTrace ("Shared", "Same", true);
    EXPECT_EQ (browser.searchText, "");
    EXPECT_EQ (browser.prevSearchText, "else");
    EXPECT_EQ (browser.getNumRows(), 3);
    EXPECT_EQ (browser.table.getSelectedRow(), 0);
}

TEST (TraceBrowser, ArrowsLoadAndWrapAndLettersJumpOnTheFolderWhenUnsorted)
{
    TraceFixture f;
    auto& browser = f.traces();
    f.saveTrace (chains, "cables", "One");
    f.saveTrace (chains, "Cabinets", "Two");
    f.saveTrace (chains, "Amps", "Three");
    // Sort column 0 means unsorted, which leaves the built order. It compares folder names by
    // character code, so capitals come before small letters and "cables" is last.
    browser.header->setSortColumnId (0, true);
    pump();
    ASSERT_EQ (f.shownTraces ("Folder"), (std::vector<juce::String> { "Amps", "Cabinets", "cables" }));

    const auto press = [&] (juce::juce_wchar c)
    { return browser.keyPressed (juce::KeyPress (c, {}, c), &browser.table); };
    const auto loaded = [&] { return juce::String (f.processor->getCurrentProgramObject().getName()); };

    browser.table.selectRow (2);
    browser.keyPressed (juce::KeyPress (juce::KeyPress::downKey), &browser.table);
    pump();
    EXPECT_EQ (browser.table.getSelectedRow(), 0);
    EXPECT_EQ (loaded(), "Three") << "down on the last row loads row 0";
    browser.table.deselectAllRows();
    browser.keyPressed (juce::KeyPress (juce::KeyPress::upKey), &browser.table);
    pump();
    EXPECT_EQ (browser.table.getSelectedRow(), 2);
    EXPECT_EQ (loaded(), "One") << "up with nothing selected loads the last row";

    // The jump first tries the capital of the typed letter and then goes up through the codes. 'c'
    // stops at once at "Cabinets"; 'd' starts at D (68), finds no folder until small c (99) and
    // lands on "cables".
    EXPECT_TRUE (press ('c'));
    EXPECT_EQ (browser.table.getSelectedRow(), 1) << "capital C first";
    EXPECT_TRUE (press ('d'));
    EXPECT_EQ (browser.table.getSelectedRow(), 2) << "small c only after every code from D";
    EXPECT_EQ (loaded(), "One") << "a jump does not load";
}

TEST (TraceBrowser, CompressorsLoadIntoTheSlotThatAskedAndModelsIntoTheColourModule)
{
    TraceFixture f;
    auto& browser = f.traces();
    f.saveTrace (compressors, "Comps", "Glue");
    f.saveTrace (models, "Amps", "Plexi");
    f.saveTrace (chains, "Rigs", "Whole");
    juce::Component panel;
    f.editor->addChildComponent (panel);
    // For a name that is not shown the result is the number of rows, an index just past the table.
    // Loading such a row does nothing, so a wrong name shows up as a failed expectation.
    const auto rowOf = [&] (const char* name)
    {
        const auto names = f.shownTraces();
        return (int) (std::find (names.begin(), names.end(), juce::String (name)) - names.begin());
    };

    // The second compressor slot's panel opens the browser: mode 2, the trace selected, search cleared.
    search (browser, "zzz");
    ModulePanelHelpers::openTraceBrowser (panel, 2, true, "Comps", "Glue");
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.traceTypeMode, 2);
    EXPECT_EQ (f.shownTraces(), (std::vector<juce::String> { "Glue" }));
    EXPECT_EQ (browser.table.getSelectedRow(), 0);
    browser.cellDoubleClicked (0, 1, mouseEventOn (browser.table));
    pump();
    EXPECT_EQ (f.loaded ("Compressor2Model"), "Ref|Comps|Glue");
    // The first slot is checked as well, because a load that ignored the remembered slot would
    // write there.
    EXPECT_NE (f.loaded ("CompressorModel"), "Ref|Comps|Glue");

    // The close button forgets the slot; the favourites browser's opener then loads into the first.
    browser.closeButton->triggerClick();
    pump();
    EXPECT_FALSE (browser.isVisible());
    EXPECT_FALSE (browser.loadIntoSecondCompressor);
    // The browser was left in mode 2, so the mode is put back to 0 to match an opener that shows
    // all kinds. The filters must run before selectTrace, which looks among the shown rows.
    browser.traceTypeMode = 0;
    browser.applyFilters (bothFlags);
    browser.selectTrace ("Comps", "Glue", true);
    browser.returnKeyPressed (browser.table.getSelectedRow());
    pump();
    EXPECT_EQ (f.loaded ("CompressorModel"), "Ref|Comps|Glue");

    // The preamp panel's opener: mode 3, and a model goes to the colour module.
    ModulePanelHelpers::openTraceBrowser (panel, 3, false, "Amps", "Plexi");
    EXPECT_EQ (f.shownTraces(), (std::vector<juce::String> { "Plexi" }));
    browser.loadPresetAtRow (0);
    pump();
    EXPECT_EQ (f.loaded ("SaturationModel"), "Ref|Amps|Plexi");

    // A complete chain becomes the preset; a row outside the table loads nothing.
    browser.traceTypeMode = 0;
    browser.applyFilters (bothFlags);
    browser.loadPresetAtRow (rowOf ("Whole"));
    pump();
    EXPECT_EQ (f.processor->getCurrentProgramObject().getName(), "Whole");
    // There are three rows, so 17 is outside the table; the preset loaded before must stay and
    // still be marked as the loaded row.
    browser.loadPresetAtRow (17);
    pump();
    EXPECT_EQ (f.processor->getCurrentProgramObject().getName(), "Whole");
    EXPECT_TRUE (browser.isLoadedRow (rowOf ("Whole")));
    f.editor->removeChildComponent (&panel);
}

TEST (TraceBrowser, AResetClearsModeSearchAndFiltersAndTheSessionValuesLeaveWithTheBrowser)
{
    TraceFixture f;
    f.saveTrace (chains, "Rigs", "Loaded", { "Rock" });
    f.saveTrace (chains, "Rigs", "Other", { "Pop" });
    f.saveTrace (models, "Amps", "Model");
    auto& browser = f.traces();
    // A fresh table is sorted by type and then by name, so row 0 is the chain "Loaded", ahead of
    // "Other" and the model.
    browser.loadPresetAtRow (0);
    pump();
    ASSERT_EQ (f.processor->getCurrentProgramObject().getName(), "Loaded");

    // Mode, search and filter are all set so that the reset has each of them to undo. Both chains
    // match "o"; it is the Pop filter that leaves "Other" alone, which also hides the loaded
    // trace.
    f.setMode (1);
    search (browser, "o");
    browser.refreshFilterLists (bothFlags);
    pick (browser, 5, { "Pop" });
    ASSERT_EQ (f.shownTraces(), (std::vector<juce::String> { "Other" }));

    browser.resetSearchAndFilters();
    EXPECT_EQ (browser.traceTypeMode, 0);
    EXPECT_EQ (browser.searchText, "");
    EXPECT_EQ (browser.prevSearchText, "o");
    EXPECT_FALSE (browser.filterComponent.hasSelection());
    EXPECT_EQ (browser.getNumRows(), 3);
    // The reset restores the rows but the selection follows in refreshState. The row is compared
    // by name, so the check does not depend on where the sort puts it.
    browser.refreshState();
    EXPECT_EQ (f.shownTraces()[(std::size_t) browser.table.getSelectedRow()], "Loaded") << "the loaded trace";

    browser.traceTypeMode = 3;
    browser.showFilterButton.triggerClick();
    pump();
    search (browser, "mod");
    // Destroying the editor makes the browser write its values to the processor's session
    // metadata. From here on the reference called browser dangles, so the checks read from the
    // processor.
    f.editor.reset();
    // The values are held as JSON, so the type counts in the comparison too: a mode stored as the
    // text "3" would not equal the number 3. The previous search is "o", put aside by the reset
    // above.
    struct Value
    {
        const char* key;
        nlohmann::json value;
    };
    for (const auto& v : { Value { "TraceBrowserTraceTypeMode", 3 }, Value { "TraceBrowserSearchText", "mod" },
                           Value { "TraceBrowserPrevSearchText", "o" }, Value { "TraceBrowserFilterVisible", true } })
        EXPECT_EQ (f.processor->getSessionMetadata (v.key), v.value) << v.key;
}
} // namespace
