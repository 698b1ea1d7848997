// The new-release strip, the cards' popups, the "Download Trace" dialog and a grid of artist pack tiles in a real
// window over the plug-in's editor while audio plays, at the smallest, the default and the largest scale, driven
// with the X pointer; the screen's pixels are shot into the build folder's "exchange-cards-screenshots" and
// checked for size and drawn content. Skipped without a display.

#include "CardFixture.h"

#include "ExchangeScreenshots.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "editor/browsers/PresetListBrowserInterface.h"
#include "exchange/discover/DiscoverBrowserHeaderView.h"
#include "exchange/discover/FeatureCardTraceDetailsView.h"
#include "exchange/discover/FeatureCardTracePackDetailsView.h"
#include "exchange/packs/ArtistPackDetailsView.h"
#include "exchange/packs/ArtistPackItemV2.h"
#include "presets/ArtistPackInterface.h"
#include "services/AutoLoginManager.h"
#include "services/SyncConfigManager.h"

namespace
{
using namespace kestrune::test;

// A pack whose answers are fixed in memory, so that a tile and its details popup can be built
// without a download or a file. Packs differ in their name alone, which is repeated inside the
// description. Tiles are built on a reference to a pack, so a pack has to outlive its tile.
struct Pack final : ArtistPackInterface
{
    explicit Pack (std::string packName)
        : name (std::move (packName))
    {
    }
    // The list is empty although getNumPresets answers 12: the two answers are independent here,
    // so code that asks for the presets themselves finds none.
    std::vector<std::unique_ptr<PresetInterface>> getPresets() const override
    {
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
    std::string getSubtitle() const override
    {
        return "Twelve chains for the night";
    }
    std::string getDescription() const override
    {
        return "The " + name
               + " expansion pack offers 12 presets designed to enhance your mixing workflow with "
                 "professional signal chains.";
    }
    juce::Image getImage() const override
    {
        return {};
    }
    int getNumPresets() const override
    {
        return 12;
    }
    int getState() const override
    {
        return stateLoaded;
    }
    // Hands out the member itself and not a copy, so whoever keeps the reference depends on the
    // pack staying alive.
    double& getLoadProgress() override
    {
        return progress;
    }
    int reload() override
    {
        return stateLoaded;
    }
    std::string name;
    double progress = -1.0;
};

// Adds a screenshot, a key press through the X server and a list of items to CardFixture. The
// order of the items matters: the test takes card 0 as the trace and card 1 as the pack, so
// reordering sixItems breaks its popup checks.
struct DiscoverCardsInWindow : CardFixture
{
    /** The screen over the component, saved under the name; returns it. */
    juce::Image shoot (juce::Component& component, const juce::String& name)
    {
        // The test looks up the bounds of child components directly in the returned picture, so
        // the picture's origin has to be the component's top left corner.
        return shootExchangeView (component, "exchange-cards-screenshots", name, 60);
    }

    /** Presses and releases Escape on the X keyboard, as the user would. */
    static void pressEscape()
    {
        auto* display = XOpenDisplay (nullptr);
        // ASSERT_NE returns from this function alone; the test that called it goes on and then
        // fails at its wait for the popup to close.
        ASSERT_NE (display, nullptr);
        const auto code = XKeysymToKeycode (display, XK_Escape);
        XTestFakeKeyEvent (display, code, True, 0);
        // The release has to follow the press, or the X server would go on treating Escape as held
        // down.
        XTestFakeKeyEvent (display, code, False, 0);
        // Xlib queues requests on the client's side; the flush sends both key events to the
        // server. The window still has to run its message loop to receive them, which is why the
        // caller waits afterwards.
        XFlush (display);
        XCloseDisplay (display);
    }

