// The filter lists and the filter pane on their own: values offered and their order, selections and what the
// listener hears, keys, the pane's layout sources, its header menu, width and column drags, the value refresh
// rules and the sideways wheel. Headless: events are made and handed to the components as JUCE would.

#include "BrowserTestSupport.h"

#include "editor/browsers/BrowserFilterComponent.h"
#include "editor/browsers/BrowserFilterViewport.h"
#include "settings/KestruneGlobalSettings.h"

#include <cmath>

namespace
{
using namespace kestrune::test;
using Options = BrowserFilterComponent::RefreshOptions;

/** What a list's listener heard, in order: "sel:<values joined by |>" or "click". */
struct Heard final : BrowserFilterListComponent::Listener
{
    void filterSelectionChanged (int columnId, juce::StringArray selected) override
    {
        // An empty selection comes out as "2 sel:" with nothing after the colon, so clearing a
        // list can be told apart from no call at all.
        events.add (juce::String (columnId) + " sel:" + selected.joinIntoString ("|"));
    }
    void filterListClicked (int columnId) override
    {
        events.add (juce::String (columnId) + " click");
    }
    // One array takes both callbacks, which is what lets a test check that a selection is reported
    // before its click. Tests clear it before the step they examine.
    juce::StringArray events;
};

std::vector<juce::String> valuesOf (const BrowserFilterListComponent& list)
{
    return list.getValues();
}

// The sequence here is the factory order, and the ids double as settings keys and as menu item ids
// for showing and hiding a column.
const std::vector<std::pair<int, juce::String>> fourColumns {
    { 2, "Folder" }, { 3, "User" }, { 4, "Type" }, { 5, "Category" }
};

// Reads the column order from the sequence of pane.lists, not from x positions, so a hidden list
// still shows up at its place.
std::vector<int> order (const BrowserFilterComponent& pane)
{
    std::vector<int> ids;
    for (const auto* list : pane.lists)
        ids.push_back (list->columnId);
    return ids;
}

// Takes the stored columnWidth and not the component's bounds, so a hidden list still reports the
// width it will have when shown again.
std::vector<int> widths (const BrowserFilterComponent& pane)
{
    std::vector<int> w;
    for (const auto* list : pane.lists)
        w.push_back (list->columnWidth);
    return w;
}

/** Feeds the pane one refresh: cells as (column id, text). */
void refresh (BrowserFilterComponent& pane, const std::vector<std::pair<int, juce::String>>& cells, Options options)
{
    // The order is fixed: begin, then the cells, then end. Lists may drop values and selections at
    // the start, and selections are restored by value once the new cells are known. The same
    // options must go to all three calls.
    pane.beginValueRefresh (options);
    for (const auto& [id, text] : cells)
        pane.addCellValues (id, text, options);
    pane.endValueRefresh (options);
}

// The press point and the current point are separate and local to the component; a drag is
// measured from their difference. The defaults make a plain single click.
juce::MouseEvent mouseOn (juce::Component& component, juce::Point<float> downAt, juce::Point<float> at,
                          bool dragged = false, juce::ModifierKeys mods = {}, int clicks = 1)
{
    return pointerEventOn (component, downAt, at, dragged, mods, clicks);
}

/** Clicks a row of the list as the list box's row does: the selection by the modifiers, then the click. */
void clickRow (BrowserFilterListComponent& list, int row, juce::ModifierKeys mods = {})
{
    // The selection has to change before the click is delivered, because the listener is expected
    // to hear "sel" and then "click". The false marks this as the press, not the release.
    list.listBox.selectRowsBasedOnModifierKeys (row, mods, false);
    list.listBoxItemClicked (row, mouseOn (list.listBox, { 5.0f, 30.0f }, { 5.0f, 30.0f }, false, mods));
}

struct Fixture
{
    // With both pointers left null there is no layout to read, so the pane starts in the factory
    // layout: the given order, 200 px per column, everything visible.
    explicit Fixture (const std::vector<std::pair<int, juce::String>>& columns = fourColumns,
                      std::unordered_map<int, BrowserFilterColumnSettings>* layouts = nullptr,
                      BrowserFilterComponentSettings* saved = nullptr)
        : pane (columns, &heard, saved, layouts)
    {
        // JUCE calls resized() only when the size really changes, so the explicit call below
        // guarantees a layout even if the pane already had this size.
        pane.setSize (pane.getWidth(), BrowserFilterComponent::paneHeight);
        pane.resized();
    }

