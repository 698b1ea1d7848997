// The pack browser over content packs: the refresh's view per load status and its settling, the spinner's frames,
// the rows of one pack and the AllPacks cache, search and the cell filter rule, selecting a preset's row, resets,
// loads (rows, next and previous with and without a selected row, the header's messages, keys, random), "Save to
// My Presets", favourites in the synchronised settings, close, and packs generated as files in the content folder.
// Headless: the browser lives in the editor, which is never shown.

#include "BrowserTestSupport.h"
#include "ContentPackFiles.h"

#include "editor/ProfileInfoComponent.h"
#include "editor/browsers/PackBrowserComponent.h"
#include "editor/browsers/PresetBrowserUtils.h"
#include "presets/PresetType.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using namespace kestrune::test;

using Presets = std::vector<std::pair<std::string, std::vector<std::string>>>;

/** The editor with a user signed in to the synchronised settings, where pack presets are marked. */
struct PackFixture : SignedInSettings, BrowserFixture
{
    // signIn needs the processor from the BrowserFixture base, which is complete by the time this
    // member is initialised.
    PackFixture()
        : settings (signIn (*processor))
    {
    }

    // Looks the browser up through the editor at each call, so it stays right after a test
    // replaces the editor. A reference kept from an earlier call does not.
    PackBrowserComponent& packs() const
    {
        return editor->packBrowser;
    }
    KestruneProfilesManager& profiles() const
    {
        return processor->getProfilesManager();
    }
    // Reads the attribute from the rows as the table shows them, after search, filters and
    // sorting.
    std::vector<juce::String> shown (const char* attribute = "Preset") const
    {
        return shownRows (packs(), attribute);
    }
    // Gives an empty string when the attribute is not a JSON string, so an absent value and an
    // empty one look alike to the caller.
    juce::String loaded (const char* attribute) const
    {
        const auto value = processor->getProgramAttribute (attribute);
        return value.is_string() ? juce::String (value.get<std::string>()) : juce::String();
    }

    /** Points the browser at the pack, lets it decide its view and keeps bank order. */
    void open (const juce::String& packId)
    {
        // The pack must have been added before this call, because an unknown id leaves the active
        // pack unchanged.
        packs().setActivePack (packId);
        // Column id 0 means that no column is sorted, which leaves the rows in the order of the
        // bank.
        packs().header->setSortColumnId (0, true);
        pump(); // the header reports its sort order later
        // Comes last, so that the view is decided with the new pack and the new order both in
        // place.
        packs().refreshState();
    }

    /** Lists every pack at once and lets the browser decide its view, in pack and bank order. */
    void openAllPacks()
    {
        // The mode is set directly, so the reset on the next line is what makes the view unsettled
        // and lets the refresh below decide it again.
        packs().browserMode = PackBrowserComponent::AllPacks;
        packs().resetSearchAndFilters();
        packs().header->setSortColumnId (0, true);
        pump();
        packs().refreshState();
    }

    // The favourites' store that the browser uses as well: tests write marks here to see them in
    // rows, and read here what the browser has written.
    SyncConfigManager& settings;
};

/** What shows of the browser's children, by name. */
juce::String visibleChildren (PackBrowserComponent& browser)
{
    // Uses isVisible rather than isShowing below, because the editor is not on the screen and
    // isShowing would be false for each child. The result follows the order of the list, for
    // example "spinner,close".
    juce::StringArray names;
    const std::pair<const char*, juce::Component*> children[] = {
        { "message", &browser.messageLabel },
        { "spinner", &browser.spinner },
        { "table", &browser.table },
        { "random", &browser.randomButton },
        { "filter", &browser.showFilterButton },
        { "search", &browser.searchBox },
        { "reset", &browser.resetFilterButton },
        { "pane", &browser.filterViewport },
        { "close", browser.closeButton.get() },
    };
    for (const auto& [name, child] : children)
        if (child->isVisible())
            names.add (name);
    return names.joinIntoString (",");
}

// Shared by several tests. Three rows in two categories are enough to tell this bank from an empty
// table.
const Presets threeTones { { "Tone A", { "Rock" } }, { "Tone B", { "Pop" } }, { "Tone C", { "Rock" } } };

