// The sidebar: what each entry shows and hides from each starting view, the announcements the update entry checks,
// which entry is marked, and where the entries sit.

#include "kr_player/editor/EditorFixture.h"

#include "ExchangeTokens.h"
#include "core/exchange/VexmoorSignIn.h"
#include "editor/sidebar/SidebarComponent.h"

#include <functional>

namespace
{
using namespace kestrune::test;

// Keeps one processor and one editor for a whole test. A case goes through start(), which calls
// reset(), then an action on the sidebar, then describe(), which turns the outcome into one short
// string. The sign-in is static and so outlives the fixture: the constructor sets it and the
// destructor clears it, or a later test would begin signed in.
struct SidebarFixture
{
    SidebarFixture()
    {
        // Set by hand because "Capture My Gear" opens nothing while this flag is false.
        processor->getProfilesManager().captureConfigurationLoaded = true;
        // With the timer stopped, no timer callback of the editor can alter the views between an
        // action and the check that follows it.
        editor->stopTimer();
        // Signed in, so "My Profile" opens the own profile at once.
        VexmoorSignIn::userSignIn.setFromToken (makeExchangeToken ("member-3", 4102444800), "ann@example.com", "Ann");
    }

    ~SidebarFixture()
    {
        VexmoorSignIn::userSignIn.clear();
    }

    SidebarComponent& sidebar()
    {
        return editor->modulesComponent.sidebar;
    }

    // Closes the views directly and not through the sidebar, so the starting point does not depend
    // on the toggling under test. It does not recompute the marked entry; that is left to
    // runAction() or updateSelection().
    void reset()
    {
        auto& e = *editor;
        // The update view may be visible without being modal, as start ("U") makes it, so the
        // modal state is ended only where there is one.
        if (e.updateView->isCurrentlyModal())
            e.updateView->exitModalState (0);
        e.updateView->setVisible (false);
        e.mixAssistantPopup.setVisible (false);
        e.presetTabs.setVisible (false);
        e.favouritesBrowser.setVisible (false);
        e.exchangeView.setVisible (false);
        // The exchange view keeps its inner page while hidden. Without this switch, the search
        // results of "X1 search" would carry over into the next case.
        e.exchangeView.switchToView (VexmoorMainComponent::landingPage, false);
        // Hiding the exchange view by hand leaves this number alone, and describe() prints it, so
        // it is zeroed separately.
        e.currentExchangePage = 0;
        processor->setSessionMetadata ("ShowCaptraView", false);
    }

    /** Puts the editor into a starting view, by its code. */
    void start (const std::string& code)
    {
        // Each start begins from the closed state, so cases may run in any order. An unlisted code
        // falls through every branch and leaves everything closed, just as "" does, so a new code
        // needs its own branch here.
        reset();
        auto& e = *editor;
        if (code == "T")
            e.presetTabs.setVisible (true);
        else if (code == "F")
            e.favouritesBrowser.setVisible (true);
        else if (code == "X1")
            e.showExchangeView (1);
        else if (code == "X1 search")
        {
            // The page number stays 1 while the inner page leaves the landing page. "Discover"
            // must then return to the landing page, where from plain "X1" it closes the exchange.
            e.showExchangeView (1);
            e.exchangeView.switchToView (VexmoorMainComponent::searchResults, false);
        }
        else if (code == "X2")
            e.showExchangeView (2);
        else if (code == "X2 discover")
        {
            // The opposite mix: page number 2 with the landing page showing. "My Profile" closes
            // the exchange from here but keeps it open from plain "X2", so the table needs both
            // codes.
            e.showExchangeView (2);
            e.exchangeView.switchToView (VexmoorMainComponent::landingPage, false);
        }
        else if (code == "A")
            e.mixAssistantPopup.setVisible (true);
        else if (code == "C")
            processor->setSessionMetadata ("ShowCaptraView", true);
        else if (code == "U")
            e.updateView->setVisible (true);
    }