    BrowserFilterListComponent& list (int id)
    {
        // The id must have a list in the pane. A per-instance layout can leave a column out, so a
        // test using one may ask only for the ids it contains.
        auto* found = pane.findList (id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    // Declared before the pane, so it is built first and destroyed last: the pane is given a
    // pointer to it and may use it for its whole life.
    Heard heard;
    BrowserFilterComponent pane;
};

/** The settings file lives while someone holds it, as every browser does. */
std::shared_ptr<KestruneGlobalSettings> settingsFile()
{
    // The static keeps the settings object alive from the first call until the program ends, so
    // references taken from it stay valid across tests.
    static const auto held = KestruneGlobalSettings::getInstance();
    return held;
}

// Returns a reference into settings shared by the whole run. A layout left here would be seen by
// the next test, hence the columns.clear() calls before and after use.
BrowserFilterComponentSettings& savedTraceFilters()
{
    return settingsFile()->getFilterSettings (TraceFilterComponent);
}

//==============================================================================
TEST (BrowserFilterList, ValuesSkipNoValueTextsSplitAtCommasAndFollowNaturalOrder)
{
    struct Case
    {
        const char* what;
        std::vector<juce::String> cells;
        std::vector<juce::String> values;
    };
    // For the order, "Item 2" comes before "Item 10" because 2 is less than 10, while "item 3"
    // follows both because capital I (73) has a lower code than small i (105). Digit runs are
    // compared as numbers, the rest by code.
    const Case cases[] = {
        { "no-value texts in any case and with blanks",
          { "N/A", "na", "-", "UNKNOWN", "N/A ", "unknown", "Rock" },
          { "Rock" } },
        { "digit runs by value, then code points",
          { "Item 10", "Item 2", "item 3" },
          { "Item 2", "Item 10", "item 3" } },
        { "capitals before small letters", { "a", "B" }, { "B", "a" } },
        { "blank parts and no-value parts dropped", { " Rock , ,Pop,N/A" }, { "Pop", "Rock" } },
        { "a repeat is offered once", { "Tape, Tube", "Tube", "Tape" }, { "Tape", "Tube" } },
        { "runs of blanks count as one: the first stays", { "Item  2", "Item 2" }, { "Item  2" } },
        { "letter case makes two values", { "tape", "Tape" }, { "Tape", "tape" } },
        { "no rows", {}, {} },
    };

    for (const auto& c : cases)
    {
        // A new pane for each case, so that neither values nor selections carry over from the one
        // before.
        Fixture f ({ { 2, "Folder" } });
        std::vector<std::pair<int, juce::String>> cells;
        for (const auto& cell : c.cells)
            cells.emplace_back (2, cell);
        refresh (f.pane, cells, { true, true });
        EXPECT_EQ (valuesOf (f.list (2)), c.values) << c.what;
        EXPECT_EQ (f.list (2).getNumRows(), (int) c.values.size()) << c.what;
    }
}

TEST (BrowserFilterList, ClicksReportTheSelectionFirstAndTheResetButtonClearsIt)
{
    Fixture f ({ { 2, "Folder" } });
    auto& list = f.list (2);
    list.setBounds (0, 0, 200, 196);
    refresh (f.pane, { { 2, "Bass" }, { 2, "Drums" }, { 2, "Keys" } }, { true, true });
    // ListBox accepts a selection only for rows below the count it read at its last
    // updateContent(), so the new rows must be announced before one is clicked.
    list.listBox.updateContent();
    auto& reset = list.getHeader().buttonReset;
    EXPECT_FALSE (reset.isVisible());

    clickRow (list, 1);
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "2 sel:Drums", "2 click" }));
    EXPECT_TRUE (reset.isVisible());

    f.heard.events.clear();
    // The command modifier toggles row 2 and leaves row 1 selected, so the listener gets the whole
    // new selection, Drums and Keys, and not just the row that was added.
    clickRow (list, 2, juce::ModifierKeys::commandModifier);
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "2 sel:Drums|Keys", "2 click" }));
    EXPECT_EQ (list.selectedValues, juce::StringArray ({ "Drums", "Keys" }));

    // The reset button with a selection: the empty selection, then the click; the button hides.
    f.heard.events.clear();
    reset.triggerClick();
    // triggerClick() only posts a message; the button reacts when the message loop runs, so the
    // events can be checked only after pumping.
    pump (20);
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "2 sel:", "2 click" }));
    EXPECT_TRUE (list.selectedValues.isEmpty());
    EXPECT_FALSE (reset.isVisible());

    // Without a selection only the click.
    f.heard.events.clear();
    reset.triggerClick();
    pump (20);
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "2 click" }));
}