//==============================================================================
TEST (PackBrowser, EachLoadStatusShowsItsViewAndOnlyTheLastThreeSettleIt)
{
    PackFixture f;
    auto& browser = f.packs();
    EXPECT_EQ (browser.getName(), "PackBrowser");
    EXPECT_EQ (browser.browserMode, PackBrowserComponent::SinglePack);
    EXPECT_EQ (browser.randomButton.getTooltip(), "Load random preset");
    std::vector<int> order;
    // Passing false counts hidden columns as well, so the expected order covers the complete
    // header.
    for (int i = 0; i < browser.header->getNumColumns (false); ++i)
        order.push_back (browser.header->getColumnIdOfIndex (i, false));
    EXPECT_EQ (order, (std::vector<int> { 9, 1, 2, 3, 4, 5, 6, 7, 8 })) << "the heart column first";
    EXPECT_EQ (browser.header->getSortColumnId(), 3) << "sorted by category";

    // A stored pack that no pack has: the failure message, no rows.
    browser.activePackId = "nobody";
    // The id above is written straight into the field, because setActivePack ignores ids it does
    // not know. The reset unsettles the view so that the refresh looks at the new id.
    browser.resetSearchAndFilters();
    browser.refreshState();
    EXPECT_EQ (browser.messageLabel.getText(), PackBrowserComponent::failedMessage);
    EXPECT_EQ (visibleChildren (browser), "message,close");
    EXPECT_TRUE (browser.viewSettled);
    EXPECT_EQ (browser.getNumRows(), 0);

    // The three texts are spelt out instead of taken from the component's constants, so an
    // accidental change of the wording makes the test fail.
    const auto waiting = juce::String ("Pack loading in progress.\nPlease be patient...");
    const auto failed = juce::String ("An error has occurred when trying to load the selected Expansion Pack.\n"
                                      "Please try to reinstall and reload your session.\n"
                                      "If the issue continues, contact our support team.");
    const auto newer = juce::String ("This Expansion Pack requires the latest version of Kestrune.\n"
                                     "Please update to the newest version and reload your session.\n"
                                     "If the issue continues, contact our support team.");
    // One load status and what the browser must show for it. The cases share one browser, so each
    // starts from what the previous one left behind.
    struct Case
    {
        const char* id;
        ProgramBankReference::LoadState status;
        juce::String message; // empty: the label's text is left as it was
        const char* children;
        // Whether the refresh has finished with this pack. An unsettled view is decided again at
        // the next refresh, a settled one is left alone.
        bool settled;
        int rows;
    };
    // Order matters. p2 is the only pack with a loaded bank, so the row count is 0 before it and
    // stays 3 after it, even under a failure message. p9 has a status outside the named ones: it
    // leaves the label's text alone and does not settle.
    const Case cases[] = {
        { "p0", ProgramBankReference::notLoaded, waiting, "message,close", false, 0 },
        { "p1", ProgramBankReference::loading, {}, "spinner,close", false, 0 },
        { "p2", ProgramBankReference::loaded, {}, "table,random,filter,search,close", true, 3 },
        { "p4", ProgramBankReference::failed, failed, "message,close", true, 3 },
        { "p5", ProgramBankReference::needsNewerPlugin, newer, "message,close", true, 3 },
        { "p9", static_cast<ProgramBankReference::LoadState> (9), {}, "message,close", false, 3 },
    };
    for (const auto& c : cases)
    {
        auto& pack = addPack (f.profiles(), c.id, threeTones, c.status == ProgramBankReference::loaded);
        pack.setLoadState (c.status);
        // Taken before the pack is opened, to prove that the text stays. For p1 it is still p0's
        // waiting text, although the label is hidden behind the spinner.
        const auto before = browser.messageLabel.getText();
        f.open (c.id);
        // open has refreshed once already. The second refresh checks that the view holds when
        // nothing about the pack has changed.
        f.packs().refreshState();
        EXPECT_EQ (browser.messageLabel.getText(), c.message.isEmpty() ? before : c.message) << c.id;
        EXPECT_EQ (visibleChildren (browser), c.children) << c.id;
        EXPECT_EQ (browser.viewSettled, c.settled) << c.id;
        EXPECT_EQ (browser.getNumRows(), c.rows) << c.id << " (the last loaded pack's bank stays)";
    }
    // The rows of p2, three cases after it was shown: the packs that followed brought no bank to
    // replace them.
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "Tone A", "Tone B", "Tone C" }));

    // Waiting for several refreshes, then loaded: the first refresh that sees it shows the pack's rows.
    auto& late = addPack (f.profiles(), "late", { { "Late One", {} } }, false);
    // Opened before it has loaded, so the view stays unsettled and keeps asking for the pack's
    // status at each refresh.
    f.open ("late");
    for (int i = 0; i < 3; ++i)
        browser.refreshState();
    EXPECT_EQ (visibleChildren (browser), "message,close");
    // The new bank has two presets where the pack was added with one. Seeing "Late Two" below
    // proves that the rows come from the bank set here.
    late.setLoaded (makePackBank ("late", { { "Late One", { "Jazz" } }, { "Late Two", {} } }));
    browser.refreshState();
    EXPECT_EQ (visibleChildren (browser), "table,random,filter,search,close");
    EXPECT_TRUE (browser.viewSettled);
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "Late One", "Late Two" }));

    // A settled failure stays when the pack loads later, until the pack is chosen again.
    auto& broken = addPack (f.profiles(), "broken", threeTones, false);
    broken.setLoadState (ProgramBankReference::failed);
    f.open ("broken");
    // Marks the pack as loaded. The table that appears after it is opened again confirms this, so
    // the message that remains until then comes from the settled view alone.
    broken.setLoaded (nullptr);
    browser.refreshState();
    EXPECT_EQ (visibleChildren (browser), "message,close");
    // Choosing the pack again unsettles the view, so its present status is read and the table
    // replaces the message.
    f.open ("broken");
    EXPECT_EQ (visibleChildren (browser), "table,random,filter,search,close");
}

TEST (PackBrowser, TheSpinnerShowsTheNextFrameAtEveryRefreshFromOneFrameIntervalOn)
{
    PackFixture f;
    auto& spinner = f.packs().spinner;
    EXPECT_EQ (spinner.getNumFrames(), 24);
    EXPECT_TRUE (spinner.isReversed());
    EXPECT_FALSE (spinner.isEnabled());
    EXPECT_EQ (spinner.periodMilliseconds, 2000.0f);
    // One turn divided by the frames: 2000 / 24 = 83.333 milliseconds.
    EXPECT_EQ (spinner.frameIntervalMilliseconds, 83.333336f);

    std::int64_t now = 1000;
    // Replaces the spinner's clock by a variable, so the test sets the time exactly and needs no
    // sleeping.
    spinner.clock = [&] { return now; };
    spinner.startTimeMilliseconds = 1000;
    addPack (f.profiles(), "slow", threeTones, false).setLoadState (ProgramBankReference::loading);
    f.open ("slow");
    // 83 milliseconds after the start, just short of the interval of 83.333, so the refresh below
    // must not move the spinner.
    now = 1083;
    f.packs().refreshState();
    EXPECT_EQ (spinner.getValue(), 0.0) << "not yet one frame interval";
    // The strip runs backwards: value 0 shows frame 23, and rising values lead towards frame 0.
    EXPECT_EQ (spinner.getFrameIndex (spinner.getValue()), 23) << "the strip's last frame first";

    // 84 milliseconds have passed, which is over the interval. The clock then stands still for the
    // 23 refreshes below, so the steps come from the refreshes and not from the time elapsed.
    now = 1084;
    std::vector<int> frames;
    for (int i = 0; i < 23; ++i)
    {
        f.packs().refreshState();
        frames.push_back (spinner.getFrameIndex (spinner.getValue()));
    }
    std::vector<int> expected;
    // Frame 23 was shown before the loop, so the 23 steps cover the remaining frames from 22 down
    // to 0.
    for (int frame = 22; frame >= 0; --frame)
        expected.push_back (frame);
    EXPECT_EQ (frames, expected) << "one frame per refresh, towards the strip's top";

    // These two refreshes carry the value over its end. The limit of 1.5 / 24 accepts a new start
    // at zero or one step further without asking for an exact floating-point value.
    for (int i = 0; i < 2; ++i)
        f.packs().refreshState();
    EXPECT_LT (spinner.getValue(), 1.5 / 24.0) << "past 1 the value starts again";
    EXPECT_EQ (spinner.startTimeMilliseconds, 1000) << "the start time never moves";
}