    std::vector<DiscoverItemEntity> sixItems() const
    {
        // The title has 37 characters, over the 24 bytes that shortenTitle lets through, so the
        // label's width is tested with a long text.
        auto chain = item ("c1", "A Very Long Release Title That Is Cut", "full_signal_chain");
        chain.mShowReleaseDate = true;
        // Keeps the first 19 characters, as in "2026-03-15T00:30:00", which drops the milliseconds
        // and the zone offset. The date is the current local one, so the release counts as today's
        // whenever the test runs.
        chain.mReleaseDate = juce::Time::getCurrentTime().toISO8601 (true).substring (0, 19).toStdString();
        // The children are out of order and one starts with a small letter, so the popup's sorted
        // text can be told from both the given order and a plain byte order.
        auto pack = item ("p1", "Drum Pack", "folder_type", { "Snare", "kick", "Hat", "Tom" });
        pack.mShowReleaseDate = true;
        auto comp = item ("k1", "Glue Comp", "compressor");
        auto model = item ("m1", "Tube Model", "entity_type_9");
        auto expansion = item ("", "Night Drive", "");
        // An expansion is recognised without a preset: the item type carries the kind. Its date
        // lies in 2099, so it falls under the ages shown as a prerelease.
        expansion.mPreset.reset();
        expansion.mItemType = DiscoverItemType::DownloadablePack;
        expansion.mShowReleaseDate = true;
        expansion.mReleaseDate = "2099-01-01T00:00:00";
        auto second = item ("c2", "Bass Chain", "full_signal_chain");
        return { chain, pack, comp, model, expansion, second };
    }
};

TEST_F (DiscoverCardsInWindow, TheStripPopupsDialogAndTilesAtThreeScales)
{
    // Without a working XTEST extension no later click could arrive, so the test stops here
    // instead of failing at the first popup.
    ASSERT_TRUE (XDisplayAccess::movePointer (0, 0)) << "needs XTEST";
    // The largest scale is the one at which 1380 design units fill the browser's width. The sixth
    // card ends at unit 1366, so the strip still fits with 14 units to spare.
    const auto largest = (double) exchange->getWidth() / 1380.0;
    const double scalesToShow[] = { 0.5, 0.75, largest };

    for (const auto scale : scalesToShow)
    {
        const auto tag = "-" + juce::String (scale, 2);
        // Set before the header is built and given bounds, because the layout reads the browser's
        // scale when it runs and a later change would not move the cards by itself.
        exchange->mScaleFactor = scale;

        DiscoverBrowserHeaderView header (*manager, *exchange, *shown->editor);
        exchange->addAndMakeVisible (header);
        // Rounded up so that a fraction of a pixel is not cut from the bottom: 380 units are 190
        // pixels at 0.5 and 285 at 0.75.
        header.setBounds (0, 0, exchange->getWidth(), (int) std::ceil (380 * scale));
        header.setDiscoverItems (sixItems());
        ASSERT_EQ (header.mCards.size(), 6u);

        // The strip: six cards of 210 x 298 units, all inside the view, none over another.
        const auto strip = shoot (header, "strip" + tag);
        for (std::size_t i = 0; i < 6; ++i)
        {
            auto& card = *header.mCards[i];
            const auto x = (float) DiscoverBrowserHeaderView::cardX ((int) i);
            // The width runs from the left edge rounded down to the right edge rounded up, so it
            // can exceed the scaled 210 units. Card 0 starts at unit 36: at 0.75 it spans 27 to
            // 184.5, which gives 185 - 27 = 158 pixels and not 157.
            EXPECT_EQ (card.getWidth(),
                       (int) std::ceil ((x + 210.0f) * (float) scale) - (int) std::floor (x * (float) scale))
                << scale;
            EXPECT_TRUE (header.getLocalBounds().contains (card.getBounds())) << scale << " card " << i;
            if (i > 0)
            {
                EXPECT_FALSE (card.getBounds().intersects (header.mCards[i - 1]->getBounds())) << scale;
            }
            // A twentieth of the area is more than a bare outline can supply: a card of 105 x 149
            // pixels needs over 782 drawn pixels, while a frame one pixel wide has about 500.
            EXPECT_GT (countNonBackgroundPixels (strip, card.getBounds()), card.getWidth() * card.getHeight() / 20)
                << scale << " card " << i;
            auto& face = dynamic_cast<DiscoverBrowserFeatureCard&> (card);
            for (auto* label : { &face.mTitleLabel, &face.mSubtitleLabel, &face.mAuthorLabel })
            {
                // The labels are as wide as the card but start 8 units in, so their right end lies
                // beyond the card and is clipped. The text therefore has to fit the smaller of the
                // label's width and what is left of the card; one pixel is allowed for rounding.
                EXPECT_LE (label->getFont().getStringWidthFloat (label->getText()),
                           (float) juce::jmin (label->getWidth(), card.getWidth() - label->getX()) + 1.0f)
                    << scale << ": " << label->getText();
            }
        }

        // A trace card clicked with the pointer: its popup, closed by its close button.
        auto& trace = dynamic_cast<DiscoverBrowserFeatureCard&> (*header.mCards[0]);
        // The point is given in card units and scaled, so it hits the same spot at each scale,
        // well above the icon row that starts at unit 264.
        clickAt (trace.localPointToGlobal (juce::Point<int> ((int) (100 * scale), (int) (100 * scale))));
        auto* tracePopup = dynamic_cast<FeatureCardTraceDetailsView*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (tracePopup, nullptr) << scale;
        EXPECT_EQ (tracePopup->getWidth(), (int) (425 * scale));
        EXPECT_TRUE (exchange->getLocalBounds().contains (tracePopup->getBounds())) << scale;
        const auto traceShot = shoot (*tracePopup, "trace-popup" + tag);
        EXPECT_GT (countNonBackgroundPixels (traceShot, traceShot.getBounds()), 200) << scale;
        // Closing deletes the popup, so the raw pointer must not be used afterwards; the
        // SafePointer turns null at that moment and is what the wait watches.
        juce::Component::SafePointer<juce::Component> traceGone (tracePopup);
        clickAt (tracePopup->mCloseButton.getScreenBounds().getCentre());
        EXPECT_TRUE (waitUntilGone (traceGone)) << scale;
        // If the close button failed, the popup is closed by hand. A modal component left open
        // would block the clicks of the following steps and bury the real failure under others.
        if (traceGone != nullptr)
            traceGone->exitModalState (0);

        // The pack card: its popup, closed by Escape.
        auto& pack = dynamic_cast<DiscoverBrowserFeatureCard&> (*header.mCards[1]);
        clickAt (pack.localPointToGlobal (juce::Point<int> ((int) (60 * scale), (int) (60 * scale))));
        auto* packPopup =
            dynamic_cast<FeatureCardTracePackDetailsView*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (packPopup, nullptr) << scale;
        // Sorted without regard to case: a byte order would put "kick" after "Tom".
        EXPECT_EQ (packPopup->mDetailsText.getText(), "Hat\nkick\nSnare\nTom");
        const auto packShot = shoot (*packPopup, "pack-popup" + tag);
        EXPECT_GT (countNonBackgroundPixels (packShot, packShot.getBounds()), 200) << scale;
        juce::Component::SafePointer<juce::Component> packGone (packPopup);
        pressEscape();
        EXPECT_TRUE (waitUntilGone (packGone)) << scale;
        if (packGone != nullptr)
            packGone->exitModalState (0);

        // The trace popup again, closed by a click outside it.
        clickAt (trace.localPointToGlobal (juce::Point<int> ((int) (40 * scale), (int) (40 * scale))));
        juce::Component::SafePointer<juce::Component> outsideGone (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (dynamic_cast<FeatureCardTraceDetailsView*> (outsideGone.getComponent()), nullptr) << scale;
        // The popup opens by the pointer, over the first card at the left, and is 425 units wide,
        // so the browser's bottom right corner lies outside it.
        clickAt (exchange->localPointToGlobal (juce::Point<int> (exchange->getWidth() - 5, exchange->getHeight() - 5)));
        EXPECT_TRUE (waitUntilGone (outsideGone)) << scale;
        if (outsideGone != nullptr)
            outsideGone->exitModalState (0);

        // The "Download Trace" dialog from the card's download icon.
        clickAt (trace.mDownloadWidget->getScreenBounds().getCentre());
        ASSERT_NE (trace.mSaveDialog, nullptr) << scale;
        EXPECT_TRUE (trace.mSaveDialog->isCurrentlyModal());
        const auto dialogShot = shoot (*trace.mSaveDialog, "download-dialog" + tag);
        EXPECT_GT (countNonBackgroundPixels (dialogShot, dialogShot.getBounds()), 200) << scale;
        trace.mSaveDialog->exitModalState (0);
        // The end of a modal state is delivered through the message loop; pumping lets the card
        // drop its dialog before the tiles are clicked.
        shown->pump (40);

        // A grid of tiles, three across, 440 units wide each, and one tile's details popup.
        std::vector<std::unique_ptr<Pack>> packs;
        // Destruction runs in reverse order, so the packs, declared before the tiles, are still
        // there when a failed assertion leaves the loop early.
        std::vector<std::unique_ptr<ArtistPackItemV2>> tiles;
        juce::Component grid;
        exchange->addAndMakeVisible (grid);
        grid.setBounds (0, (int) (380 * scale), (int) (1340 * scale), (int) (280 * scale));
        for (int i = 0; i < 6; ++i)
        {
            packs.push_back (std::make_unique<Pack> ("Expansion " + std::to_string (i + 1)));
            tiles.push_back (
                std::make_unique<ArtistPackItemV2> (*exchange, *manager, *shown->editor, *packs.back(),
                                                    SyncConfigManager::getOrCreate (*manager->mAutoLoginManager)));
            grid.addAndMakeVisible (*tiles.back());
            // Columns start at units 10, 455 and 900, so the third ends at 1340, the grid's full
            // width. The second row starts at 130 and ends at 255, within the grid's 280.
            tiles.back()->setBounds ((int) ((10 + (i % 3) * 445) * scale), (int) ((i / 3) * 130 * scale),
                                     (int) (440 * scale), (int) (125 * scale));
        }
        const auto gridShot = shoot (grid, "tiles" + tag);
        for (auto& tile : tiles)
        {
            EXPECT_GT (countNonBackgroundPixels (gridShot, tile->getBounds()), 200) << scale;
            EXPECT_LE (tile->mNameLabel.getFont().getStringWidthFloat (tile->mNameLabel.getText()),
                       (float) tile->mNameLabel.getWidth())
                << scale;
        }

        // Tile 4 is the middle one of the second row, so the click also proves that the grid's
        // offsets and the screen position agree.
        clickAt (tiles[4]->mFolderButton->getScreenBounds().getCentre());
        auto* details = dynamic_cast<ArtistPackDetailsView*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (details, nullptr) << scale;
        const auto detailsShot = shoot (*details, "pack-details" + tag);
        EXPECT_GT (countNonBackgroundPixels (detailsShot, detailsShot.getBounds()), 200) << scale;
        juce::Component::SafePointer<juce::Component> detailsGone (details);
        clickAt (details->mCloseButton.getScreenBounds().getCentre());
        EXPECT_TRUE (waitUntilGone (detailsGone)) << scale;
        if (detailsGone != nullptr)
            detailsGone->exitModalState (0);

        // Drops the tiles while the grid, the header and the packs they refer to still exist; the
        // next scale builds new ones.
        tiles.clear();
    }
}
} // namespace
