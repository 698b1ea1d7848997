// The landing page and the artist expansions page in a real window over the plug-in's editor while audio plays,
// filled through the fake exchange on 127.0.0.1, at the smallest, the default and the largest scale: scrolled
// with the X pointer's wheel until the header strip fades in, the offline link clicked, the expansions grid. The
// screen's pixels are shot into the build folder's "exchange-landing-screenshots" and checked for size and drawn
// content. Skipped without a display.

#include "../ManagerFixture.h"

#include "ExchangeScreenshots.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include "exchange/discover/CollectionFeaturesContainer.h"
#include "exchange/discover/LandingPageViewportWrapper.h"
#include "presets/ArtistPackInterface.h"

#include <gtest/gtest.h>

namespace
{
using namespace kestrune::test;

// Scripted answers and request counts in the tests below share this one path, so a load is
// recognised by the count for it going up.
const char* const landingPath = "/v1/presets/multiple_with_discover";

// A pack whose name is the only thing that varies; the other answers are constants.
struct Pack final : ArtistPackInterface
{
    explicit Pack (std::string packName)
        : name (std::move (packName))
    {
    }
    std::vector<std::unique_ptr<PresetInterface>> getPresets() const override
    {
        // Stays empty although getNumPresets() answers 12: the tests here look at tiles and never
        // open a pack's presets.
        return {};
    }
    std::string getName() const override
    {
        return name;
    }
    std::string getArtistName() const override
    {
        return "Mara Voss";
    }
    int getNumPresets() const override
    {
        return 12;
    }
    int getState() const override
    {
        return stateLoaded;
    }
    std::string name;
};

// Joins n preset objects with commas and leaves the enclosing brackets to the caller; n = 0 gives
// an empty string. With prefix "Hot" the first entry has the id "Hot0" and the name "Hot chain 0".
std::string entities (const std::string& prefix, int n)
{
    std::string list;
    for (int i = 0; i < n; ++i)
        list += std::string (i > 0 ? "," : "") + R"({"id":")" + prefix + std::to_string (i) + R"(","name":")" + prefix
                + " chain " + std::to_string (i)
                + R"(","entity_type":"full_signal_chain","user_name":"Cara Lindqvist","download_count":1200})";
    return list;
}

// One reply that fills the whole page: five result pages, six discover items and four creators,
// the first of them followed. The last page carries five items where the others carry four, one
// more than its own page_size says.
std::string filledReply()
{
    std::string pages;
    const char* const names[] = { "Hot", "Fresh", "Followed", "Featured", "Saved" };
    for (int i = 0; i < 5; ++i)
        pages += std::string (i > 0 ? "," : "") + R"({"page_size":4,"current_page":1,"total_pages":1,"items":[)"
                 + entities (names[i], i == 4 ? 5 : 4) + "]}";
    std::string discover;
    for (int i = 0; i < 6; ++i)
        discover += std::string (i > 0 ? "," : "") + R"({"item_type":"preset","title":"Release )" + std::to_string (i)
                    + R"(","release_date":"2020-01-01T10:00:00","preset":{"id":"d)" + std::to_string (i)
                    + R"(","name":"Release )" + std::to_string (i)
                    + R"(","user_name":"Cara","entity_type":"full_signal_chain"}})";
    std::string creators;
    for (int i = 0; i < 4; ++i)
        creators += std::string (i > 0 ? "," : "") + R"({"name":"Creator Number )" + std::to_string (i)
                    + R"(","num_followers":1234,"preset_count":56)" + (i == 0 ? R"(,"is_following":true)" : "") + "}";
    return R"({"preset_results":[)" + pages + R"(],"discover_items":[)" + discover + R"(],"top_creators":[)" + creators
           + "]}";
}

