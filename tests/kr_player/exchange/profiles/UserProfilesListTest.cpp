// The followers and following popup's layout: the default size, an empty list, the entries' geometry and the
// badge that follows the end of each name. Skipped without a display.

#include "ProfileFixture.h"

namespace
{
using namespace kestrune::test;

// Adds to the fixture a way to build the popup from a handful of users, so the tests can read the
// child components' bounds directly.
struct UserProfilesListLayout : ProfileFixture
{
    // Ownership moves into `views`, while the popup's parent is `row`. The returned reference
    // stays valid after the move, because moving a unique_ptr hands over the pointer and leaves
    // the object where it is.
    UserProfilesList& list (const juce::Array<VexmoorUserInfo>& users)
    {
        auto made = std::make_unique<UserProfilesList> ("Followers", users, *exchange, *manager);
        // Taken before the move below, which leaves `made` null.
        auto& shownList = *made;
        row->addAndMakeVisible (shownList);
        views.push_back (std::move (made));
        return shownList;
    }
};

TEST_F (UserProfilesListLayout, TheDefaultSizeAndItsParts)
{
    auto& popup = list ({ user ("Dee"), user ("Eve"), user ("Finn") });
    EXPECT_EQ (popup.getBounds().getWidth(), 384);
    EXPECT_EQ (popup.getHeight(), 456);
    EXPECT_EQ (popup.mTitleLabel.getBounds(), juce::Rectangle<int> (23, 0, 338, 23));
    EXPECT_EQ (popup.mCloseButton->getBounds(), juce::Rectangle<int> (361, 0, 23, 23));
    EXPECT_EQ (popup.mCloseButton->getName(), "Close User Profiles List");
    EXPECT_EQ (popup.mViewport.getBounds(), juce::Rectangle<int> (0, 46, 384, 380));
    EXPECT_EQ (popup.mContent.getWidth(), 376);
    // Entries are 60 high with a gap of 10 between them, and no gap follows the last: 3 * 70 - 10
    // = 200.
    EXPECT_EQ (popup.mContent.getHeight(), 3 * 70 - 10);
    for (int i = 0; i < 3; ++i)
    {
        auto& entry = *popup.mEntries[(size_t) i];
        EXPECT_EQ (entry.getBounds(), juce::Rectangle<int> (0, 70 * i, 376, 60)) << i;
        EXPECT_EQ (entry.mNameLabel.getBounds(), juce::Rectangle<int> (77, 21, 195, 24)) << i;
        EXPECT_EQ (entry.mFollowButton.getBounds(), juce::Rectangle<int> (274, 19, 100, 32)) << i;
        EXPECT_TRUE (entry.mNameLabel.isVisible() && entry.mFollowButton.isVisible());
        EXPECT_FALSE (entry.mFollowersButton.isVisible() || entry.mFollowingButton.isVisible())
            << "the counts are not shown in the list";
    }

    // Half the size: everything in units of width / 384.
    popup.setSize (192, 228);
    // 23 units at half scale are 11.5, cut to 11, and the button stays flush with the right edge:
    // 192 - 11 = 181.
    EXPECT_EQ (popup.mCloseButton->getBounds(), juce::Rectangle<int> (181, 0, 11, 11));
    // The top is twice the cut 11, not half of 46. The height leaves 15 free at the bottom: 228 -
    // 22 - 15 = 191.
    EXPECT_EQ (popup.mViewport.getBounds(), juce::Rectangle<int> (0, 22, 192, 191));
    EXPECT_EQ (popup.mEntries[1]->getBounds(), juce::Rectangle<int> (0, 35, 188, 30));
}

TEST_F (UserProfilesListLayout, AnEmptyListShowsTheTitleAlone)
{
    auto& popup = list ({});
    EXPECT_TRUE (popup.mEntries.empty());
    // Without entries there is no trailing gap to take off, so the height is 0 and not 0 * 70 - 10
    // = -10.
    EXPECT_EQ (popup.mContent.getHeight(), 0);
    EXPECT_EQ (popup.mContent.getNumChildComponents(), 0);
    EXPECT_TRUE (popup.mTitleLabel.isVisible());
    EXPECT_EQ (popup.mTitleLabel.getText(), "Followers");
}

TEST_F (UserProfilesListLayout, TheBadgeFollowsTheEndOfTheName)
{
    // The last argument decides about the badge: 10 and 12 give one, 9 does not, so both sides of
    // the limit are covered.
    auto& popup = list ({ user ("Al", 1, {}, 10), user ("Alexandra Whitfield", 1, {}, 12), user ("Bo", 1, {}, 9) });
    ASSERT_NE (popup.mEntries[0]->mBadge, nullptr);
    ASSERT_NE (popup.mEntries[1]->mBadge, nullptr);
    EXPECT_EQ (popup.mEntries[2]->mBadge, nullptr);

    for (int i = 0; i < 2; ++i)
    {
        auto& entry = *popup.mEntries[(size_t) i];
        // Measured with the label's own font, so the expected position holds whichever font the
        // machine supplies.
        const auto nameWidth =
            (int) std::ceil (entry.mNameLabel.getFont().getStringWidthFloat (entry.mNameLabel.getText()));
        // The drawable's bounds are in its own coordinates; its transform takes them into the
        // entry's.
        const auto badge = entry.mBadge->getDrawableBounds().transformedBy (entry.mBadge->getTransform());
        // Fitted and centred into the 27 x 16 box that starts at 88 + the name's width.
        EXPECT_NEAR (badge.getCentreX(), 88 + nameWidth + 13.5f, 1.0f) << i;
        // The badge shares the name label's middle line: 21 + 24 / 2 = 33.
        EXPECT_NEAR (badge.getCentreY(), 33.0f, 1.0f) << i;
        EXPECT_NEAR (badge.getHeight(), 16.0f, 1.0f) << i;
        EXPECT_GT (badge.getX(), (float) (77 + nameWidth)) << i << ": after the name";
    }
    EXPECT_GT (popup.mEntries[1]->mBadge->getBoundsInParent().getX(),
               popup.mEntries[0]->mBadge->getBoundsInParent().getX() + 50)
        << "a longer name moves the badge right";
}
} // namespace
