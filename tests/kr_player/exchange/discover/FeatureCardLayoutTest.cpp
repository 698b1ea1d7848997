// The cards' and popups' texts and geometry, derived from their design: the title's cut, the release's age,
// the icons each kind shows and where, the popups' heights and placement, and the "New releases" strip at two
// scales. Skipped without a display.

#include "CardFixture.h"

#include "exchange/actions/DetailLines.h"
#include "exchange/actions/PopupPlacement.h"
#include "exchange/discover/DiscoverBrowserHeaderView.h"
#include "exchange/discover/FeatureCardPopupLayout.h"
#include "exchange/discover/FeatureCardTraceDetailsView.h"
#include "exchange/discover/FeatureCardTracePackDetailsView.h"

namespace
{
using namespace kestrune::test;
using Card = DiscoverBrowserFeatureCard;

// Adds nothing to CardFixture; it gives the tests that need a window a suite of their own. The
// text and placement checks use plain TEST instead, as they call static or free functions and need
// no display.
struct FeatureCardLayout : CardFixture
{
};

TEST (FeatureCardTexts, TheTitleIsCutAfter24BytesNeverInsideACharacter)
{
    struct Row
    {
        std::string title, shown;
    };
    // The limit counts bytes, not characters: 24 pass whole and 25 are cut to 24 plus dots. In the
    // fourth row the cut would split the two-byte letter, so it moves back to 23; in the fifth
    // that letter ends exactly at byte 24 and stays. The "b" is a separate literal because it is a
    // hex digit and would otherwise be read as part of the escape before it.
    const Row rows[] = {
        { std::string (24, 'a'), std::string (24, 'a') },
        { std::string (25, 'a'), std::string (24, 'a') + "..." },
        { "", "" },
        // "é" is two bytes: the 24th byte is the first half of one, so the cut goes before it.
        { std::string (23, 'a') + "\xc3\xa9" + "b", std::string (23, 'a') + "..." },
        { std::string (22, 'a') + "\xc3\xa9" + "b", std::string (22, 'a') + "\xc3\xa9" + "..." },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (Card::shortenTitle (row.title), row.shown) << row.title;
    }
}

TEST (FeatureCardTexts, TheReleaseAgeCountsCalendarDays)
{
    // 2026-03-15 at 00:30 local time: hours do not count, only the calendar day.
    const juce::Time now (2026, 2, 15, 0, 30, 0, 0, true);
    // In the time above the month counts from zero, so 2 is March, and the last argument makes it
    // local time.
    struct Row
    {
        const char* date;
        const char* age;
    };
    // The first row is about half an hour old and still "1 day ago", while a later hour of the
    // same day is "Today". From 13 February to 15 March is 15 + 15 = 30 days, the last that is
    // counted out; one day more gives "30+". Text that is no date, an empty string and a month 13
    // fall into "30+" as well.
    const Row rows[] = {
        { "2026-03-14T23:59:59", "1 day ago" },
        { "2026-03-15T23:00:00", "Today" },
        { "2026-03-13T00:00:00", "2 days ago" },
        { "2026-02-13T12:00:00", "30 days ago" },
        { "2026-02-12T12:00:00", "30+ days ago" },
        { "2026-01-29T08:00:00", "30+ days ago" },
        { "2026-03-16T00:00:00", "Prerelease" },
        { "2027-01-01T00:00:00", "Prerelease" },
        { "2024-02-29T10:00:00", "30+ days ago" },
        { "yesterday", "30+ days ago" },
        { "", "30+ days ago" },
        { "2026-13-01T00:00:00", "30+ days ago" },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (Card::formatReleaseAge (row.date, now), row.age) << row.date;
    }

    DiscoverItemEntity item;
    item.mReleaseDate = "2026-01-29T08:00:00";
    EXPECT_EQ (Card::formatSubtitle ("Trace", item, now), "Trace") << "flag clear: the kind word only";
    item.mShowReleaseDate = true;
    // The separator is not ASCII, so the expected text has to go through fromUTF8; a plain literal
    // would not give the same characters.
    EXPECT_EQ (Card::formatSubtitle ("Pack", item, now), juce::String::fromUTF8 ("Pack \xe2\x80\xa7 30+ days ago"));
}

TEST (FeatureCardTexts, DetailLinesDropEmptyValuesAndCountWhatIsLeft)
{
    struct Row
    {
        std::string text, formatted;
        int lines;
    };
    // A line whose label has nothing after it is dropped, and the lines kept end in a line break,
    // added where the input had none. The third row loses "Notes: " and counts 2.
    const Row rows[] = {
        { "", "", 0 },
        { "Category: Vocals", "Category: Vocals\n", 1 },
        { "Category: Vocals\nNotes: \nColor: Tube\n", "Category: Vocals\nColor: Tube\n", 2 },
        { "Notes: \n", "", 0 },
        { "A: 1\nB: 2\nC: 3\nD: 4\nE: 5\nF: 6\nG: 7\n", "A: 1\nB: 2\nC: 3\nD: 4\nE: 5\nF: 6\nG: 7\n", 7 },
    };
    for (const auto& row : rows)
    {
        // formatDetailLines rewrites its argument, so it works on a copy and the row's own text
        // stays usable in the failure message.
        auto text = row.text;
        formatDetailLines (text);
        EXPECT_EQ (text, row.formatted) << row.text;
        EXPECT_EQ (countDetailLines (text), row.lines) << row.text;
    }
    EXPECT_EQ (countDetailLines ("x"), 0) << "one character alone makes no line";
}

TEST (FeatureCardPopups, HeightsFollowTheLinesAndPlacementKeepsTenUnitsFromTheCorner)
{
    struct Height
    {
        int lines, cap, units;
    };
    // The height is (lines * 35 + 313) / 2 in whole numbers: 7 lines give 558 / 2 = 279, none
    // gives 156. A cap limits the part that comes from the lines: 12 * 35 = 420 is held at 350, so
    // 12 lines and 10 lines both give 663 / 2 = 331. A cap of -1 sets no limit.
    const Height heights[] = {
        { 7, -1, 279 },   { 0, -1, 156 },   { 1, -1, 174 },  { 6, -1, 261 },
        { 12, 350, 331 }, { 10, 350, 331 }, { 0, 350, 156 }, { 3, 350, 209 },
    };
    for (const auto& row : heights)
    {
        EXPECT_EQ (FeatureCardPopupLayout::designHeightFor (row.lines, row.cap), row.units) << row.lines;
    }

    struct Place
    {
        juce::Point<float> pointer;
        double scale;
        juce::Point<int> at;
    };
    // A 425 x 279 popup at scale 1 and a 212 x 139 one at 0.5, in a 1400 x 900 browser.
    const Place places[] = {
        { { 100.0f, 100.0f }, 1.0, { 100, 100 } },
        { { 1390.0f, 890.0f }, 1.0, { 1400 - 425 - 10, 900 - 279 - 10 } },
        { { 1390.0f, 100.0f }, 1.0, { 965, 100 } },
        { { 100.5f, 101.5f }, 1.0, { 100, 102 } },
        { { 1390.0f, 890.0f }, 0.5, { 1400 - 212 - 5, 900 - 139 - 5 } },
    };
    for (const auto& row : places)
    {
        // The scaled size drops its fractions: 212.5 becomes 212 and 139.5 becomes 139. Comparing
        // the scale exactly is fine, as it is one of the literals above.
        const juce::Point<int> size = row.scale == 1.0 ? juce::Point<int> (425, 279) : juce::Point<int> (212, 139);
        EXPECT_EQ (PopupPlacement::place (row.pointer, size, { 1400, 900 }, row.scale), row.at)
            << row.pointer.toString();
    }
}

TEST_F (FeatureCardLayout, EachKindShowsItsIconsInTheirPlaces)
{
    struct Row
    {
        const char* what;
        DiscoverItemEntity shownItem;
        Card::CardKind kind;
        std::vector<const char*> icons; // rightmost first
    };
    // An expansion has no preset, so its kind has to come from the item type; code that reads the
    // preset must allow for its absence.
    auto expansionItem = item ("", "Some Expansion", "");
    expansionItem.mPreset.reset();
    expansionItem.mItemType = DiscoverItemType::DownloadablePack;

    const Row rows[] = {
        { "chain", item ("a", "Chain", "full_signal_chain"), Card::trace, { "Download", "Audition" } },
        { "compressor", item ("b", "Comp", "compressor"), Card::trace, { "Download" } },
        { "model", item ("c", "Model", "entity_type_9"), Card::trace, { "Download" } },
        { "pack", item ("d", "Pack", "folder_type", { "x" }), Card::pack, { "Download", "Folder" } },
        { "expansion", expansionItem, Card::expansion, { "" } },
    };

    // Set before the cards are built, so the pixels measured below equal design units.
    exchange->mScaleFactor = 1.0;
    for (const auto& row : rows)
    {
        auto& shownCard = card (row.shownItem);
        EXPECT_EQ (shownCard.mKind, row.kind) << row.what;
        EXPECT_EQ (shownCard.getBounds().getWidth(), 210) << row.what;
        EXPECT_EQ (shownCard.getBounds().getHeight(), 298) << row.what;
        // The number of widgets has to match before they are indexed. The bookmark is not among
        // them, although the card owns one and keeps it hidden.
        ASSERT_EQ (shownCard.mWidgets.size(), row.icons.size()) << row.what;

        // Places are filled from the right, 32 units apart. An icon is 29 wide, which leaves 3
        // units between two icons and 6 between the first and the card's right edge.
        const int xs[] = { 175, 143 };
        for (std::size_t i = 0; i < row.icons.size(); ++i)
        {
            EXPECT_EQ (shownCard.mWidgets[i]->getName(), row.icons[i]) << row.what;
            EXPECT_EQ (shownCard.mWidgets[i]->getBounds(), juce::Rectangle<int> (xs[i], 264, 29, 29)) << row.what;
            EXPECT_TRUE (shownCard.mWidgets[i]->isVisible()) << row.what;
        }
        EXPECT_FALSE (shownCard.mBookmarkWidget->isVisible()) << row.what << ": the bookmark is in the popups";
        // The label is as wide as the card but starts at 8, so it ends at unit 218, 8 beyond the
        // card.
        EXPECT_EQ (shownCard.mTitleLabel.getBounds(), juce::Rectangle<int> (8, 212, 210, 17)) << row.what;
        EXPECT_EQ (shownCard.mSubtitleLabel.getBounds(), juce::Rectangle<int> (8, 271, 210, 14)) << row.what;
    }
}

TEST_F (FeatureCardLayout, PopupsAreSizedFromTheirTextsAtTheBrowsersScale)
{
    exchange->mScaleFactor = 0.8;
    struct Row
    {
        const char* what;
        DiscoverItemEntity shownItem;
        bool pack;
        int designHeight;
        const char* title;
    };
    auto traceItem = item ("t", "Trace", "full_signal_chain");
    auto metadata = std::make_unique<juce::DynamicObject>();
    metadata->setProperty ("TraceCategory", "Vocals");
    metadata->setProperty ("TracePreamp", "Tube");
    // The line break inside the notes must not count as another line: three values give a height
    // of 209, while four would give 226.
    metadata->setProperty ("TraceNotes", "Warm\nand slow");
    // The variant takes over the released object and counts references to it, so nothing here
    // deletes it.
    traceItem.mPreset->mEntityMetadata = juce::var (metadata.release());
    std::vector<std::string> twelve;
    // Filled from "name 11" down to "name 0", so the popup has to sort the names itself to pass
    // the check below.
    for (int i = 0; i < 12; ++i)
        twelve.push_back ("name " + std::to_string (11 - i));

    const Row rows[] = {
        // Category, colour, compression, master EQ, effects, notes: three of six have values.
        { "trace with details", traceItem, false, (3 * 35 + 313) / 2, "Trace Details:" },
        { "trace without", item ("u", "Bare", "compressor"), false, 156, "No details available." },
        { "pack of 12", item ("p", "Pack", "folder_type", twelve), true, 331, "Pack Items (12):" },
        { "empty pack", item ("q", "Empty", "folder_type"), true, 156, "Pack Items (0):" },
    };

    for (const auto& row : rows)
    {
        if (row.pack)
            showTracePackDetails (nullptr, *exchange, row.shownItem, *manager);
        else
            showTraceDetails (nullptr, *exchange, row.shownItem, *manager);
        shown->pump (20);

        auto* modal = juce::Component::getCurrentlyModalComponent();
        auto* base = dynamic_cast<FeatureCardBase*> (modal);
        ASSERT_NE (base, nullptr) << row.what;
        EXPECT_EQ (modal->getWidth(), (int) (425 * 0.8)) << row.what;
        // Scaled heights lose their fraction: 209 units at 0.8 are 167.2 and so 167 pixels, and
        // 331 units are 264.
        EXPECT_EQ (modal->getHeight(), (int) (row.designHeight * 0.8)) << row.what;
        EXPECT_EQ (modal->getParentComponent(), exchange.get());
        // The margin of 10 units is 8 pixels at this scale.
        EXPECT_LE (modal->getRight(), exchange->getWidth() - 8) << row.what;
        EXPECT_LE (modal->getBottom(), exchange->getHeight() - 8) << row.what;

        const auto* title = row.pack ? &dynamic_cast<FeatureCardTracePackDetailsView*> (modal)->mDetailsTitle
                                     : &dynamic_cast<FeatureCardTraceDetailsView*> (modal)->mDetailsTitle;
        EXPECT_EQ (title->getText(), row.title) << row.what;
        if (row.pack && row.designHeight == 331)
        {
            // The order is that of text and not of numbers, so "name 10" and "name 11" come before
            // "name 2".
            EXPECT_TRUE (dynamic_cast<FeatureCardTracePackDetailsView*> (modal)->mDetailsText.getText().startsWith (
                "name 0\nname 1\nname 10\nname 11\nname 2"));
        }

        // Closes the popup and lets the loop remove it, so that the next row's modal component is
        // its own popup.
        modal->exitModalState (0);
        shown->pump (20);
    }
}

TEST_F (FeatureCardLayout, TheStripPlacesSixCardsAndShowsLoadingUntilItHasThem)
{
    DiscoverBrowserHeaderView header (*manager, *exchange, *shown->editor);
    exchange->addAndMakeVisible (header);
    header.setBounds (0, 0, exchange->getWidth(), 400);

    // An empty list is not taken as a result: the strip stays in its loading state and keeps the
    // label until real items arrive.
    header.setDiscoverItems ({});
    EXPECT_TRUE (header.mIsLoading) << "no items: as it was";
    EXPECT_TRUE (header.mLoadingLabel.isVisible());

    // Eight items for six places: the two at the end get no card.
    std::vector<DiscoverItemEntity> items;
    for (int i = 0; i < 8; ++i)
        items.push_back (item ("s" + std::to_string (i), "Item " + std::to_string (i), "compressor"));

    struct Row
    {
        double scale;
        juce::Rectangle<int> first, sixth;
    };
    // At half scale the first card's 36, 70, 210 and 298 become 18, 35, 105 and 149, and the
    // sixth's left edge moves from 1156 to 578.
    const Row rows[] = {
        { 1.0, { 36, 70, 210, 298 }, { 1156, 70, 210, 298 } },
        { 0.5, { 18, 35, 105, 149 }, { 578, 35, 105, 149 } },
    };
    header.setDiscoverItems (items);
    ASSERT_EQ (header.mCards.size(), 6u);
    EXPECT_FALSE (header.mIsLoading);
    EXPECT_FALSE (header.mLoadingLabel.isVisible());

    for (const auto& row : rows)
    {
        exchange->mScaleFactor = row.scale;
        // Changing the scale does not change the strip's own size, so no resize would follow by
        // itself; the layout is run by hand on the cards that already exist.
        header.resized();
        EXPECT_EQ (header.mCards[0]->getBounds(), row.first) << row.scale;
        EXPECT_EQ (header.mCards[5]->getBounds(), row.sixth) << row.scale;
        EXPECT_EQ (header.mTitleLabel.getBounds().getY(), (int) (32 * row.scale)) << row.scale;
    }
    // The sixth card starts at unit 1156, so its right edge lies at 1366. A browser narrower than
    // that at scale 1 would cut it off.
    EXPECT_EQ (DiscoverBrowserHeaderView::cardX (5) + 210, 1366) << "beyond the block's 1330 units";
}
} // namespace