// Owns seven packs that the exchange knows only through raw pointers, so the exchange has to let
// go of them before this object is destroyed.
struct LandingPageInWindow : ManagerFixture
{
    void SetUp() override
    {
        ManagerFixture::SetUp();
        // A skip or a failed assertion in the base SetUp() returns from that function alone, so
        // the missing window has to be checked again here before anything uses it.
        if (shown == nullptr)
            return;
        // An empty string is the success result. Being signed in beforehand lets the page load
        // without a login of its own.
        ASSERT_EQ (VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "Ann"), "");
        // Seven is more than the four the landing page's row shows, so both its cut-off and the
        // full expansions grid can be checked.
        for (int i = 0; i < 7; ++i)
            packs.push_back (std::make_unique<Pack> ("Expansion " + std::to_string (i + 1)));
        std::vector<ArtistPackInterface*> pointers;
        for (auto& pack : packs)
            pointers.push_back (pack.get());
        exchange->sortAndStorePointerList (pointers);
        row->setVisible (false);
    }

    // Members of this class are destroyed before those of the base, so the packs would go while
    // the exchange still pointed at them. The order is therefore: empty the list, rebuild the
    // expansions view from it, drop the landing page's pack tiles, then let the base tear down.
    void TearDown() override
    {
        if (exchange != nullptr)
        {
            exchange->sortAndStorePointerList ({});
            exchange->mArtistExpansionsView.rebuildItems();
            // Row 0 holds the pack tiles. They are destroyed one by one while the vector keeps its
            // size, and the null slots are removed afterwards.
            for (auto& entry : exchange->mLandingPage.mView.mCollections->mRows[0]->mEntries)
                entry.reset();
            exchange->mLandingPage.mView.mCollections->mRows[0]->mEntries.clear();
        }
        ManagerFixture::TearDown();
    }

    /** Lays the browser out at 1403 design units wide and the editor's height, at the factor. */
    void placeAt (double factor)
    {
        exchange->mScaleFactor = factor;
        exchange->mUnscaledWidth = 1403;
        // The editor's real height expressed in design units: 600 pixels at a factor of 0.5 are
        // 1200 units. The width goes the other way, 1403 units becoming 701 pixels.
        exchange->mUnscaledHeight = (int) ((double) shown->editor->getHeight() / factor);
        exchange->setBounds (0, 0, (int) (1403 * factor), shown->editor->getHeight());
        // setBounds() calls resized() only when the size changes, so the layout is run by hand,
        // from the outside in, to make a new factor count even if the bounds stay the same.
        exchange->resized();
        exchange->mLandingPage.resized();
        exchange->mLandingPage.mView.resized();
    }

    // Finds the loader threads by name in Linux's per-process thread list, since the tests hold no
    // handle to them. The name in "comm" ends with a line break, hence the trim.
    void waitForLoading()
    {
        const auto running = []
        {
            int count = 0;
            for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                   juce::File::findDirectories))
                count += task.getFile().getChildFile ("comm").loadFileAsString().trim() == "Loading" ? 1 : 0;
            return count;
        };
        shown->pumpUntil ([&] { return running() == 0; });
        // A finished thread may have left its result in the message queue, so the loop runs a
        // little longer to let that be applied.
        shown->pump (60);
    }

    // The count is taken first because earlier requests stay counted. Waiting for the request
    // before waiting for the threads matters: right after the call no loader thread may exist yet,
    // and waitForLoading() would then return too early.
    void load (ScriptedReply reply)
    {
        const auto before = requestsTo (landingPath);
        service.answerOn ("POST", landingPath, std::move (reply));
        exchange->mLandingPage.requestItemsUpdate();
        shown->pumpUntil ([&] { return requestsTo (landingPath) > before; });
        waitForLoading();
    }

    juce::Image shoot (juce::Component& component, const juce::String& name)
    {
        return shootExchangeView (component, "exchange-landing-screenshots", name, 80);
    }

    /** Every label inside the component whose text is wider than the label itself. */
    static std::vector<std::string> clippedLabels (juce::Component& component)
    {
        std::vector<std::string> clipped;
        for (auto* child : component.getChildren())
        {
            // A hidden child is skipped together with everything inside it.
            if (! child->isVisible())
                continue;
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText().isNotEmpty())
            {
                const auto& font = label->getFont();
                // Text of several lines is as wide as its longest line, so the lines are measured
                // separately.
                auto widest = 0.0f;
                for (const auto& line : juce::StringArray::fromLines (label->getText()))
                    widest = juce::jmax (widest, font.getStringWidthFloat (line));
                // One pixel of tolerance absorbs fractional text widths: in a label 100 wide,
                // 100.8 passes and 101.5 is reported.
                if (widest > (float) label->getWidth() + 1.0f)
                    clipped.push_back (label->getText().toStdString());
            }
            for (auto& inner : clippedLabels (*child))
                clipped.push_back (inner);
        }
        return clipped;
    }

    std::vector<std::unique_ptr<Pack>> packs;
};