    /** The visible views as letters (A assistant, C capture, F favourites, T preset tabs, U update view,
        X exchange), the exchange page, and the marked entry. */
    std::string describe()
    {
        auto& e = *editor;
        std::string text;
        if (e.mixAssistantPopup.isVisible())
            text += "A";
        // The capture view is followed through session metadata and not through a component; only
        // a stored boolean true counts as open.
        if (processor->getSessionMetadata ("ShowCaptraView") == nlohmann::json (true))
            text += "C";
        if (e.favouritesBrowser.isVisible())
            text += "F";
        if (e.presetTabs.isVisible())
            text += "T";
        if (e.updateView->isVisible())
            text += "U";
        if (e.exchangeView.isVisible())
            text += "X";
        // The letters are added in alphabetical order whatever order the views opened in. Preset
        // tabs and exchange both visible on page 2, with the profile marked, give "TX/p2 My
        // Profile".
        text += "/p" + std::to_string (e.currentExchangePage) + " " + markedEntry();
        return text;
    }

    // Asks every header whether it is selected, without stopping at the first, so that a second
    // mark left behind is noticed.
    std::string markedEntry()
    {
        std::string marked = "none";
        int count = 0;
        for (int i = 0; i < SidebarComponent::numEntries; ++i)
            if (auto* header = dynamic_cast<CustomConcertinaPanel::PanelHeader*> (
                    sidebar().concertina.getHolder (i)->header.get());
                header != nullptr && header->isSelected)
            {
                marked = header->getTitle().toStdString();
                ++count;
            }
        // One title would hide a double mark. "several" matches no expected text, so two selected
        // headers fail the comparison.
        return count > 1 ? "several" : marked;
    }

