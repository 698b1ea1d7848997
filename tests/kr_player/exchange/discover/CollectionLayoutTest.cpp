// The landing page's and the artist grids' layouts away from the screen, at the browser's design widths and
// factors: the titled rows, the tile grids, the landing grid's margin and pitch, the expansions page and the
// header strip's fade.

#include "NamedArtistPack.h"
#include "main/ExchangeMainFixture.h"

#include "exchange/discover/ArtistPacksSection.h"
#include "exchange/discover/BrowserHeader.h"
#include "exchange/discover/CollectionFeaturesContainer.h"
#include "exchange/discover/SingleCollectionFeature.h"
#include "exchange/discover/SinglePageItemViewer.h"
#include "presets/ArtistPackInterface.h"
#include "services/AutoLoginManager.h"

#include <gtest/gtest.h>

namespace
{
using namespace kestrune::test;
using CollectionLayout = ExchangeMainFixture;
using Entries = std::vector<std::unique_ptr<juce::Component>>;

// Checks where the exchange browser's rows, grids and header strip put their parts, by sizing a
// component and reading its members' bounds. Most tests fill it with the blank components made
// here, since only position and visibility count. Tests that depend on the scale call place() with
// a width, height and factor first, and expect design coordinates multiplied by that factor. The
// later tests also drive clicks, scrolling and action messages, for which the message loop has to
// be pumped.
Entries plainEntries (int n)
{
    Entries entries;
    for (int i = 0; i < n; ++i)
        entries.push_back (std::make_unique<juce::Component> ("entry " + juce::String (i)));
    return entries;
}

TEST_F (CollectionLayout, ALandingRowShowsItsFirstFourEntriesOneLineApart)
{
    // Four lines of one column hold four entries, so the fifth must stay hidden. The first
    // callback belongs to "Show all"; the empty second one means that no "Open in browser" button
    // is made.
    SingleCollectionFeature row (
        *main, "Latest", 4, 1, plainEntries (5), { 2, 1 }, [] {}, {}, "");
    row.setBounds (0, 0, 440, 429);

    // The title takes 37, then each line adds 98, an entry of 94 and a gap of 4: 37 + 98 = 135.
    const int ys[] = { 37, 135, 233, 331 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (row.mEntries[(size_t) i]->isVisible()) << i;
        EXPECT_EQ (row.mEntries[(size_t) i]->getBounds(), juce::Rectangle<int> (0, ys[i], 440, 94)) << i;
    }
    EXPECT_FALSE (row.mEntries[4]->isVisible()) << "beyond the capacity";
    EXPECT_TRUE (row.mShowAllButton->isVisible());
    EXPECT_EQ (row.mOpenInBrowserButton, nullptr);
    EXPECT_FALSE (row.mEmptyLabel.isVisible());
    EXPECT_FALSE (row.mSpinner.isVisible());
    EXPECT_EQ (row.mTitleLabel.getBounds(), juce::Rectangle<int> (5, 0, 440, 37));
    EXPECT_FLOAT_EQ (row.mTitleLabel.getFont().getHeight(), 27.0f);
}

TEST_F (CollectionLayout, ASearchRowPlacesItsButtonsAtTheRightOfThreeColumns)
{
    struct Case
    {
        double factor;
        // entry4 is the index counted from 0, so it is the fifth entry. At 0.75 its top is 135 x
        // 0.75 = 101.25, floored to 101, and its bottom 229 x 0.75 = 171.75, ceiled to 172, which
        // gives the height 71.
        juce::Rectangle<int> showAll, openInBrowser, entry4;
    };
    // 1320 wide: "Show all" at 1320 - 83 = 1237, "Open in browser" at 1320 - 218 = 1102; entry 4 on line 1,
    // column 1. At 0.75 the edges are floored and the far edges ceiled.
    const Case cases[] = {
        { 1.0, { 1237, 6, 78, 26 }, { 1102, 6, 130, 26 }, { 440, 135, 440, 94 } },
        { 0.75, { 927, 4, 60, 20 }, { 826, 4, 98, 20 }, { 330, 101, 330, 71 } },
    };

    for (const auto& c : cases)
    {
        place (1403, 891, c.factor);
        SingleCollectionFeature row (
            *main, "From the Community", 2, 3, plainEntries (6), { 0, 0 }, [] {}, [] {}, "");
        // Three columns of 440. The design width stays the same at both factors; only the bounds
        // are scaled.
        EXPECT_EQ (row.mDesignWidth, 1320);
        // 131 is the title plus one line (37 + 94). Entry 4 is on the second line, below that
        // edge, and still gets its bounds.
        row.setBounds (0, 0, (int) (1320 * c.factor), (int) (131 * c.factor));
        EXPECT_EQ (row.mShowAllButton->getBounds(), c.showAll) << c.factor;
        EXPECT_EQ (row.mOpenInBrowserButton->getBounds(), c.openInBrowser) << c.factor;
        EXPECT_EQ (row.mEntries[4]->getBounds(), c.entry4) << c.factor;
    }
}

TEST_F (CollectionLayout, AnEmptyRowShowsItsTextCentredAndHidesShowAll)
{
    SingleCollectionFeature row (
        *main, "Bookmarked", 4, 1, {}, { 6, 1 }, [] {}, {}, "Nothing yet");
    EXPECT_TRUE (row.mShowAllButton->isVisible()) << "before the first reply both buttons show";
    row.setBounds (0, 0, 440, 429);

    // Shown by hand, so that the check below proves setItems hides it.
    row.mSpinner.setVisible (true);
    row.setItems (plainEntries (2));
    EXPECT_FALSE (row.mSpinner.isVisible());
    EXPECT_FALSE (row.mEmptyLabel.isVisible());

    // Emptying a row that had entries must bring the text back and take "Show all" away, unlike
    // the newly built empty row above.
    row.setItems ({});
    EXPECT_TRUE (row.mEmptyLabel.isVisible());
    EXPECT_FALSE (row.mShowAllButton->isVisible());
    EXPECT_EQ (row.mEmptyLabel.getText(), "Nothing yet");
    EXPECT_EQ (row.mEmptyLabel.getBounds(), juce::Rectangle<int> (22, 0, 396, 429)) << "0.9 of the width, centred";
    EXPECT_FLOAT_EQ (row.mEmptyLabel.getFont().getHeight(), 16.0f);
    // The 34 pixel spinner is centred in 440 x 429: (440 - 34) / 2 = 203, and 197.5 is cut to 197.
    EXPECT_EQ (row.mSpinner.getBounds(), juce::Rectangle<int> (203, 197, 34, 34));
}

TEST_F (CollectionLayout, TheTileGridFlowsThreeToALineFromItsStartColumn)
{
    struct Case
    {
        // Columns left free at the start of the first line; later lines start at column 0 again.
        int startColumn;
        std::vector<juce::Point<int>> positions;
    };
    const Case cases[] = {
        { 0, { { 16, 0 }, { 466, 0 }, { 916, 0 }, { 16, 98 }, { 466, 98 }, { 916, 98 }, { 16, 196 } } },
        { 2, { { 916, 0 }, { 16, 98 }, { 466, 98 }, { 916, 98 }, { 16, 196 }, { 466, 196 }, { 916, 196 } } },
    };

    for (const auto& c : cases)
    {
        SinglePageItemViewer viewer (*main, *manager, nullptr, nullptr);
        // Being unarmed is what lets the test put in tiles of its own: rebuildItems leaves them
        // alone.
        EXPECT_FALSE (viewer.mArmed);
        viewer.mStartColumn = c.startColumn;
        viewer.mTiles = plainEntries (7);
        // Sizing comes last because it triggers the layout, which needs the start column and the
        // tiles already in place.
        viewer.setSize (1361, 400);
        for (size_t i = 0; i < 7; ++i)
        {
            EXPECT_EQ (viewer.mTiles[i]->getPosition(), c.positions[i]) << c.startColumn << " tile " << i;
            EXPECT_EQ (viewer.mTiles[i]->getWidth(), 440);
        }
        viewer.rebuildItems();
        EXPECT_EQ (viewer.mTiles.size(), 7u) << "an unarmed viewer never rebuilds";
    }
}

TEST_F (CollectionLayout, TheLandingGridIsCentredWithAGapOfHalfAPercent)
{
    struct Case
    {
        // The design width before scaling: at 0.5 the margin is still worked out from 1403 as 34
        // and then halved to 17.
        int width;
        double factor;
        /** Row 0, 1 and 4 (second line, middle column). */
        juce::Rectangle<int> first, second, fifth;
    };
    // gap = int(W x 0.005), margin = int((W - int(2 x W x 0.005) - 1320) / 2), pitch = gap + 440.
    // 1403: gap 7, margin int((1403 - 14 - 1320) / 2) = 34, pitch 447. 1900: gap 9, margin int(561 / 2) = 280,
    // pitch 449.
    const Case cases[] = {
        { 1403, 1.0, { 34, 0, 440, 429 }, { 481, 0, 440, 429 }, { 481, 442, 440, 429 } },
        { 1900, 1.0, { 280, 0, 440, 429 }, { 729, 0, 440, 429 }, { 729, 442, 440, 429 } },
        { 1403, 0.5, { 17, 0, 220, 215 }, { 240, 0, 221, 215 }, { 240, 221, 221, 215 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " at " + juce::String (c.factor));
        place (c.width, 891, c.factor);
        auto& grid = *main->mLandingPage.mView.mCollections;
        grid.resized();
        // Row 4 is indexed below, so a shorter list has to stop the test.
        ASSERT_EQ (grid.mRows.size(), 7u);
        EXPECT_EQ (grid.mRows[0]->getBounds(), c.first);
        EXPECT_EQ (grid.mRows[1]->getBounds(), c.second);
        EXPECT_EQ (grid.mRows[4]->getBounds(), c.fifth);
    }
}

TEST_F (CollectionLayout, TheExpansionsPageScalesToItsWidth)
{
    auto& view = main->mArtistExpansionsView;
    view.setBounds (0, 64, 1403, 827);
    EXPECT_EQ (view.mShowAllButton->getBounds(), juce::Rectangle<int> (1211, 0, 155, 26));
    EXPECT_EQ (view.mShowAllButton->getButtonText(), "Show all in browser");
    EXPECT_EQ (view.mViewport->getBounds(), juce::Rectangle<int> (16, 31, 1387, 827 - 36));

    // Swapping the tiles does not lay anything out by itself; the view's resized() derives the
    // viewer's height from their number.
    view.mViewer.mTiles = plainEntries (7);
    view.resized();
    EXPECT_EQ (view.mViewer.getHeight(), 3 * 98) << "seven tiles are three lines";
    EXPECT_EQ (view.mViewer.getWidth(), 1361);

    view.mViewer.mTiles.clear();
    view.resized();
    EXPECT_EQ (view.mViewer.getHeight(), 0);

    view.mShowAllButton->triggerClick();
    // triggerClick only posts the click, so the loop must run before exits can change.
    pumpMessagesUntil ([&] { return exits == 1; });
    EXPECT_EQ (exits, 1) << "it leaves the exchange browser";
}

TEST_F (CollectionLayout, AnArtistSectionTakesClicksOnlyOnItsTiles)
{
    ArtistPacksSection section (*main, *manager, browser);
    // Three tiles fill the first line and the fourth starts the second, so the height 196 is two
    // lines of 98.
    for (int i = 0; i < 4; ++i)
        section.addTile (std::make_unique<juce::Component>());
    section.setSize (1361, 196);

    EXPECT_EQ (section.mTiles[3]->getBounds(), juce::Rectangle<int> (16, 98, 440, 94));
    // A component does not own its effect, so the tile merely points at the section's member.
    EXPECT_EQ (section.mTiles[0]->getComponentEffect(), &section.mShadow);
    // The first tile covers x 16 to 455 and y 0 to 93, so 456 and 94 are the first misses. The
    // last probe, x 906, is on the second line, where the only tile ends at 455.
    EXPECT_TRUE (section.hitTest (16, 0));
    EXPECT_FALSE (section.hitTest (456, 10)) << "between two tiles";
    EXPECT_FALSE (section.hitTest (20, 94)) << "between two lines";
    EXPECT_FALSE (section.hitTest (466 + 440, 150)) << "no tile there";
}

TEST_F (CollectionLayout, TheHeaderStripFadesInAsTheLandingPageScrolls)
{
    struct Case
    {
        int offset;
        juce::uint8 alpha;
    };
    // min(y, 64) / 64 of black: clear at the top, half at 32 (round (0.5 x 255) = 128), opaque from 64 on.
    const Case cases[] = { { 0, 0 }, { 32, 128 }, { 64, 255 }, { 500, 255 } };

    auto& landing = main->mLandingPage;
    // Lays the page out first, because the viewport can scroll only as far as its content reaches.
    landing.resized();
    for (const auto& c : cases)
    {
        landing.mViewport->setViewPosition (0, c.offset);
        // A viewport limits the position to its content; without this check a page too short for
        // 500 would be tested at another offset.
        ASSERT_EQ (landing.mViewport->getViewPositionY(), c.offset);
        // The snapshot starts out transparent, so a pixel's alpha is the opacity that the strip
        // itself painted.
        const auto image = main->mHeader.createComponentSnapshot (main->mHeader.getLocalBounds());
        EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), c.alpha) << c.offset;
    }
}
TEST_F (CollectionLayout, TheExpansionsGridRebuildsOnTheExactPopularPacksMessageOnly)
{
    using Pack = kestrune::test::NamedArtistPack;

    // These live on the stack while main is handed plain pointers to them, hence the clearing at
    // the end of the test.
    Pack first ("First"), second ("Second");
    auto& viewer = main->mArtistExpansionsView.mViewer;
    main->sortAndStorePointerList ({ &first });
    viewer.rebuildItems();
    ASSERT_EQ (viewer.mTiles.size(), 1u);
    // Stores the second pack without rebuilding, so the viewer stays at one tile until the right
    // message arrives.
    main->sortAndStorePointerList ({ &first, &second });

    auto& services = *manager->mAutoLoginManager;
    services.sendActionMessage ("POPULAR_PACKS_UPDATE");
    // Action messages are delivered through the message loop; without pumping, the count below
    // would be checked before the near miss had arrived.
    pumpMessages();
    EXPECT_EQ (viewer.mTiles.size(), 1u) << "one letter short";
    services.sendActionMessage ("POPULAR_PACKS_UPDATED");
    pumpMessagesUntil ([&] { return viewer.mTiles.size() == 2u; });
    EXPECT_EQ (viewer.mTiles.size(), 2u);

    // Empties the stored list and rebuilds the tiles from it, so that nothing refers to the two
    // packs once they are destroyed.
    main->sortAndStorePointerList ({});
    viewer.rebuildItems();
}
} // namespace