// Opens the page once, then repeats the same checks at each scale: load, shoot, compare the
// layout, scroll with real wheel events and return to the top.
TEST_F (LandingPageInWindow, TheFilledPageScrollsUnderAFadingHeaderAtThreeScales)
{
    ASSERT_TRUE (XDisplayAccess::movePointer (0, 0)) << "needs XTEST";
    // The scale at which 1403 units just fit the editor's width, capped at 1: an editor 1263
    // pixels wide gives about 0.9.
    const auto largest = juce::jmin (1.0, (double) shown->editor->getWidth() / 1403.0);
    const double scales[] = { 0.5, 0.75, largest };

    // Opening the landing page asks for it once.
    placeAt (0.5);
    // The answer has to be in place before the switch, because showing the view already sends the
    // request.
    service.answerOn ("POST", landingPath, { 200, filledReply() });
    exchange->switchToView (VexmoorMainComponent::landingPage, false);
    shown->pumpUntil ([&] { return requestsTo (landingPath) == 1; });
    waitForLoading();

    for (const auto scale : scales)
    {
        SCOPED_TRACE (scale);
        const auto tag = "-" + juce::String (scale, 2);
        placeAt (scale);
        // Loading again after the new layout fills the rows with entries made at this scale.
        load ({ 200, filledReply() });
        ASSERT_EQ (shownAlert(), "");

        auto& landing = exchange->mLandingPage;
        auto& grid = *landing.mView.mCollections;
        ASSERT_TRUE (landing.mViewport->isVisible());
        ASSERT_EQ (landing.mView.mHeader.mCards.size(), 6u);
        ASSERT_EQ (grid.mRows[0]->mEntries.size(), 4u) << "four of the seven packs";

        const auto page = shoot (landing, "landing" + tag);
        EXPECT_EQ (page.getWidth(), landing.getWidth());

        // Rows side by side without overlap, each drawn, the grid inside the page's width.
        for (std::size_t i = 0; i < grid.mRows.size(); ++i)
        {
            auto& row = *grid.mRows[i];
            EXPECT_LE (row.getRight(), grid.getWidth()) << i;
            // Starting at i + 1 compares each pair of rows once and never a row with itself.
            for (std::size_t j = i + 1; j < grid.mRows.size(); ++j)
                EXPECT_FALSE (row.getBounds().intersects (grid.mRows[j]->getBounds())) << i << " " << j;
            for (auto& entry : row.mEntries)
                if (entry->isVisible())
                    EXPECT_TRUE (row.getLocalBounds().contains (entry->getBounds())) << i;
            // The message after the check is evaluated only on failure, so front() is not reached
            // while the list is empty.
            EXPECT_TRUE (clippedLabels (row).empty()) << i << ": " << clippedLabels (row).front();
        }
        // The row's area is converted to the page's coordinates, which are also those of the
        // screenshot.
        const auto firstRow = landing.getLocalArea (grid.mRows[1].get(), grid.mRows[1]->getLocalBounds());
        // A row reaching below the screenshot cannot be counted in full, so its pixels are checked
        // only when it fits.
        if (firstRow.getBottom() <= page.getHeight())
        {
            // More than a tenth must differ from the background: a row of 400 by 200 needs over
            // 8000 drawn pixels.
            EXPECT_GT (countNonBackgroundPixels (page, firstRow), firstRow.getWidth() * firstRow.getHeight() / 10);
        }

        // The wheel over the page scrolls it; the header strip fades in over its first 64 pixels.
        EXPECT_EQ (landing.mViewport->getViewPositionY(), 0);
        const auto centre = landing.getScreenBounds().getCentre();
        for (int step = 0; step < 6; ++step)
        {
            // X11 reports the wheel as buttons, 5 being a turn downwards; a press and a release
            // make one notch.
            ASSERT_TRUE (XDisplayAccess::setButton (centre.x, centre.y, true, 5));
            ASSERT_TRUE (XDisplayAccess::setButton (centre.x, centre.y, false, 5));
            shown->pump (30);
        }
        // The events travel through the X server and may arrive late, so this waits for the first
        // movement but gives up after 100 slices and leaves the verdict to the check below.
        for (int slice = 0; slice < 100 && landing.mViewport->getViewPositionY() == 0; ++slice)
            shown->pump (10);
        const auto scrolled = landing.mViewport->getViewPositionY();
        EXPECT_GT (scrolled, 0);
        // The strip is rendered by itself because its alpha cannot be read from the screen, where
        // it is already blended with the page.
        const auto strip = exchange->mHeader.createComponentSnapshot (exchange->mHeader.getLocalBounds());
        // Passing the expected value through a Colour rounds it to the same 8 bits as the pixel it
        // is compared with.
        EXPECT_EQ (strip.getPixelAt (2, 2).getAlpha(),
                   juce::Colour (0xff000000).withAlpha (BrowserHeader::fadeAlpha (scrolled, 64)).getAlpha());
        EXPECT_GT (strip.getPixelAt (2, 2).getAlpha(), 0);
        shoot (*exchange, "landing-scrolled" + tag);
        // The next scale expects to start at position 0.
        landing.mViewport->setViewPosition (0, 0);
    }
}