TEST (BrowserFilterList, KeysJumpByCodeFromTheTypedCapitalAndArrowsCountAsClicks)
{
    struct Case
    {
        const char* what;
        std::vector<juce::String> values;
        juce::juce_wchar typed;
        bool handled;
        const char* selected; // nullptr: nothing selected
    };
    // The search starts at the capital of the typed key and goes up through the codes to ~ (126)
    // until a value begins with one. For c it tries C (67), finds nothing, then D (68) hits
    // "Drums". For k it runs K, L, M, N, O, P and stops at "Pads", long before small k (107).
    // After z no code matches, yet the key still counts as handled.
    const Case cases[] = {
        { "c finds D", { "Bass", "Drums", "Keys" }, 'c', true, "Drums" },
        { "z finds nothing and is taken", { "Bass", "Drums", "Keys" }, 'z', true, nullptr },
        { "the space is the list box's", { "Bass", "Drums", "Keys" }, ' ', false, nullptr },
        { "k tries K, then P before k", { "Pads", "keys" }, 'k', true, "Pads" },
        { "a digit", { "10 Bands", "Air" }, '1', true, "10 Bands" },
        { "a key outside ASCII is not printable to the C library", { "Éclat", "Air" }, 0xe9, false, nullptr },
        { "an empty list takes the key", {}, 'a', true, nullptr },
        { "~ is the last code tried", { "~tilde", "zed" }, '}', true, "~tilde" },
    };

    for (const auto& c : cases)
    {
        Fixture f ({ { 2, "Folder" } });
        auto& list = f.list (2);
        list.setBounds (0, 0, 200, 196);
        std::vector<std::pair<int, juce::String>> cells;
        for (const auto& v : c.values)
            cells.emplace_back (2, v);
        refresh (f.pane, cells, { true, true });

        EXPECT_EQ (list.keyPressed (juce::KeyPress ((int) c.typed, {}, c.typed), &list.listBox), c.handled) << c.what;
        // The null case needs its own branch: a StringArray built from a null text would hold one
        // empty string, which is not equal to an empty array.
        EXPECT_EQ (list.selectedValues, c.selected == nullptr ? juce::StringArray() : juce::StringArray (c.selected))
            << c.what;
        // A jump that finds a row is reported as a click on it; one that finds nothing leaves the
        // listener without a click.
        EXPECT_EQ (f.heard.events.contains ("2 click"), c.selected != nullptr) << c.what;
        EXPECT_FALSE (list.keyPressed (juce::KeyPress ('c', {}, 'c'), &list)) << "keys from elsewhere are left";
    }

    // A hit selects that row alone; the arrows move and count as clicks.
    Fixture f ({ { 2, "Folder" } });
    auto& list = f.list (2);
    list.setBounds (0, 0, 200, 196);
    refresh (f.pane, { { 2, "Bass" }, { 2, "Drums" }, { 2, "Keys" } }, { true, true });
    // Starting with three selected rows shows that the jump replaces the selection: if it only
    // added the hit, Bass and Drums would remain beside Keys.
    list.listBox.selectRangeOfRows (0, 2);
    list.keyPressed (juce::KeyPress ('k', {}, 'k'), &list.listBox);
    EXPECT_EQ (list.selectedValues, juce::StringArray ("Keys"));
    f.heard.events.clear();
    // The selection sits on Keys in row 2, so the up key moves it to Drums in row 1 and is
    // reported just like a mouse click there.
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::upKey), &list.listBox));
    EXPECT_EQ (list.selectedValues, juce::StringArray ("Drums"));
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "2 sel:Drums", "2 click" }));
}

TEST (BrowserFilterList, FitWidthMeasuresTheTitleAndEveryValue)
{
    Fixture f ({ { 2, "Master EQ" } });
    auto& list = f.list (2);
    const auto title =
        BrowserFilterListComponent::HeaderComponent::getTitleFont (20.0f).getStringWidthFloat ("Master EQ");
    EXPECT_EQ (list.getFitWidth(), (int) std::ceil (title) + 24) << "no values: the title and 24";

    const juce::String longValue ("A rather long description of a tone");
    refresh (f.pane, { { 2, "Air" }, { 2, longValue } }, { true, true });
    // Here the long value is wider than the title, so it decides the result: its width rounded up,
    // plus room for the scrollbar and 8 px. The short "Air" has no influence.
    const auto value = juce::Font (14.0f).getStringWidthFloat (longValue);
    EXPECT_EQ (list.getFitWidth(), (int) std::ceil (value) + list.getLookAndFeel().getDefaultScrollbarWidth() + 8);
}

