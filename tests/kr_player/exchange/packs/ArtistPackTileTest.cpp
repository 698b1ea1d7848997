// The artist pack tile and its details popup over a pack of the test's own: the tile's geometry, which part of
// it takes which click, what a click does in each load state, the reload prompt's answers, and the popup's
// content and size. Skipped without a display.

#include "../ManagerFixture.h"

#include "editor/browsers/PresetListBrowserInterface.h"
#include "exchange/packs/ArtistPackDetailsView.h"
#include "exchange/packs/ArtistPackItemV2.h"
#include "presets/ArtistPackInterface.h"
#include "services/AutoLoginManager.h"
#include "services/SyncConfigManager.h"

namespace
{
using namespace kestrune::test;

/** A pack whose state and preset count the test sets; reloads are counted. */
struct FakePack final : ArtistPackInterface
{
    // Counts its calls and hands back an empty list. The number the tile shows comes from
    // getNumPresets(), so a test can set that number without building any presets.
    std::vector<std::unique_ptr<PresetInterface>> getPresets() const override
    {
        ++presetLists;
        return {};
    }
    std::string getName() const override
    {
        return "Night Drive";
    }
    std::string getArtistName() const override
    {
        return "Mara Voss";
    }
    std::string getSubtitle() const override
    {
        return "Synthwave chains";
    }
    std::string getDescription() const override
    {
        return "Twelve chains for the night.";
    }
    juce::Image getImage() const override
    {
        return image;
    }
    int getNumPresets() const override
    {
        return presets;
    }
    int getState() const override
    {
        return state;
    }
    // Hands out a reference to the field, so whoever keeps it relies on the pack outliving them.
    double& getLoadProgress() override
    {
        return progress;
    }
    int reload() override
    {
        ++reloads;
        // The old state is saved before the switch, so a failed pack's reload returns stateFailed
        // while getState() already says stateLoading.
        const auto found = state;
        state = stateLoading;
        return found;
    }

    int state = stateLoaded;
    int presets = 12;
    int reloads = 0;
    mutable int presetLists = 0;
    // Outside 0 to 1, which a JUCE progress bar draws as activity of unknown length.
    double progress = -1.0;
    juce::Image image;
};

struct RecordingBrowser final : PresetListBrowserInterface
{
    void hidePackBrowser() override
    {
    }
    void showPackBrowserForPack (const std::string& packId) override
    {
        // Appended, not overwritten, so opening a pack twice leaves two entries and fails a
        // comparison with a one-entry list.
        shownPacks.push_back (packId);
    }
    std::vector<std::string> shownPacks;
};

struct ArtistPackTile : ManagerFixture
{
    void SetUp() override
    {
        ManagerFixture::SetUp();
        // A skip in the base SetUp() returns only from that function, so this one has to stop by
        // itself before it uses the exchange browser or the manager.
        if (shown == nullptr)
            return;
        exchange->mOnExit = [this] { ++exits; };
        tile = std::make_unique<ArtistPackItemV2> (*exchange, *manager, browser, pack,
                                                   SyncConfigManager::getOrCreate (*manager->mAutoLoginManager));
        exchange->addAndMakeVisible (*tile);
        // The width of 440 is what the layout test's numbers are worked out from.
        tile->setBounds (60, 80, 440, 120);
    }

    void TearDown() override
    {
        // The tile holds references to the exchange browser and the manager, so it goes before the
        // base takes those down. Resetting an empty pointer is harmless, which covers a skipped
        // set-up and the test that destroys the tile itself.
        tile.reset();
        ManagerFixture::TearDown();
    }

    /** A mouse-up on the component at its centre, as the pointer would send it. */
    static juce::MouseEvent mouseUpOn (juce::Component& component)
    {
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        // Press and release share one place and one time, with one click and no drag, so the event
        // reads as a plain click. Positions are relative to the component itself.
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 centre,
                 {},
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &component,
                 &component,
                 now,
                 centre,
                 now,
                 1,
                 false };
    }