TEST (PackBrowser, RowsCarryTheNineColumnsAndAllPacksIsCachedUntilTheLoadedCountOrAFavouriteChanges)
{
    PackFixture f;
    auto& browser = f.packs();
    addPack (f.profiles(), "Alpha",
             { { "A1", { "Rock", "Tube, Tape", "Opto", "Air", "Plate", "Warm" } }, { "A2", {} } });
    // Beta has a preset but is not loaded, so a row "B1" would show that a pack had been listed
    // too early.
    auto& beta = addPack (f.profiles(), "Beta", { { "B1", { "Pop" } } }, false);
    beta.setLoadState (ProgramBankReference::loading);
    // Written to the settings before the browser is opened, so the mark must come in when the rows
    // are gathered, without any click.
    f.settings.setItemValue (f.settings.mPresetFavouritesNamespace, "Alpha;A2", true);

    f.open ("Alpha");
    std::vector<juce::String> cells;
    // The ids run from 1 for the preset and 2 for the pack over the six descriptive columns to 9
    // for the favourite, which is held as text, "0" or "1".
    for (int id = 1; id <= 9; ++id)
        cells.push_back (browser.getCell (*browser.getRow (0), id));
    EXPECT_EQ (cells, (std::vector<juce::String> { "A1", "Alpha", "Rock", "Tube, Tape", "Opto", "Air", "Plate", "Warm",
                                                   "0" }));
    EXPECT_EQ (f.shown ("Favourite"), (std::vector<juce::String> { "0", "1" }));
    EXPECT_EQ (f.shown ("Category"), (std::vector<juce::String> { "Rock", "Misc" })) << "the prototype's defaults";

    // A pack still loading is skipped, never waited for.
    f.openAllPacks();
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "A1", "A2" }));
    // Only Alpha counts. Beta is still loading, and the built-in product is left out of both the
    // count and the rows.
    EXPECT_EQ (browser.loadedPackCount, 1);
    EXPECT_EQ (visibleChildren (browser), "table,random,filter,search,close") << "never a spinner or a message";

    // The loaded count changed: rebuilt (the refresh of the open browser sees it).
    beta.setLoaded (makePackBank ("Beta", { { "B1", { "Pop" } } }));
    // The refresh compares the number of loaded packs with the one kept beside the cache, 2
    // against 1, and gathers the rows again.
    browser.refreshState();
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "A1", "A2", "B1" }));
    EXPECT_EQ (browser.loadedPackCount, 2);

    // Two packs swapped for two others at the same count: the cache stays.
    const auto* cache = browser.allPacksData.get();
    // Alpha's failure takes the count from 2 to 1 and Gamma's arrival brings it back to 2. Since
    // the count is what is compared, the old rows stay, A1 and A2 included.
    f.profiles().getProducts()[(std::size_t) f.profiles().findProductIndex ("Alpha")]->setLoadState (
        ProgramBankReference::failed);
    addPack (f.profiles(), "Gamma", { { "G1", {} } });
    browser.refreshRows();
    EXPECT_EQ (browser.allPacksData.get(), cache);
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "A1", "A2", "B1" }));

    // A favourite marks the cache stale: the next gathering rebuilds it with the mark.
    browser.setFavourite (-1, "Gamma", "G1", true, false);
    // Row -1 addresses the preset by pack and name. G1 is in no row yet, and still its mark makes
    // the cache stale.
    EXPECT_TRUE (browser.allPacksDataStale);
    EXPECT_TRUE (browser.favouritesChanged);
    browser.refreshRows();
    // A different pointer shows that new data was built. The checks around it show that the
    // rebuild also cleared both flags.
    EXPECT_NE (browser.allPacksData.get(), cache);
    EXPECT_FALSE (browser.allPacksDataStale);
    EXPECT_FALSE (browser.favouritesChanged);
    // The rebuilt list catches up with the earlier swap as well: the failed Alpha is gone and
    // Gamma has joined.
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "B1", "G1" }));
    EXPECT_EQ (f.shown ("Favourite"), (std::vector<juce::String> { "0", "1" }));

    // Every pack still loading: an empty cache.
    for (const auto& entry : f.profiles().getProducts())
        if (entry.get() != &f.profiles().getDefaultProduct())
            entry->setLoadState (ProgramBankReference::loading);
    // Set by hand, so that the next gathering builds new data whatever the count says. With
    // nothing loaded it must give an element without children rather than a null pointer.
    browser.allPacksDataStale = true;
    browser.refreshRows();
    ASSERT_NE (browser.allPacksData, nullptr);
    EXPECT_EQ (browser.allPacksData->getNumChildElements(), 0);
    EXPECT_EQ (browser.getNumRows(), 0);
}