//==============================================================================
TEST (BrowserFilterPane, LayoutComesFromTheInstanceThenTheSavedDefaultThenTheFactory)
{
    auto& saved = savedTraceFilters();

    {
        SCOPED_TRACE ("first start");
        // No saved default and an empty per-instance map: neither source has anything to offer, so
        // the factory layout is used.
        saved.columns.clear();
        std::unordered_map<int, BrowserFilterColumnSettings> empty;
        Fixture f (fourColumns, &empty, &saved);
        EXPECT_EQ (order (f.pane), (std::vector<int> { 2, 3, 4, 5 }));
        EXPECT_EQ (widths (f.pane), (std::vector<int> { 200, 200, 200, 200 }));
        EXPECT_EQ (f.pane.getWidth(), 800);
        EXPECT_EQ (f.pane.getHeight(), 206);
        // The second column starts where the first ends, at 200. The lists are 196 px high in a
        // pane of 206, which leaves 10 px below them.
        EXPECT_EQ (f.list (3).getBounds(), juce::Rectangle<int> (200, 0, 200, 196));
    }
    {
        SCOPED_TRACE ("a saved default knowing 2 and 4 only, with widths out of bounds");
        // A record holds column id, place, width and visibility. Width 20 is raised to 50 and 5000
        // is cut to 1000. Columns 3 and 5 have no record, so they follow the known ones in factory
        // order at 200 px: 50 + 1000 + 200 + 200 = 1450.
        saved.columns = { { 4, { 4, 0, 20, true } }, { 2, { 2, 1, 5000, true } } };
        Fixture f (fourColumns, nullptr, &saved);
        EXPECT_EQ (order (f.pane), (std::vector<int> { 4, 2, 3, 5 }));
        EXPECT_EQ (widths (f.pane), (std::vector<int> { 50, 1000, 200, 200 }));
        EXPECT_EQ (f.pane.getWidth(), 1450);
    }
    {
        SCOPED_TRACE ("a per-instance map wins and a column it lacks gets no list");
        // Column 3 is first but hidden, so the visible width is 120 + 300 = 420 and column 2
        // starts at x 0. The saved default of the block above is still in place, which proves that
        // the map takes precedence.
        std::unordered_map<int, BrowserFilterColumnSettings> instance { { 2, { 2, 1, 120, true } },
                                                                        { 3, { 3, 0, 90, false } },
                                                                        { 5, { 5, 2, 300, true } } };
        Fixture f (fourColumns, &instance, &saved);
        EXPECT_EQ (order (f.pane), (std::vector<int> { 3, 2, 5 }));
        EXPECT_FALSE (f.list (3).isVisible());
        EXPECT_EQ (f.pane.getWidth(), 420) << "hidden columns take no width";
        EXPECT_EQ (f.list (2).getX(), 0);
    }
    {
        SCOPED_TRACE ("a per-instance map without the first column falls back");
        // The first column's record decides whether the map counts as a layout. Without id 2 the
        // whole map is ignored, even its record for column 3, and with no saved default the
        // factory layout follows.
        std::unordered_map<int, BrowserFilterColumnSettings> instance { { 3, { 3, 0, 90, true } } };
        saved.columns.clear();
        Fixture f (fourColumns, &instance, &saved);
        EXPECT_EQ (order (f.pane), (std::vector<int> { 2, 3, 4, 5 }));
    }
    {
        SCOPED_TRACE ("no columns");
        Fixture f (std::vector<std::pair<int, juce::String>> {});
        EXPECT_EQ (f.pane.lists.size(), 0);
        EXPECT_EQ (f.pane.getWidth(), 0);
        EXPECT_EQ (f.pane.getHeight(), 206);
    }

    // Leaving writes every list, hidden ones too, into the per-instance map.
    std::unordered_map<int, BrowserFilterColumnSettings> instance;
    {
        // The map is written when the pane goes away, so it is declared outside this block and
        // must outlive the fixture.
        Fixture f (fourColumns, &instance, nullptr);
        // Moving 5 to the front gives 5, 2, 3, 4. These places are what the records below hold: 3
        // is at place 2 although it is hidden, and 4 is at place 3 with its new width.
        f.pane.moveColumn (5, 0);
        f.pane.handleMenuResult (3);
        f.pane.setColumnWidth (4, 321);
    }
    EXPECT_EQ (instance.size(), 4u);
    EXPECT_EQ (instance[5], (BrowserFilterColumnSettings { 5, 0, 200, true }));
    EXPECT_EQ (instance[3], (BrowserFilterColumnSettings { 3, 2, 200, false }));
    EXPECT_EQ (instance[4], (BrowserFilterColumnSettings { 4, 3, 321, true }));
    // The settings object is shared, so it is emptied again for the tests that follow.
    saved.columns.clear();
}