    // Declared before the editor because the editor is built from it. Members are destroyed in
    // reverse order, so the editor also goes first.
    std::unique_ptr<KestruneProfilerAudioProcessor> processor = makePreparedProcessor();
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor = openEditor (*processor);
};

// Most rows follow one pattern: an entry opens its view and closes the others, and closes its own
// when that was open. The table also pins the departures: "My Profile" leaves the preset tabs
// visible ("TX/p2"), "Update" leaves the exchange visible ("UX/p1") and does not close itself, and
// an open update view takes the mark from whichever entry was run.
TEST (SidebarComponent, EachEntryFromEachStartingView)
{
    using E = SidebarComponent::Entry;
    // The start is a code for start() and the result is the exact text describe() must return.
    struct Case
    {
        E entry;
        const char* start;
        const char* result;
    };
    // clang-format off
    const Case cases[] = {
        { E::discover, "", "X/p1 Discover" },          { E::discover, "T", "X/p1 Discover" },
        { E::discover, "F", "X/p1 Discover" },         { E::discover, "X1", "/p0 none" },
        { E::discover, "X1 search", "X/p1 Discover" }, { E::discover, "X2", "X/p1 Discover" },
        { E::discover, "A", "X/p1 Discover" },         { E::discover, "C", "X/p1 Discover" },
        { E::discover, "U", "UX/p1 Update" },

        { E::myLibrary, "", "T/p0 My Library" },       { E::myLibrary, "T", "/p0 none" },
        { E::myLibrary, "F", "T/p0 My Library" },      { E::myLibrary, "X1", "T/p0 My Library" },
        { E::myLibrary, "X2", "T/p0 My Library" },     { E::myLibrary, "A", "T/p0 My Library" },
        { E::myLibrary, "C", "T/p0 My Library" },      { E::myLibrary, "U", "TU/p0 Update" },

        { E::myFavorites, "", "F/p0 My Favorites" },   { E::myFavorites, "T", "F/p0 My Favorites" },
        { E::myFavorites, "F", "/p0 none" },           { E::myFavorites, "X1", "F/p0 My Favorites" },
        { E::myFavorites, "X2", "F/p0 My Favorites" }, { E::myFavorites, "A", "F/p0 My Favorites" },
        { E::myFavorites, "C", "F/p0 My Favorites" },  { E::myFavorites, "U", "FU/p0 Update" },

        { E::captureMyGear, "", "C/p0 Capture My Gear" },   { E::captureMyGear, "T", "C/p0 Capture My Gear" },
        { E::captureMyGear, "F", "C/p0 Capture My Gear" },  { E::captureMyGear, "X1", "C/p0 Capture My Gear" },
        { E::captureMyGear, "X2", "C/p0 Capture My Gear" }, { E::captureMyGear, "A", "C/p0 Capture My Gear" },
        { E::captureMyGear, "C", "/p0 none" },              { E::captureMyGear, "U", "CU/p0 Update" },

        { E::mixAssistant, "", "A/p0 Mix Assistant" },   { E::mixAssistant, "T", "A/p0 Mix Assistant" },
        { E::mixAssistant, "F", "A/p0 Mix Assistant" },  { E::mixAssistant, "X1", "A/p0 Mix Assistant" },
        { E::mixAssistant, "X2", "A/p0 Mix Assistant" }, { E::mixAssistant, "A", "/p0 none" },
        { E::mixAssistant, "C", "A/p0 Mix Assistant" },  { E::mixAssistant, "U", "AU/p0 Update" },

        { E::myProfile, "", "X/p2 My Profile" },            { E::myProfile, "T", "TX/p2 My Profile" },
        { E::myProfile, "F", "X/p2 My Profile" },           { E::myProfile, "X1", "X/p2 My Profile" },
        { E::myProfile, "X2", "X/p2 My Profile" },          { E::myProfile, "X2 discover", "/p0 none" },
        { E::myProfile, "A", "X/p2 My Profile" },           { E::myProfile, "C", "X/p2 My Profile" },
        { E::myProfile, "U", "UX/p2 Update" },

        { E::update, "", "U/p0 Update" },    { E::update, "T", "U/p0 Update" },   { E::update, "F", "U/p0 Update" },
        { E::update, "X1", "UX/p1 Update" }, { E::update, "X2", "UX/p2 Update" }, { E::update, "A", "U/p0 Update" },
        { E::update, "C", "U/p0 Update" },   { E::update, "U", "U/p0 Update" },
    };
    // clang-format on

    SidebarFixture fixture;

    for (const auto& c : cases)
    {
        fixture.start (c.start);
        fixture.sidebar().runAction (c.entry);
        EXPECT_EQ (fixture.describe(), c.result) << "entry " << c.entry << " from '" << c.start << "'";
        // Checked for every row, so it covers both directions: the overlay appears with the
        // assistant and goes when another entry, or the assistant's own, closes it.
        EXPECT_EQ (fixture.editor->modalOverlay.isVisible(), fixture.editor->mixAssistantPopup.isVisible())
            << "the overlay follows the assistant";
    }

    // The last row leaves the update view open; it is closed before the editor is destroyed.
    fixture.reset();
}

TEST (SidebarComponent, CaptureStaysClosedWhileTheCaptureConfigurationIsNotLoaded)
{
    SidebarFixture fixture;
    // Undoes what the fixture's constructor set. Every view is closed at this point, so the
    // expected text proves that neither a view nor the mark changed.
    fixture.processor->getProfilesManager().captureConfigurationLoaded = false;
    fixture.sidebar().runAction (SidebarComponent::captureMyGear);
    EXPECT_EQ (fixture.describe(), "/p0 none");
}

TEST (SidebarComponent, UpdateChecksTheAnnouncementsAtOnceThoughAResultIsHeld)
{
    SidebarFixture fixture;
    AnnouncementManager& announcements = *fixture.processor->getVexmoorManager().mAutoLoginManager;
    // Runs the message loop in slices of 10 ms, at most 1000 of them, so about ten seconds. The
    // condition is tested before each slice and once more at the end: one that already holds costs
    // no wait, and one met in the last slice still counts.
    const auto waitFor = [] (const std::function<bool()>& condition)
    {
        for (int slice = 0; slice < 1000 && ! condition(); ++slice)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return condition();
    };

    // The first instance's own request ends first; then a held result with five unseen announcements, which an
    // unforced request would only broadcast again.
    ASSERT_TRUE (waitFor ([&] { return ! announcements.mIsChecking.load(); }));
    // Written only after the first request has ended, since its completion could otherwise
    // overwrite these values.
    announcements.mHasResult = true;
    // A count other than zero makes the wait below meaningful: it cannot succeed until something
    // has actually changed the count.
    announcements.mNumUnseen = 5;

    fixture.sidebar().runAction (SidebarComponent::update);

    // The forced check runs: with nobody signed in it ends with no announcement.
    EXPECT_TRUE (waitFor ([&] { return announcements.mNumUnseen.load() == 0 && ! announcements.mIsChecking.load(); }));
    fixture.reset();
}

// Treats each number from 0 to 127 as a set of open views, bit i standing for order[i], and
// compares the mark with the lowest bit set.
TEST (SidebarComponent, MarksTheFirstApplyingEntryForEveryCombinationOfViews)
{
    // The order in which views claim the mark; each row sets one view up.
    const std::pair<const char*,
                    std::function<void (KestruneProfilerAudioProcessorEditor&, KestruneProfilerAudioProcessor&)>>
        order[] = {
            { "Update", [] (auto& e, auto&) { e.updateView->setVisible (true); } },
            { "My Profile", [] (auto& e, auto&) { e.currentExchangePage = 2; } },
            { "Mix Assistant", [] (auto& e, auto&) { e.mixAssistantPopup.setVisible (true); } },
            { "Capture My Gear", [] (auto&, auto& p) { p.setSessionMetadata ("ShowCaptraView", true); } },
            { "My Favorites", [] (auto& e, auto&) { e.favouritesBrowser.setVisible (true); } },
            { "My Library", [] (auto& e, auto&) { e.presetTabs.setVisible (true); } },
            { "Discover", [] (auto& e, auto&) { e.currentExchangePage = 1; } },
        };
    // Has to equal the number of rows in order, as it bounds both the masks and the index into
    // that array.
    constexpr int numViews = 7;

    SidebarFixture fixture;

    // Exchange pages 1 and 2 exclude each other: combinations with both are skipped.
    for (int mask = 0; mask < (1 << numViews); ++mask)
    {
        // Bit 2 is row 1 (My Profile) and bit 64 is row 6 (Discover). Both write
        // currentExchangePage, so the later write would erase the other. This drops 32 of the 128
        // masks.
        if ((mask & 2) && (mask & 64))
            continue;

        fixture.reset();
        std::string expected = "none";

        // Runs from the last row to the first, so the final assignment to expected is the row with
        // the highest priority. Mask 36 has bits 2 and 5: "My Library" is written first, then "Mix
        // Assistant" replaces it. Mask 0 keeps "none".
        for (int i = numViews - 1; i >= 0; --i)
            if (mask & (1 << i))
            {
                order[i].second (*fixture.editor, *fixture.processor);
                expected = order[i].first;
            }

        // The views were set directly, without runAction(), so the mark has to be recomputed
        // explicitly.
        fixture.sidebar().updateSelection();
        EXPECT_EQ (fixture.markedEntry(), expected) << "views " << mask;
    }

    fixture.reset();
}

// Entry heights scale with the sidebar while the gaps stay at 10 pixels. At width 800 the sidebar
// is 97 wide, the scale 0.5 and a header (int) 17.5 = 17 high, so entry 1 starts at 10 + 27 = 37;
// at 1600 a header is 35 high and entry 1 starts at 55.
TEST (SidebarComponent, EntriesSitTenUnitsApartAndGrowWithTheScale)
{
    SidebarFixture fixture;

    for (const auto width : { 800, 1200, 1600 })
    {
        fixture.editor->setSize (width, width * 952 / 1600);
        auto& sidebar = fixture.sidebar();
        // Taken from the sidebar's real width, already rounded to whole pixels, and not from the
        // editor's. At 1200 that is 146 / 194, slightly more than 0.75.
        const auto s = sidebar.getWidth() / 194.0;
        const auto header = (int) (s * 35);

        EXPECT_EQ (sidebar.getWidth(), juce::roundToInt (194 * width / 1600.0)) << width;
        for (int i = 0; i < SidebarComponent::numEntries; ++i)
        {
            const auto* holder = sidebar.concertina.getHolder (i);
            EXPECT_EQ (holder->getY(), 10 + (header + 10) * i) << width << " entry " << i;
            EXPECT_EQ (holder->getHeight(), header) << width << " entry " << i;
            EXPECT_EQ (holder->header->getHeight(), header);
        }
        // This position follows the sidebar's height, unlike the entries, which follow its width.
        EXPECT_EQ (sidebar.moduleSelector.getY(), (int) (458 * sidebar.getHeight() / 957.0)) << width;
    }
}
} // namespace