    // The pack and the browser are declared before the tile, which is given both: members are
    // destroyed in reverse order, so they outlast it.
    FakePack pack;
    RecordingBrowser browser;
    int exits = 0;
    std::unique_ptr<ArtistPackItemV2> tile;
};

TEST_F (ArtistPackTile, TheTileAt440IsLaidOutFromItsWidth)
{
    // k = 0.5, mi = 6.
    EXPECT_EQ (tile->mNameLabel.getPosition(), juce::Point<int> (63, 17));
    // floor (68 * 0.5) + 6 = 40; the subtitle below gets floor (56.5) + 6 = 62.
    EXPECT_EQ (tile->mArtistLabel.getY(), (int) std::floor ((6 + 62) * 0.5) + 6);
    EXPECT_EQ (tile->mSubtitleLabel.getY(), (int) std::floor ((6 + 107) * 0.5) + 6);
    EXPECT_EQ (tile->mImageButton.getBounds(), juce::Rectangle<int> (16, 39, 42, 42)) << "41.5 and 16.5 go to even";
    EXPECT_EQ (tile->mFolderButton->getBounds(), juce::Rectangle<int> (393, 25, 30, 30));
    EXPECT_EQ (tile->mPresetCountLabel.getText(), "12");
    // The button spans 393 to 423, so both centres are at 408.
    EXPECT_EQ (tile->mPresetCountLabel.getBounds().getCentreX(), tile->mFolderButton->getBounds().getCentreX());
    // The label takes clicks of its own, so its width decides how much of that line opens the
    // profile and how much is left to the tile.
    EXPECT_LT (tile->mArtistLabel.getWidth(), tile->mNameLabel.getWidth()) << "narrowed to the artist's name";
    EXPECT_TRUE (tile->mProgressBar.getParentComponent() == tile.get() && ! tile->mProgressBar.isVisible());
}

TEST_F (ArtistPackTile, TheArtistsNameTakesItsOwnClickAndOpensOnlyTheProfile)
{
    // A child's bounds are in its parent's coordinates, which is what getComponentAt() expects.
    const auto at = [this] (juce::Component& child) { return child.getBounds().getCentre(); };
    EXPECT_EQ (tile->getComponentAt (at (tile->mArtistLabel)), &tile->mArtistLabel);
    EXPECT_EQ (tile->getComponentAt (at (tile->mNameLabel)), tile.get()) << "the name's clicks are the tile's";
    EXPECT_EQ (tile->getComponentAt (at (tile->mSubtitleLabel)), tile.get());

    tile->mArtistLabelListener.mouseUp (mouseUpOn (tile->mArtistLabel));
    ASSERT_TRUE (exchange->mProfileUserName.has_value());
    EXPECT_EQ (*exchange->mProfileUserName, "Mara Voss");
    EXPECT_TRUE (browser.shownPacks.empty());
    EXPECT_EQ (exits, 0);

    // Cleared first, or the name left by the label's click would satisfy the check on the picture.
    exchange->mProfileUserName.reset();
    tile->mImageButton.onClick();
    EXPECT_EQ (exchange->mProfileUserName.value_or (""), "Mara Voss") << "the picture opens the profile too";
}

TEST_F (ArtistPackTile, AClickActsByTheLoadState)
{
    struct Row
    {
        // The first two are set on the pack; the other two are what the click should cause.
        int state, presets;
        int exits;
        bool opens;
    };
    // Only a loaded pack with at least one preset opens. stateFailed is left out because it raises
    // a question, which the next test answers.
    const Row rows[] = {
        { ArtistPackInterface::stateLoaded, 12, 1, true },
        { ArtistPackInterface::stateLoaded, 0, 0, false },
        { ArtistPackInterface::stateLoading, 12, 0, false },
        { ArtistPackInterface::stateNotLoaded, 12, 0, false },
        { 3, 12, 0, false },
        { 7, 12, 0, false },
    };
    for (const auto& row : rows)
    {
        pack.state = row.state;
        pack.presets = row.presets;
        // One tile serves all the rows, so what the previous click recorded is cleared.
        exits = 0;
        browser.shownPacks.clear();
        tile->onClick();
        shown->pump (20);
        EXPECT_EQ (exits, row.exits) << row.state << "/" << row.presets;
        // The pack's name is what arrives as its id, and exactly one opening counts.
        EXPECT_EQ (browser.shownPacks == std::vector<std::string> { "Night Drive" }, row.opens) << row.state;
        EXPECT_EQ (shownAlert(), "") << row.state;
    }
}