TEST (BrowserFilterPane, TheHeaderMenuShowsHidesFitsRestoresAndSaves)
{
    auto& saved = savedTraceFilters();
    saved.columns.clear();
    const auto file = settingsFile()->getFile();
    Fixture f (fourColumns, nullptr, &saved);

    struct Item
    {
        int id;
        juce::String text;
        bool enabled, ticked;
    };
    // Builds the menu anew on every call, so ticks and enabled states show the pane as it is then.
    // Separators are left out, which makes the indexes below count real items.
    const auto items = [&f]
    {
        std::vector<Item> seen;
        const auto menu = f.pane.createHeaderMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                seen.push_back (
                    { it.getItem().itemID, it.getItem().text, it.getItem().isEnabled, it.getItem().isTicked });
        return seen;
    };

    auto seen = items();
    ASSERT_EQ (seen.size(), 8u);
    // Column items carry the column's own id and the actions use ids from 1001 up, so a column id
    // must not reach that range or handleMenuResult could not tell them apart.
    const std::pair<int, const char*> expected[] = { { 2, "Folder" },
                                                     { 3, "User" },
                                                     { 4, "Type" },
                                                     { 5, "Category" },
                                                     { 1003, "Resize column to fit" },
                                                     { 1004, "Resize all to fit" },
                                                     { 1002, "Restore factory settings" },
                                                     { 1001, "Save as default settings" } };
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ (std::pair (seen[i].id, seen[i].text),
                   std::pair (expected[i].first, juce::String (expected[i].second)));

    // Down to one visible column: it cannot be hidden.
    for (const int id : { 2, 3, 5 })
        f.pane.handleMenuResult (id);
    seen = items();
    for (std::size_t i = 0; i < 4; ++i)
    {
        // A tick means the column is visible. The three hidden columns stay enabled so that they
        // can be brought back; the last visible one is disabled, because hiding it would leave the
        // pane without a column.
        EXPECT_EQ (seen[i].ticked, seen[i].id == 4) << seen[i].id;
        EXPECT_EQ (seen[i].enabled, seen[i].id != 4) << seen[i].id;
    }
    EXPECT_EQ (f.pane.getWidth(), 200);
    EXPECT_EQ (f.list (4).getX(), 0);

    // "Resize all to fit" fits the visible lists; a hidden one keeps its width.
    f.pane.handleMenuResult (2);
    refresh (f.pane, { { 2, "A rather long folder name for fitting" }, { 3, "Someone with a long name" } },
             { true, true });
    f.pane.handleMenuResult (1004);
    EXPECT_EQ (f.list (2).columnWidth, f.list (2).getFitWidth());
    // Column 4 has no values, so only its short title counts. That may come out below the minimum
    // width, and the pane then uses 50.
    EXPECT_EQ (f.list (4).columnWidth, juce::jmax (50, f.list (4).getFitWidth()));
    EXPECT_EQ (f.list (3).columnWidth, 200) << "hidden";

    // "Restore factory settings" after moving: every column, in order, at 200; the file is not touched.
    const auto before = file.loadFileAsString();
    f.pane.moveColumn (5, 0);
    // Undoes the move, the fitted widths and the hiding together, but in the pane alone: neither
    // the settings in memory nor the file changes until the save item is chosen.
    f.pane.handleMenuResult (1002);
    EXPECT_EQ (order (f.pane), (std::vector<int> { 2, 3, 4, 5 }));
    EXPECT_EQ (widths (f.pane), (std::vector<int> { 200, 200, 200, 200 }));
    EXPECT_TRUE (f.list (3).isVisible());
    EXPECT_EQ (f.pane.getWidth(), 800);
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_TRUE (saved.columns.empty());

    // "Save as default settings": every list with its place, kept records of other ids stay.
    saved.columns[9] = { 9, 7, 77, true };
    // Moving 2 to place 3 gives 3, 4, 5, 2. Hiding 5 does not change its place, so it is saved at
    // 2 as not visible, and column 2 at 3.
    f.pane.moveColumn (2, 3);
    f.pane.setColumnWidth (3, 150);
    f.pane.handleMenuResult (5);
    f.pane.handleMenuResult (1001);
    EXPECT_EQ (saved.columns.size(), 5u);
    EXPECT_EQ (saved.columns[3], (BrowserFilterColumnSettings { 3, 0, 150, true }));
    EXPECT_EQ (saved.columns[5], (BrowserFilterColumnSettings { 5, 2, 200, false }));
    EXPECT_EQ (saved.columns[2], (BrowserFilterColumnSettings { 2, 3, 200, true }));
    // Reads the file back from disk, so the check covers what was really written and not just the
    // settings object in memory.
    const auto written = juce::JSON::parse (file);
    const auto* section = written["Trace Filter Component Settings"].getArray();
    ASSERT_NE (section, nullptr) << file.loadFileAsString();
    EXPECT_EQ (section->size(), 5);
    // JUCE reports 0 when a popup menu is closed without a choice, so this value must be accepted
    // as well.
    f.pane.handleMenuResult (0);
    saved.columns.clear();
}