TEST (PackBrowser, TheCellFilterRuleMatchesWholeTrimmedPartsWithTheirLetterCase)
{
    // A cell's text, the values ticked in its column's filter list and whether the row may stay.
    struct Case
    {
        const char* value;
        juce::StringArray selected;
        bool passes;
    };
    // The cell is split at commas and each part is trimmed, then compared whole. "Tube, Tape"
    // gives "Tube" and "Tape", so "Ta" fails, and so does the ticked value "Tube, Tape", which
    // equals neither part. Empty parts match nothing: "a,,b" passes for "b", but an empty cell
    // fails even for an empty selection.
    const Case cases[] = {
        { "Tube, Tape", { "Tape" }, true },
        { "Tube, Tape", { "tape" }, false },
        { "Tube, Tape", { "Ta" }, false },
        { "Tube, Tape", { "Tube" }, true },
        { "Tube, Tape", { "Tube, Tape" }, false },
        { " Plate ", { "Plate" }, true },
        { "", { "" }, false },
        { "Hall", { "Plate", "Hall" }, true },
        { "Hall", {}, false },
        { "a,,b", { "b" }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BrowserTableComponent::valueMatchesSelection (c.value, c.selected), c.passes)
            << "\"" << c.value << "\" / " << c.selected.joinIntoString ("|");

    // In the browser: search over every column (favourites included), filters on the parts, both together.
    PackFixture f;
    auto& browser = f.packs();
    // The values start at column 3, so the fifth one lands in column 7, where the steps below
    // filter. "rock" in lower case separates the search, which ignores case, from the filter,
    // which does not.
    addPack (f.profiles(), "Fx",
             { { "Hall Rock", { "Rock", "", "", "", "Tape, Plate" } },
               { "Dry Pop", { "Pop", "", "", "", "" } },
               { "Room Rock", { "rock", "", "", "", "Plate" } } });
    // Marked before the pack is opened, so that the row holds "1" in its favourite column for the
    // first search to find.
    browser.setFavourite (-1, "Fx", "Dry Pop", true, false);
    f.open ("Fx");
    browser.refreshFilterLists (bothFlags);

    // A search text and one filter to set. Column id 0 means that the step only searches.
    struct Step
    {
        const char* search;
        int columnId;
        juce::StringArray values;
        std::vector<juce::String> rows;
    };
    // Steps build on each other: the search text is replaced each time, but a list keeps its ticks
    // until a later step sets that same list. The last step therefore filters by "Rock" in column
    // 3 and still by "Plate" in column 7, which leaves "Hall Rock".
    const Step steps[] = {
        { "1", 0, {}, { "Dry Pop" } },
        { "ROCK", 0, {}, { "Hall Rock", "Room Rock" } },
        { "", 7, { "Plate" }, { "Hall Rock", "Room Rock" } },
        { "", 7, { "plate" }, {} },
        { "", 7, { "Pla" }, {} },
        { "", 7, { "Tape" }, { "Hall Rock" } },
        { "room", 7, { "Plate" }, { "Room Rock" } },
        { "", 3, { "Rock" }, { "Hall Rock" } },
    };
    for (const auto& s : steps)
    {
        search (browser, s.search);
        // While no value is ticked the lists hide nothing: the first two steps get their rows
        // although an empty selection passes no cell under the rule above.
        if (s.columnId != 0)
        {
            // The ticks are written into the list directly, without a click, so the rows have to
            // be filtered again by the explicit call that follows.
            browser.filterComponent.findList (s.columnId)->selectedValues = s.values;
            browser.applyFilters (0);
        }
        EXPECT_EQ (f.shown(), s.rows) << s.search << " " << s.values.joinIntoString ("|");
    }
}

TEST (PackBrowser, SelectingAPresetScrollsToItsRowOrToTheTopWhenNoRowShowsIt)
{
    PackFixture f;
    auto& browser = f.packs();
    // 80 presets are more than the table can show at once, so selecting a late row has to scroll.
    // Starting the numbers at 100 makes row n "Preset 100 + n".
    Presets many;
    for (int i = 0; i < 80; ++i)
        many.push_back ({ "Preset " + std::to_string (100 + i), {} });
    addPack (f.profiles(), "Big", many);
    f.open ("Big");

    browser.selectPreset ("Big", "Preset 170", false);
    // 170 - 100 = 70, as the rows stand in bank order.
    EXPECT_EQ (browser.table.getSelectedRow(), 70);
    EXPECT_GT (browser.table.getViewport()->getViewPositionY(), 0) << "scrolled into view";
    EXPECT_EQ (browser.currentPack, "Big");
    EXPECT_EQ (browser.currentPreset, "Preset 170");

    // Three ways to match no row: an unknown preset, the right name in another pack, and the right
    // name with a different letter case.
    for (const auto& [pack, preset] :
         { std::pair { "Big", "Preset 999" }, std::pair { "Small", "Preset 170" }, std::pair { "Big", "preset 170" } })
    {
        // Selects and scrolls to row 70 first in each round. Otherwise the list would already be
        // at the top and have no selection, and the checks below would prove nothing.
        browser.selectPreset ("Big", "Preset 170", false);
        browser.selectPreset (pack, preset, false);
        EXPECT_EQ (browser.table.getNumSelectedRows(), 0) << pack << "/" << preset;
        EXPECT_EQ (browser.table.getViewport()->getViewPositionY(), 0) << "back to the top";
        EXPECT_EQ (browser.currentPreset, preset) << "remembered all the same";
    }

    // With resetFilters: the search and filter selections go first, and the loaded preset no longer wins.
    search (browser, "Preset 12");
    // "Preset 120" to "Preset 129": the ten names that contain the search text.
    ASSERT_EQ (browser.getNumRows(), 10);
    // A browser's first reset can keep its search text. After this call one reset has certainly
    // gone by, so the one made inside selectPreset clears the text.
    browser.resetSearchAndFilters();
    browser.selectPreset ("Big", "Preset 150", true);
    EXPECT_EQ (browser.searchText, "");
    EXPECT_EQ (browser.getNumRows(), 80);
    // The reset left the view unsettled, and the refresh that settles it selects a row again. That
    // must be the requested preset, not the one loaded in the processor.
    browser.refreshState();
    EXPECT_EQ (browser.getRow (browser.table.getSelectedRow())->getStringAttribute ("Preset"), "Preset 150");
}

TEST (PackBrowser, TheFirstResetKeepsTheRestoredSearchAndTheSecondPutsItAside)
{
    PackFixture f;
    // The editor has to close before the session data is written, because closing stores the
    // browser's own texts and would overwrite the two set below.
    f.editor.reset();
    f.processor->setSessionMetadata ("PackBrowserSearchText", "warm");
    f.processor->setSessionMetadata ("PackBrowserPrevSearchText", "old");
    f.editor = openEditor (*f.processor);
    auto& browser = f.packs();
    EXPECT_FALSE (browser.searchResetArmed) << "no pack to restore: the editor reset nothing";
    // Gives the reset something to clear: the filter selections go at the first reset already,
    // while the search text stays.
    browser.filterComponent.findList (3)->selectedValues = { "Rock" };

    // The first reset leaves both texts as restored but clears the filters, unsettles the view and
    // asks for the current preset to be selected again.
    browser.resetSearchAndFilters();
    EXPECT_EQ (browser.searchText, "warm");
    EXPECT_EQ (browser.prevSearchText, "old");
    EXPECT_EQ (browser.searchBox.getText(), "warm");
    EXPECT_TRUE (browser.filterComponent.findList (3)->selectedValues.isEmpty());
    EXPECT_TRUE (browser.reselectCurrent);
    EXPECT_FALSE (browser.viewSettled);

    // From the second reset on, the current text moves to the previous one and the box is emptied:
    // "warm" takes the place of "old", which is dropped.
    browser.resetSearchAndFilters();
    EXPECT_EQ (browser.searchText, "");
    EXPECT_EQ (browser.prevSearchText, "warm");
    EXPECT_EQ (browser.searchBox.getText(), "");

    // The editor's close stores mode, pack and search texts.
    addPack (f.profiles(), "Kept", threeTones);
    browser.setActivePack ("Kept");
    browser.setActivePack ("no such pack");
    EXPECT_EQ (browser.activePackId, "Kept") << "an unknown id changes nothing";
    // The reference browser refers to the editor destroyed here, so from this point on the checks
    // go through the processor or fetch the new browser.
    f.editor.reset();
    EXPECT_EQ (f.processor->getSessionMetadata ("PackBrowserActivePack"), "Kept");
    // The mode is stored as a number: 0 for SinglePack, and 1 for AllPacks as used below.
    EXPECT_EQ (f.processor->getSessionMetadata ("PackBrowserBrowserMode"), 0);
    EXPECT_EQ (f.processor->getSessionMetadata ("PackBrowserPrevSearchText"), "warm");

    // Reopened with AllPacks stored: the editor restores the mode.
    f.processor->setSessionMetadata ("PackBrowserBrowserMode", 1);
    f.editor = openEditor (*f.processor);
    EXPECT_EQ (f.packs().browserMode, PackBrowserComponent::AllPacks);
}

TEST (PackBrowser, NextAndPreviousWrapOverTheRowsOrStepThroughTheLoadedPresetsCategoryInByteOrder)
{
    PackFixture f;
    auto& browser = f.packs();
    // The bank order differs from both the alphabetical and the byte order, and "Zed" alone is in
    // another category, so each way of stepping gives its own sequence.
    addPack (f.profiles(), "Steps",
             { { "b2", { "Rock" } },
               { "Zed", { "Pop" } },
               { "B1", { "Rock" } },
               { "a3", { "Rock" } },
               { "a10", { "Rock" } } });
    f.open ("Steps");
    ASSERT_EQ (f.shown(), (std::vector<juce::String> { "b2", "Zed", "B1", "a3", "a10" }));

    // With a selected row: the adjacent row, wrapping, loaded and selected.
    browser.table.selectRow (4);
    // Row 4 is the last of five, so the next one is row 0. The step back from there returns to row
    // 4.
    browser.loadAdjacentPreset (true);
    EXPECT_EQ (browser.table.getSelectedRow(), 0);
    EXPECT_EQ (f.loaded ("ProfileName"), "b2");
    browser.loadAdjacentPreset (false);
    EXPECT_EQ (browser.table.getSelectedRow(), 4);
    EXPECT_EQ (f.loaded ("ProfileName"), "a10");

    // The header's arrows send the messages the browser answers.
    auto& info = f.editor->header.profileInfo;
    // The button's handler only sends a message. The messages have to be pumped before the browser
    // answers it and loads the adjacent row.
    info.nextButton.onClick();
    pump();
    EXPECT_EQ (f.loaded ("ProfileName"), "b2");
    info.previousButton.onClick();
    pump();
    EXPECT_EQ (f.loaded ("ProfileName"), "a10");

    // Without a selected row: the category of the loaded preset, in byte order (B1 < a10 < a3 < b2), wrapping;
    // "Zed" is never reached.
    ASSERT_TRUE (f.processor->loadPresetFromPack ("Steps", "B1", true).succeeded);
    // One press of an arrow and the preset that must be loaded after it.
    struct Step
    {
        bool next;
        const char* loaded;
    };
    // Starting from B1, four steps forward pass a10, a3 and b2 and wrap back to B1. One step back
    // wraps to b2 and the next reaches a3. "a10" precedes "a3" because the character '1' comes
    // before '3'.
    const Step steps[] = { { true, "a10" }, { true, "a3" },  { true, "b2" },
                           { true, "B1" },  { false, "b2" }, { false, "a3" } };
    for (const auto& s : steps)
    {
        // Repeated in each round, since with a selected row the step would go to the neighbouring
        // row instead of through the category.
        browser.table.deselectAllRows();
        browser.loadAdjacentPreset (s.next);
        EXPECT_EQ (f.loaded ("ProfileName"), s.loaded);
        EXPECT_FALSE (browser.viewSettled) << "ends with a reset";
        EXPECT_EQ (browser.table.getNumSelectedRows(), 0);
    }

    // A loaded preset its bank does not hold, or a pack no one has: nothing loads, and the browser resets.
    f.processor->setProgramAttribute ("ProfileName", "Gone");
    // Settles the view again, so that the unsettled state checked below must come from
    // loadAdjacentPreset. The refresh may also select a row, which is why the selection is cleared
    // after it.
    browser.refreshState();
    browser.table.deselectAllRows();
    browser.loadAdjacentPreset (true);
    EXPECT_EQ (f.loaded ("ProfileName"), "Gone");
    EXPECT_FALSE (browser.viewSettled);
    // Now the pack is unknown, not just the preset. The name goes back to "Default" so that only
    // the pack is at fault.
    f.processor->setProgramAttribute ("ProfilePack", "Nobody");
    f.processor->setProgramAttribute ("ProfileName", "Default");
    browser.table.deselectAllRows();
    browser.loadAdjacentPreset (true);
    EXPECT_EQ (f.loaded ("ProfilePack"), "Nobody");
    EXPECT_EQ (browser.activePackId, "Steps") << "an unknown pack keeps the active one";
}

TEST (PackBrowser, SaveToMyPresetsLoadsTheRowAndSuggestsItsNameToTheUserPresetsPage)
{
    PackFixture f;
    auto& browser = f.packs();
    // The spaces at both ends and in the middle show whether the name passes unchanged into the
    // loaded program and the proposed name.
    addPack (f.profiles(), "Artist", { { "  Odd  Tone ", {} } });
    f.open ("Artist");

    // The menu is built without being opened, so its single entry can be checked without a
    // display.
    const auto menu = PackBrowserComponent::makeRowMenu();
    ASSERT_EQ (menu.getNumItems(), 1);
    juce::PopupMenu::MenuItemIterator item (menu);
    ASSERT_TRUE (item.next());
    EXPECT_EQ (item.getItem().itemID, 1);
    EXPECT_EQ (item.getItem().text, "Save to My Presets");
    EXPECT_TRUE (item.getItem().isEnabled);

    // The "Add new preset" question of the presets page, closed: its proposed name, empty when none opened.
    const auto takeQuestion = []
    {
        // The cast gives null both when nothing is modal and when the modal component is not an
        // alert window, and both count as no question.
        auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        if (question == nullptr)
            return juce::String();
        EXPECT_EQ (question->getName(), "Add new preset");
        const auto proposed = question->getTextEditorContents ("PresetName");
        // Leaves the dialog with result 0 and pumps, so that it is gone before the next call looks
        // for a modal component.
        question->exitModalState (0);
        pump (20);
        return proposed;
    };
    // The name is put between "My " and " Preset" without trimming: one space and the name's two
    // make three before "Odd", and the name's last space and one more make two after "Tone".
    // Without a display no question is expected.
    const auto asked = hasDisplay() ? juce::String ("My   Odd  Tone  Preset") : juce::String();

    auto& tabs = f.editor->presetTabs;
    // Starts from hidden tabs, the case in which saving has to bring them up.
    tabs.setVisible (false);
    browser.saveRowToMyPresets (0);
    EXPECT_EQ (f.loaded ("ProfileName"), "  Odd  Tone ") << "loaded before the dialog opens";
    EXPECT_TRUE (tabs.isVisible());
    EXPECT_EQ (takeQuestion(), asked);

    // Visible on its first page: the tabs hide; on another page they stay.
    browser.saveRowToMyPresets (0);
    EXPECT_FALSE (tabs.isVisible());
    EXPECT_EQ (takeQuestion(), asked);
    tabs.setVisible (true);
    // On a page other than the first, saving must leave the tabs open, whereas the call before hid
    // them.
    tabs.setCurrentTabIndex (1);
    browser.saveRowToMyPresets (0);
    EXPECT_TRUE (tabs.isVisible());
    EXPECT_EQ (takeQuestion(), asked);

    // The table has one row, so 5 is out of range: no question appears.
    browser.saveRowToMyPresets (5);
    EXPECT_EQ (takeQuestion(), "") << "a row outside the table does nothing";
}

TEST (PackBrowser, FavouritesAreBooleanItemsUnderPackAndPresetAndNotifyOnlyWhenAsked)
{
    PackFixture f;
    auto& browser = f.packs();
    addPack (f.profiles(), "Keys", { { "Rhodes", {} }, { "Wurli", {} } });
    f.open ("Keys");
    MessageLog log;
    // The log records what the browser sends. Messages arrive later, so each check of the log
    // comes after a pump.
    browser.addActionListener (&log);
    const auto& space = f.settings.mPresetFavouritesNamespace;

    EXPECT_FALSE (browser.isFavourite (-1, "Keys", "Rhodes")) << "never marked";
    browser.setFavourite (-1, "Keys", "Rhodes", true, false);
    pump();
    EXPECT_EQ (f.settings.getItemValue (space, "Keys;Rhodes"), true);
    EXPECT_TRUE (browser.isFavourite (-1, "Keys", "Rhodes"));
    EXPECT_TRUE (log.messages.isEmpty()) << "notify false sends nothing";

    browser.setFavourite (-1, "Keys", "Rhodes", false, true);
    pump();
    // Taking the heart away stores false under the key instead of removing the item.
    EXPECT_EQ (f.settings.getItemValue (space, "Keys;Rhodes"), false);
    EXPECT_FALSE (browser.isFavourite (-1, "Keys", "Rhodes"));
    EXPECT_EQ (log.messages, juce::StringArray ({ PresetBrowserUtils::FavouritePresetsChangedActionMessage }));

    // Only a JSON true counts as a mark. A text, the number 1 and an object are all read as not
    // marked, without an error.
    for (const auto& value : { nlohmann::json ("yes"), nlohmann::json (1), nlohmann::json::object() })
    {
        f.settings.setItemValue (space, "Keys;Wurli", value);
        EXPECT_FALSE (browser.isFavourite (-1, "Keys", "Wurli")) << value.dump();
    }

    // The pack is looked up before anything is written, so no item appears for a pack that is not
    // registered.
    browser.setFavourite (-1, "Nobody", "Rhodes", true, false);
    EXPECT_FALSE (f.settings.hasItem (space, "Nobody;Rhodes")) << "an unknown pack stores nothing";
    EXPECT_FALSE (browser.isFavourite (-1, "Nobody", "Rhodes"));

    // While a heart has changed, a new sort order gathers the rows again, with the new mark.
    browser.setFavourite (-1, "Keys", "Wurli", true, false);
    // The mark is stored, but the rows on show still carry the values from when they were
    // gathered.
    EXPECT_EQ (f.shown ("Favourite"), (std::vector<juce::String> { "0", "0" }));
    // Sorts by preset name in descending order. The header reports this later, and the browser
    // then gathers the rows again before sorting, so "Wurli" comes first with its new mark.
    browser.header->setSortColumnId (1, false);
    pump();
    EXPECT_FALSE (browser.favouritesChanged);
    EXPECT_EQ (f.shown ("Favourite"), (std::vector<juce::String> { "1", "0" }));
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "Wurli", "Rhodes" }));
    // The log is destroyed before the fixture, as it was declared later, so the browser must let
    // go of it here.
    browser.removeActionListener (&log);
}