// Follows a first load that fails: the alert, then the offline link in place of the page, then a
// real click on that link, which leaves the exchange and shows the installed expansions.
TEST_F (LandingPageInWindow, AFailedFirstLoadOffersTheInstalledExpansionsThroughItsLink)
{
    ASSERT_TRUE (XDisplayAccess::movePointer (0, 0)) << "needs XTEST";
    int exits = 0;
    exchange->mOnExit = [&exits] { ++exits; };
    placeAt (0.75);
    load ({ 500, R"({"message":"Service down"})" });
    shown->pumpUntil ([&] { return alert ("Error") != nullptr; });
    // rfind() with position 0 tests for a prefix, so the rest of the alert's text is left open.
    EXPECT_EQ (shownAlert().rfind ("Error / ", 0), 0u) << shownAlert();
    shoot (*exchange, "landing-error-alert");
    dismissAlert();

    auto& label = exchange->mLandingPage.mOfflineLabel;
    ASSERT_TRUE (label.isShowing());
    EXPECT_FALSE (exchange->mLandingPage.mViewport->isVisible());
    EXPECT_TRUE (clippedLabels (exchange->mLandingPage).empty());
    const auto centreY = exchange->mLandingPage.getHeight() / 2;
    // At a height of 600 the middle is 300 and the offset 13.125 is cut to 13, so the label's
    // centre is expected at 287, give or take 2.
    EXPECT_NEAR (label.getBounds().getCentreY(), centreY - (int) (17.5 * 0.75), 2) << "17.5 units above the middle";
    const auto image = shoot (exchange->mLandingPage, "landing-offline");
    EXPECT_GT (countNonBackgroundPixels (image, label.getBounds()), 100) << "the link's text is drawn";

    // Hidden beforehand, so that finding it visible at the end proves the click showed it.
    shown->editor->packBrowser.setVisible (false);
    ASSERT_TRUE (
        XDisplayAccess::clickPointer (label.getScreenBounds().getCentreX(), label.getScreenBounds().getCentreY()));
    shown->pumpUntil ([&] { return exits == 1; });
    EXPECT_EQ (exits, 1);
    shown->pump (80);
    EXPECT_TRUE (shown->editor->packBrowser.isVisible()) << "the installed expansions";
}

// Unlike the landing page's row, this view must show all seven packs, and within its own bounds at
// each scale.
TEST_F (LandingPageInWindow, TheExpansionsGridShowsEveryPackAtThreeScales)
{
    const auto largest = juce::jmin (1.0, (double) shown->editor->getWidth() / 1403.0);
    const double scales[] = { 0.5, 0.75, largest };
    for (const auto scale : scales)
    {
        SCOPED_TRACE (scale);
        placeAt (scale);
        exchange->showArtistExpansions();
        auto& view = exchange->mArtistExpansionsView;
        ASSERT_TRUE (view.isShowing());
        ASSERT_EQ (view.mViewer.mTiles.size(), 7u);
        const auto image = shoot (view, "expansions-" + juce::String (scale, 2));
        for (auto& tile : view.mViewer.mTiles)
        {
            // Tiles sit inside nested components, so their areas are converted to the view's
            // coordinates before being compared with the view and its screenshot.
            const auto area = view.getLocalArea (tile.get(), tile->getLocalBounds());
            EXPECT_TRUE (view.getLocalBounds().contains (area));
            // Beyond the tile's plate: the picture, the names and the folder icon.
            EXPECT_GT (countNonBackgroundPixels (image, area), area.getWidth() * area.getHeight() / 8);
        }
        EXPECT_FALSE (view.mShowAllButton->getBounds().intersects (view.mViewport->getBounds()));
        EXPECT_TRUE (clippedLabels (view).empty()) << clippedLabels (view).front();
    }
}
} // namespace