TEST (BrowserFilterPane, HeaderEdgesDragAndDoubleClickToSetWidths)
{
    Fixture f;
    auto& header = f.list (3).getHeader();
    // Two pixels inside the right edge, well within the zone where a press means resizing and not
    // moving the column.
    const auto edge = (float) header.getWidth() - 2.0f;

    struct Case
    {
        float dx;
        int width;
    };
    // Rounded to the nearest integer, ties to the even one, then kept within 50 to 1000.
    for (const auto& c : { Case { 37.5f, 238 }, Case { 36.5f, 236 }, Case { -190.0f, 50 }, Case { 900.0f, 1000 } })
    {
        // Back to 200 each round, because the new width is the width at the press plus the
        // distance dragged, and the edge point was computed at this width. 237.5 ties to the even
        // 238 and 236.5 to 236; 10 is raised to 50 and 1100 is cut to 1000.
        f.pane.setColumnWidth (3, 200);
        f.pane.mouseEnter (mouseOn (header, { edge, 5.0f }, { edge, 5.0f }));
        // Where the press lands decides what the following drag does: near the edge it sets
        // pressedOnResizeEdge, and the drag then changes the width instead of picking up the
        // column.
        f.pane.mouseDown (mouseOn (header, { edge, 5.0f }, { edge, 5.0f }));
        EXPECT_TRUE (f.pane.pressedOnResizeEdge);
        EXPECT_TRUE (header.isResizing);
        f.pane.mouseDrag (mouseOn (header, { edge, 5.0f }, { edge + c.dx, 5.0f }, true));
        EXPECT_EQ (f.pane.resizingListId, 3);
        f.pane.mouseUp (mouseOn (header, { edge, 5.0f }, { edge + c.dx, 5.0f }, true));
        EXPECT_EQ (f.list (3).columnWidth, c.width) << c.dx;
        EXPECT_FALSE (header.isResizing);
        EXPECT_EQ (f.list (4).getX(), 200 + c.width) << "the columns right of it follow";
    }

    // A double click within 5 px of a header's right edge fits that column; in the middle nothing.
    refresh (f.pane, { { 3, "A user with a remarkably long name" } }, { true, true });
    // Resets the width that the last drag left at 1000, so that both double clicks start from a
    // known value.
    f.pane.setColumnWidth (3, 200);
    f.pane.mouseDoubleClick (mouseOn (header, { 100.0f, 5.0f }, { 100.0f, 5.0f }, false, {}, 2));
    EXPECT_EQ (f.list (3).columnWidth, 200);
    f.pane.mouseDoubleClick (mouseOn (header, { edge, 5.0f }, { edge, 5.0f }, false, {}, 2));
    EXPECT_EQ (f.list (3).columnWidth, f.list (3).getFitWidth());
    EXPECT_GT (f.list (3).columnWidth, 200);
}