TEST_F (ArtistPackTile, AFailedPackOffersAReloadYesOpensItNoChangesNothing)
{
    const char* question =
        "Warning / An error has occurred when trying to load the selected Expansion Pack.\nDo you want to try to "
        "reload it?";

    pack.state = ArtistPackInterface::stateFailed;
    tile->onClick();
    shown->pump (20);
    EXPECT_EQ (shownAlert(), question);
    // 0 is the answer No and 1 is Yes.
    dismissAlert (0);
    EXPECT_EQ (pack.reloads, 0);
    EXPECT_TRUE (browser.shownPacks.empty());

    // No left the pack failed, so a second click asks the same question again.
    tile->onClick();
    shown->pump (20);
    EXPECT_EQ (shownAlert(), question);
    dismissAlert (1);
    EXPECT_EQ (pack.reloads, 1);
    // reload() has just set the state to loading, in which a direct click opens nothing; after a
    // Yes the pack is shown all the same.
    EXPECT_EQ (browser.shownPacks, std::vector<std::string> { "Night Drive" }) << "while the reload still runs";
    EXPECT_EQ (exits, 0) << "the exchange browser stays";

    // The tile gone before the answer: the answer does nothing.
    pack.state = ArtistPackInterface::stateFailed;
    // The earlier Yes left the pack loading, where a click asks nothing, so the state had to be
    // set back to failed first.
    tile->onClick();
    shown->pump (20);
    tile.reset();
    dismissAlert (1);
    EXPECT_EQ (pack.reloads, 1);
}

TEST_F (ArtistPackTile, TheFolderButtonOpensTheDetailsPopupAtTheBrowsersScale)
{
    // At 0.75 the size is cut, not rounded: 318.75 by 159.75 becomes 318 by 159, and the margin of
    // 7.5 becomes 7.
    for (const auto scale : { 1.0, 0.75 })
    {
        exchange->mScaleFactor = scale;
        tile->mFolderButton->onClick();
        shown->pump (20);

        auto* popup = dynamic_cast<ArtistPackDetailsView*> (juce::Component::getCurrentlyModalComponent());
        // Stops here if no popup is modal, since the checks below dereference it.
        ASSERT_NE (popup, nullptr) << scale;
        EXPECT_EQ (popup->getParentComponent(), exchange.get());
        EXPECT_EQ (popup->getWidth(), (int) (425 * scale));
        EXPECT_EQ (popup->getHeight(), (int) (213 * scale));
        EXPECT_LE (popup->getRight(), exchange->getWidth() - (int) (10 * scale));
        EXPECT_LE (popup->getBottom(), exchange->getHeight() - (int) (10 * scale));
        EXPECT_FALSE (popup->mFolderButton->isVisible());
        EXPECT_FALSE (popup->mSubtitleLabel.isVisible());
        EXPECT_EQ (popup->mAuthorLabel.getText(), "Mara Voss");
        EXPECT_EQ (popup->mTitleLabel.getText(), "Artist Expansion");
        EXPECT_EQ (popup->mDescription.getText(), "Twelve chains for the night.");
        EXPECT_TRUE (popup->mNameLabel.getBounds().isEmpty()) << "the inherited labels are not placed";
        EXPECT_NE (popup->mShadower, nullptr);

        // Turns null when the popup is deleted; the raw pointer must not be used after the close
        // click.
        juce::Component::SafePointer<juce::Component> gone (popup);
        popup->mCloseButton.triggerClick();
        // triggerClick() only posts the click, so the loop has to run. The popup must be gone
        // before the next scale looks for the modal component.
        shown->pumpUntil ([&] { return gone == nullptr; });
    }
}
} // namespace