TEST (PackBrowser, KeysRandomAndCloseDoWhatTheTableAndTheButtonsPromise)
{
    PackFixture f;
    auto& browser = f.packs();
    // "rhodes 2" in lower case is there for the type-ahead, which has to pass over it, and for the
    // search, which has to find it.
    addPack (f.profiles(), "Keys", { { "Rhodes", {} }, { "rhodes 2", {} }, { "Wurli", {} }, { "Clav", {} } });
    f.open ("Keys");
    // Passes the table as the component the key came from. The result tells whether the browser
    // used the key.
    const auto press = [&] (const juce::KeyPress& key) { return browser.keyPressed (key, &browser.table); };

    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::F1Key)));
    // The same arrow key coming from the search box is refused, so it does not step through the
    // presets.
    EXPECT_FALSE (browser.keyPressed (juce::KeyPress (juce::KeyPress::downKey), &browser.searchBox));

    // Type-ahead on "Pack" while no column is sorted: every value begins with "K".
    EXPECT_TRUE (press (juce::KeyPress ('k', {}, 'k')));
    EXPECT_EQ (browser.table.getSelectedRow(), 0);
    // From here on the type-ahead looks at the sorted column, the preset names. The sort itself
    // ignores letter case, so "rhodes 2" stands right after "Rhodes".
    browser.header->setSortColumnId (1, true);
    pump();
    ASSERT_EQ (f.shown(), (std::vector<juce::String> { "Clav", "Rhodes", "rhodes 2", "Wurli" }));
    EXPECT_TRUE (press (juce::KeyPress ('r', {}, 'r')));
    EXPECT_EQ (browser.table.getSelectedRow(), 1) << "upper case only";
    EXPECT_TRUE (press (juce::KeyPress ('s', {}, 's')));
    // Nothing begins with S, T, U or V, so the search goes on to "Wurli" in row 3.
    EXPECT_EQ (browser.table.getSelectedRow(), 3) << "the next letter that begins a value";
    EXPECT_EQ (f.loaded ("ProfileName"), "Default") << "type-ahead loads nothing";

    // Row 3 is the last one, so the down key wraps to row 0. Unlike the type-ahead, the arrow keys
    // also load the row, and the up key wraps back the same way.
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (browser.table.getSelectedRow(), 0);
    EXPECT_EQ (f.loaded ("ProfileName"), "Clav");
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (f.loaded ("ProfileName"), "Wurli");

    // Random: only among the shown rows; an empty table does nothing.
    search (browser, "rhodes");
    // Repeated because one draw could be right by chance. If all four presets were drawn from
    // evenly, two of them would pass, and twelve passes in a row would happen about once in 4096
    // tries.
    for (int i = 0; i < 12; ++i)
    {
        // triggerClick delivers the click later, so messages are pumped before the loaded preset
        // is read.
        browser.randomButton.triggerClick();
        pump (5);
        EXPECT_TRUE (f.loaded ("ProfileName").startsWithIgnoreCase ("rhodes")) << f.loaded ("ProfileName");
    }
    search (browser, "nothing like it");
    // The last random preset is still loaded. With no rows left to choose from, it must stay.
    const auto before = f.loaded ("ProfileName");
    browser.randomButton.triggerClick();
    pump (5);
    EXPECT_EQ (f.loaded ("ProfileName"), before);

    // Close: a shown browser hides and leaves the others; a hidden one shows alone.
    f.editor->traceBrowser.setVisible (false);
    // The trace browser was hidden first, so the check after the click shows that closing this
    // browser does not bring another one up.
    browser.setVisible (true);
    browser.closeButton->triggerClick();
    pump (5);
    EXPECT_FALSE (browser.isVisible());
    EXPECT_FALSE (f.editor->traceBrowser.isVisible());
    f.editor->traceBrowser.setVisible (true);
    // Called directly on a hidden browser: it then shows itself and hides the trace browser, the
    // opposite of the case above.
    browser.onClose();
    EXPECT_TRUE (browser.isVisible());
    EXPECT_FALSE (f.editor->traceBrowser.isVisible());
}