TEST (BrowserFilterPane, AColumnDragMovesPutsBackOutsideTheBandAndPicksUpAgain)
{
    Fixture f;
    auto& header = f.list (2).getHeader();
    const juce::Point<float> down { 100.0f, 10.0f };
    // The press point stays the same for the whole gesture. Column 2 starts at x 0, so header
    // coordinates equal pane coordinates as long as the list is at its first place.
    const auto at = [&] (float x, float y) { return mouseOn (header, down, { x, y }, true); };

    f.pane.mouseEnter (at (100.0f, 10.0f));
    f.pane.mouseDown (mouseOn (header, down, down));
    EXPECT_FALSE (f.pane.pressedOnResizeEdge);
    // The distance from the column's left edge to the pointer, kept so that the picture hangs from
    // the point where it was grabbed.
    EXPECT_EQ (f.pane.dragOffsetX, 100);

    // Over the third column: the picture follows, the list hides and its place moves with it.
    f.pane.mouseDrag (at (480.0f, 10.0f));
    ASSERT_NE (f.pane.dragOverlay, nullptr);
    EXPECT_EQ (f.pane.draggedListId, 2);
    EXPECT_EQ (f.pane.dragOverlay->getBounds(), juce::Rectangle<int> (380, 0, 200, 206));
    EXPECT_EQ (f.pane.dragOverlay->image.getWidth(), 400) << "the snapshot is taken at twice the size";
    EXPECT_FALSE (f.list (2).isVisible());
    EXPECT_EQ (order (f.pane), (std::vector<int> { 3, 4, 2, 5 }));

    // 60 px above the pane: back where it started.
    f.pane.mouseDrag (at (480.0f, -60.0f));
    // 0 means that no column is being dragged. The press itself still counts, which is why the
    // next drag event can pick the column up again.
    EXPECT_EQ (f.pane.draggedListId, 0);
    EXPECT_EQ (f.pane.dragOverlay, nullptr);
    EXPECT_EQ (order (f.pane), (std::vector<int> { 2, 3, 4, 5 }));
    EXPECT_TRUE (f.list (2).isVisible());

    // Back into the band without releasing: picked up again, and the release leaves it there.
    f.pane.mouseDrag (at (700.0f, 40.0f));
    EXPECT_EQ (f.pane.draggedListId, 2);
    // 700 - 100 = 600, which is also the furthest a 200 px picture can go in an 800 px pane.
    EXPECT_EQ (f.pane.dragOverlay->getX(), 600) << "kept inside the pane";
    EXPECT_EQ (order (f.pane), (std::vector<int> { 3, 4, 5, 2 }));
    f.pane.mouseUp (at (700.0f, 40.0f));
    EXPECT_EQ (f.pane.draggedListId, 0);
    EXPECT_EQ (f.pane.dragOverlay, nullptr);
    EXPECT_TRUE (f.list (2).isVisible());
    EXPECT_EQ (f.list (2).getBounds(), juce::Rectangle<int> (600, 0, 200, 196));
    // The release must clear this flag, or later drag events would pick up a column without a new
    // press on a header.
    EXPECT_FALSE (f.pane.mousePressedOnHeader);

    // A press on a row is no header press: dragging it moves nothing.
    auto& rows = f.list (3).listBox;
    f.pane.mouseDown (mouseOn (rows, { 10.0f, 40.0f }, { 10.0f, 40.0f }));
    f.pane.mouseDrag (mouseOn (rows, { 10.0f, 40.0f }, { 300.0f, 40.0f }, true));
    EXPECT_EQ (f.pane.draggedListId, 0);
    EXPECT_EQ (order (f.pane), (std::vector<int> { 3, 4, 5, 2 }));
}