//==============================================================================
TEST (PackBrowser, OpenedWhileTheKeyedSettingsAreBeingOpenedItSpinsAndNeverWaitsForThem)
{
    // Built without the fixture, which signs a user in as it is constructed, so that the settings
    // do not exist before the editor opens.
    auto processor = makePreparedProcessor();
    auto& owner = *processor->getVexmoorManager().mAutoLoginManager;
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;

    {
        // While the settings are being made the slot's lock is held (for the key derivation): here by the test, so
        // a browser that waited for them on this thread would never return.
        std::unique_lock makingThem (owner.mSyncConfigLock);
        // Opened while this thread holds the lock. Returning from the call is already part of the
        // proof that opening does not wait for it.
        editor = openEditor (*processor);
        EXPECT_TRUE (owner.isOpeningSettings()) << "the editor asks for them as it opens, on the services' pool";

        auto& browser = editor->packBrowser;
        // AllPacks showed neither a spinner nor a message for a pack that was still loading, so
        // the spinner expected below can only stand for the settings.
        browser.browserMode = PackBrowserComponent::AllPacks;
        browser.refreshState();
        EXPECT_EQ (visibleChildren (browser), "spinner,close");
        EXPECT_TRUE (browser.isWaitingForSettings());
    }

    // The lock was released at the end of the block above. Polls for up to 2000 × 5 milliseconds,
    // ten seconds in all, and stops as soon as the settings exist.
    for (int i = 0; i < 2000 && owner.madeSettings() == nullptr; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    ASSERT_NE (owner.madeSettings(), nullptr);
    auto& browser = editor->packBrowser;
    // One refresh after the settings have arrived is enough to replace the spinner by the table.
    browser.refreshState();
    EXPECT_FALSE (browser.isWaitingForSettings());
    EXPECT_EQ (visibleChildren (browser), "table,random,filter,search,close");
    editor.reset();
}

TEST (PackBrowser, PacksGeneratedAsFilesShowTheirStatusAndAPackAddedWhileOpenJoinsAllPacks)
{
    PackFixture f;
    auto& browser = f.packs();
    const auto content = Sorvik::PluginProperties::getContentFolder();
    // Writes the same metadata into each preset of a pack. The effect text comes back in the
    // "Effects" column further down.
    const auto describe = [] (Sorvik::Program& preset)
    {
        preset.setMetadataValue ("TraceCategory", "Keys");
        preset.setMetadataValue ("TraceEffect", "Hall, Plate");
    };
    // Starts from a PackFiles with its default values and lets the caller change only what its
    // case needs.
    const auto files = [] (const std::function<void (PackFiles&)>& change)
    {
        PackFiles pack;
        change (pack);
        return pack;
    };
    installPack (content, "a installed", files ([&] (PackFiles& p) { p.describe = describe; }));
    installPack (content, "b not installed", files ([] (PackFiles& p) { p.unpacked = false; }));
    // Replaces the bank's text by a lone brace, which is not valid JSON, so reading the pack has
    // to fail.
    installPack (content, "c corrupt",
                 files ([] (PackFiles& p) { p.spoil = [] (nlohmann::json&, std::string& bank) { bank = "{"; }; }));
    // The bank stays readable here, but the description's checksum no longer agrees with it. The
    // browser shows the same failure message as for the corrupt bank.
    installPack (
        content, "d wrong checksum",
        files ([] (PackFiles& p) { p.spoil = [] (nlohmann::json& m, std::string&) { m["checksum"] = "00"; }; }));
    // Asks for an API version above the present one, which gives a message of its own instead of
    // the general failure.
    installPack (content, "e newer api", files ([] (PackFiles& p) { p.minimumApiVersion = "99.0"; }));

    // The first pack is read on a thread of its own that waits for the test: meanwhile the browser spins.
    std::mutex gate;
    // Together with the mutex and the flag this forms a gate: the loader sleeps until the test
    // opens it, so the pack is certain to be unfinished when the browser looks.
    std::condition_variable opened;
    bool open = false;
    auto& first = f.profiles().addProduct (std::make_unique<ProgramBankReference> ("a installed", "a installed"));
    // The loader takes the gate's variables by reference and the folder by value. It runs on
    // another thread, so this test must stay in scope until it is done, which waitUntilLoaded
    // below makes sure of.
    first.setLoader (
        [&, folder = content.getChildFile ("a installed")]
        {
            std::unique_lock lock (gate);
            opened.wait (lock, [&] { return open; });
            return ContentPackReader::read (folder, "a installed", KestrunePrototypeProgram::get(),
                                            *Sorvik::PluginProperties::getInstance());
        });
    ASSERT_EQ (first.reload(), ProgramBankReference::notLoaded);
    // Refreshes while the loader is held at the gate. A browser that waited for the pack on this
    // thread would not come back, since the gate is opened further down.
    f.open ("a installed");
    EXPECT_EQ (visibleChildren (browser), "spinner,close") << "the refresh never waits for the reader";
    {
        // The flag is changed under the mutex that the waiting loader uses, so the change cannot
        // slip in between its test of the flag and its falling asleep.
        const std::scoped_lock lock (gate);
        open = true;
    }
    opened.notify_all();
    // Has to come after the gate is opened, or it would wait for a loader that is itself waiting
    // for this thread.
    EXPECT_EQ (first.waitUntilLoaded(), ProgramBankReference::loaded);
    browser.refreshState();
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "Warm Keys", "Bright Bus", "Air Vox" }));
    EXPECT_EQ (f.shown ("Effects"), (std::vector<juce::String> (3, "Hall, Plate")));

    // Takes in the other packs found in the content folder, each with the status that reading its
    // files leads to.
    f.profiles().loadInstalledPacks();
    struct Case
    {
        const char* id;
        const char* children;
        juce::String message;
    };
    const Case cases[] = {
        { "b not installed", "message,close", PackBrowserComponent::waitingMessage },
        { "c corrupt", "message,close", PackBrowserComponent::failedMessage },
        { "d wrong checksum", "message,close", PackBrowserComponent::failedMessage },
        { "e newer api", "message,close", PackBrowserComponent::newerVersionMessage },
    };
    for (const auto& c : cases)
    {
        const auto index = f.profiles().findProductIndex (c.id);
        // Stops the test unless the pack was found, because the index is used as a subscript on
        // the next line.
        ASSERT_GT (index, 0) << c.id;
        // Waits until the reading has ended, so that the final status is checked and not a spinner
        // in passing.
        f.profiles().getProducts()[(std::size_t) index]->waitUntilLoaded();
        f.open (c.id);
        EXPECT_EQ (visibleChildren (browser), c.children) << c.id;
        EXPECT_EQ (browser.messageLabel.getText(), c.message) << c.id;
    }

    // AllPacks, open; a pack installed meanwhile joins the rows once read.
    f.openAllPacks();
    // Of the five installed packs only the first one could be loaded, so only its three presets
    // are listed.
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "Warm Keys", "Bright Bus", "Air Vox" }));
    // Only the files are written here. The browser learns of the pack when the description is
    // loaded on the next line.
    installPack (content, "f added", files ([] (PackFiles& p) { p.presets = { "New One" }; }));
    auto* added = f.profiles().loadPackDescription (content.getChildFile ("f added.json"));
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->waitUntilLoaded(), ProgramBankReference::loaded);
    // The number of loaded packs has risen from 1 to 2, so this refresh rebuilds the list and the
    // new pack's row follows the others.
    browser.refreshState();
    EXPECT_EQ (f.shown(), (std::vector<juce::String> { "Warm Keys", "Bright Bus", "Air Vox", "New One" }));
    EXPECT_EQ (f.shown ("Pack").back(), "f added");
}
} // namespace