TEST (BrowserFilterPane, TheLastClickedListKeepsItsValuesWhileTheOthersNarrow)
{
    Fixture f ({ { 2, "Folder" }, { 3, "User" } });
    auto& a = f.list (2);
    auto& b = f.list (3);
    // Read in pairs, these are three rows: Bass with Ann, Drums with Bob, Keys with Cy.
    const std::vector<std::pair<int, juce::String>> everything { { 2, "Bass" }, { 3, "Ann" },  { 2, "Drums" },
                                                                 { 3, "Bob" },  { 2, "Keys" }, { 3, "Cy" } };
    refresh (f.pane, everything, { true, true });
    b.listBox.selectRow (2); // Cy, whose row the filter on A removes
    a.listBox.selectRow (0); // Bass
    // selectRow() changes the selection without a click, so the mark a real click would leave is
    // set by hand. Without it this list would narrow like the other one.
    a.isLastClicked = true;
    // The two selectRow() calls above were reported too; they are dropped so that only the refresh
    // is examined.
    f.heard.events.clear();

    // What remains after the click on A: only the Bass row (with Ann).
    refresh (f.pane, { { 2, "Bass" }, { 3, "Ann" } }, { false, false });
    EXPECT_EQ (valuesOf (a), (std::vector<juce::String> { "Bass", "Drums", "Keys" }));
    EXPECT_EQ (a.selectedValues, juce::StringArray ("Bass"));
    EXPECT_EQ (valuesOf (b), (std::vector<juce::String> { "Ann", "Cy" })) << "its selected value stays offered";
    EXPECT_EQ (b.selectedValues, juce::StringArray ("Cy"));
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "3 sel:", "3 sel:Cy" }))
        << "emptying drops the selection, then it is restored by value";

    // (true, true): every selection goes and each list that had one reports it.
    f.heard.events.clear();
    // These options override the mark on the last clicked list as well: A loses its selection
    // here, although it kept it in the refresh before.
    refresh (f.pane, everything, { true, true });
    EXPECT_TRUE (a.selectedValues.isEmpty());
    EXPECT_TRUE (b.selectedValues.isEmpty());
    EXPECT_EQ (f.heard.events, juce::StringArray ({ "2 sel:", "3 sel:" }));
    EXPECT_FALSE (f.pane.hasSelection());

    // A selected value comes back whatever its letter case in the new rows.
    b.listBox.selectRow (1); // Bob
    // "BOB" and the selected "Bob" are two values because case counts when values are offered. The
    // selection is restored without regard to case, so both match and both end up selected. "BOB"
    // comes first since capital O has the lower code.
    refresh (f.pane, { { 3, "BOB" } }, { true, false });
    EXPECT_EQ (valuesOf (b), (std::vector<juce::String> { "BOB", "Bob" }));
    EXPECT_EQ (b.selectedValues, juce::StringArray ({ "BOB", "Bob" }));
}

TEST (BrowserFilterPane, SidewaysWheelStepsAtLeastOnePixelAndPassesTheRestUp)
{
    struct Parent final : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override
        {
            // A component that does not use a wheel event hands it to its parent, so this count
            // shows which events the viewport passed on.
            ++wheels;
        }
        int wheels = 0;
    } parent;

    Fixture f;
    BrowserFilterViewport viewport;
    parent.setSize (400, 206);
    parent.addAndMakeVisible (viewport);
    viewport.setBounds (0, 0, 400, 206);
    // The false leaves the pane with the fixture, so the viewport must not delete it. The viewport
    // is declared later and therefore goes first.
    viewport.setViewedComponent (&f.pane, false);
    // The pane is 800 wide and the view 400, so positions run from 0 to 400. Starting at 200
    // leaves room in both directions.
    viewport.setViewPosition (200, 0);

    struct Case
    {
        float deltaX, deltaY;
        juce::ModifierKeys mods;
        int position, passedUp;
    };
    // A positive deltaX moves the view left: 0.1 gives 22 px, from 200 to 178. A step that would
    // round to nothing, as for 0.001, still moves 1 px. The delta of 10 stops at 0 and is not
    // passed up. Vertical movement and a wheel with ctrl held leave the position alone and go to
    // the parent.
    const Case cases[] = {
        { 0.001f, 0.0f, {}, 199, 0 }, { -0.001f, 0.0f, {}, 201, 0 },
        { 0.1f, 0.0f, {}, 178, 0 },   { -0.1f, 0.0f, {}, 222, 0 },
        { 0.0f, 0.5f, {}, 200, 1 },   { 0.5f, 0.0f, juce::ModifierKeys::ctrlModifier, 200, 1 },
        { 10.0f, 0.0f, {}, 0, 0 },
    };

    for (const auto& c : cases)
    {
        viewport.setViewPosition (200, 0);
        parent.wheels = 0;
        juce::MouseWheelDetails wheel { c.deltaX, c.deltaY, false, false, false };
        viewport.mouseWheelMove (mouseOn (viewport, {}, {}, false, c.mods), wheel);
        EXPECT_EQ (viewport.getViewPositionX(), c.position) << c.deltaX << " " << c.deltaY;
        EXPECT_EQ (parent.wheels, c.passedUp) << c.deltaX << " " << c.deltaY;
    }

    // An event of another component is not the viewport's to scroll.
    viewport.setViewPosition (200, 0);
    // The same kind of sideways movement would scroll if the event belonged to the viewport; here
    // it belongs to the pane, so the position stays.
    viewport.mouseWheelMove (mouseOn (f.pane, {}, {}), { 0.5f, 0.0f, false, false, false });
    EXPECT_EQ (viewport.getViewPositionX(), 200);
}
} // namespace
