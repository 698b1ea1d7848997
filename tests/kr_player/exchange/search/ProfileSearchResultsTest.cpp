// The creator cards below the exchange search results, away from the screen: one card per run of a creator, at
// most six; the names cut at 24 bytes; the check mark from 10 on; the row's gap and positions at the browser's
// width; a card's release opening the creator's profile.

#include "main/ExchangeMainFixture.h"

#include "exchange/search/ProfileSearchResultsView.h"

#include <gtest/gtest.h>

namespace
{
using namespace kestrune::test;
using ProfileSearchResults = ExchangeMainFixture;

// The same name also gives the same id, so repeated calls stand for several results by one
// creator. The default check mark of 0 is below the limit of 10.
VexmoorEntity byCreator (const std::string& name, int checkmark = 0)
{
    VexmoorEntity entity;
    entity.mId = name + "-item";
    entity.mUserName = name;
    entity.mUserCheckmark = checkmark;
    return entity;
}

// Reads the labels in card order, so it returns names as shown, after any cut.
std::vector<std::string> cardNames (const ProfileSearchResultsView& view)
{
    std::vector<std::string> names;
    for (const auto& card : view.mCards)
        names.push_back (card->mNameLabel.getText().toStdString());
    return names;
}

TEST_F (ProfileSearchResults, MergesOnlyConsecutiveRepeatsAndKeepsSixCards)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> creators;
        std::vector<std::string> cards;
    };
    // Only neighbours merge: in A, A, B, A the last A gets a card of its own because B stands
    // between. Of seven creators the seventh is dropped. The empty case comes last and has to
    // remove the six cards before it.
    const Case cases[] = {
        { "A, A, B, A", { "A", "A", "B", "A" }, { "A", "B", "A" } },
        { "seven creators", { "A", "B", "C", "D", "E", "F", "G" }, { "A", "B", "C", "D", "E", "F" } },
        { "none", {}, {} },
    };

    // One view serves all the cases, so setCards has to replace the earlier cards and not add to
    // them.
    ProfileSearchResultsView view (main.get(), *manager);
    view.setSize (1403, 300);
    EXPECT_TRUE (view.mProgressBar.isVisible()) << "busy until the first cards";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<VexmoorEntity> entities;
        for (const auto& name : c.creators)
            entities.push_back (byCreator (name));
        // The previous case has hidden the bar; showing it again makes the check below count for
        // this case as well, the empty one included.
        view.mProgressBar.setVisible (true);
        view.setCards (entities);
        EXPECT_EQ (cardNames (view), c.cards);
        EXPECT_FALSE (view.mProgressBar.isVisible());
        EXPECT_EQ (view.mTitleLabel.getText(), "Artists");
    }
}

TEST_F (ProfileSearchResults, CutsLongNamesAndMarksCheckedCreators)
{
    struct Case
    {
        std::string name;
        int checkmark;
        juce::String shown;
        bool marked;
    };
    // Both limits are tested at their edges. 24 letters stay whole while 30 become 24 plus three
    // dots, and a check mark of 9 shows nothing while 10 shows the mark.
    const Case cases[] = {
        { std::string (24, 'n'), 9, juce::String (std::string (24, 'n')), false },
        { std::string (30, 'm'), 10, juce::String (std::string (24, 'm')) + "...", true },
    };

    for (const auto& c : cases)
    {
        ProfileCard card (byCreator (c.name, c.checkmark), main.get(), *manager);
        EXPECT_EQ (card.getWidth(), 190);
        EXPECT_EQ (card.getHeight(), 220);
        EXPECT_EQ (card.mNameLabel.getText(), c.shown);
        EXPECT_EQ (card.mShowsCheckmark, c.marked) << c.checkmark;
        // Without a mark the name is centred over the full width. With one it is right-aligned, so
        // that its end meets the mark wherever the name's length puts it.
        EXPECT_EQ (card.mNameLabel.getJustificationType(),
                   c.marked ? juce::Justification::centredRight : juce::Justification::centred);
        if (! c.marked)
        {
            EXPECT_EQ (card.mCheckmark, nullptr);
        }
        // Called directly, so the layout runs although the card has no parent and is not on
        // screen.
        card.resized();
        EXPECT_EQ (card.mNameLabel.getY(), 192);
        EXPECT_EQ (card.mNameLabel.getHeight(), 17);
        if (! c.marked)
        {
            EXPECT_EQ (card.mNameLabel.getWidth(), 190);
        }
        else
        {
            // The label ends half of what the name leaves free (less 8 units for the mark) short of 190, so the
            // right-aligned name ends where the mark begins: L = (190 + tw) / 2 - 4.
            const auto tw = card.mNameLabel.getFont().getStringWidthFloat (card.mNameLabel.getText());
            // For a name 150 wide: (8 + 40) * -0.5 + 190 = 166. The name then spans 16 to 166 and
            // leaves 24 on its right, 8 more than on its left. The cast cuts the fraction, which
            // the tolerance of 1 in the next check absorbs.
            EXPECT_EQ (card.mNameLabel.getWidth(), (int) ((8.0f + (190.0f - tw)) * -0.5f + 190.0f));
            EXPECT_NEAR ((float) card.mNameLabel.getWidth(), (190.0f + tw) / 2.0f - 4.0f, 1.0f);
        }
    }
}

TEST_F (ProfileSearchResults, SpacesTheCardsEvenlyAcrossTheBrowsersWidth)
{
    // W = 1403: gap (1311.805 - 1140) / 5 = 34.361, the row int(171.805) + 1140 = 1311 wide, the first card at
    // (1403 - 1311) / 2 = 46 and the next at int(46 + 34.361 + 190) = 270.
    ProfileSearchResultsView view (main.get(), *manager);
    view.setSize (1403, 300);
    std::vector<VexmoorEntity> entities;
    for (const char* name : { "A", "B", "C" })
        entities.push_back (byCreator (name));
    view.setCards (entities);

    // The row is sized for six cards (6 * 190 = 1140) although three are shown, so fewer cards
    // keep the same gap and start at the same left edge.
    EXPECT_EQ (view.mRowWidth, 1311);
    EXPECT_EQ (view.mCards[0]->getBounds(), juce::Rectangle<int> (46, 50, 190, 220));
    EXPECT_EQ (view.mCards[1]->getBounds(), juce::Rectangle<int> (270, 50, 190, 220));
    // One more step from the second card: 270 + 34.361 + 190 = 494.361, cut to 494.
    EXPECT_EQ (view.mCards[2]->getX(), 494);
    // The title starts at the first card's left edge and ends at 12 + 28 = 40, which is 10 above
    // the cards.
    EXPECT_EQ (view.mTitleLabel.getBounds(), juce::Rectangle<int> (46, 12, 200, 28));
    EXPECT_FLOAT_EQ (view.mTitleLabel.getFont().getHeight(), 28.0f);
}

TEST_F (ProfileSearchResults, AReleaseAfterAPressOnACardOpensTheCreatorsProfile)
{
    ProfileSearchResultsView view (main.get(), *manager);
    view.setSize (1403, 300);
    view.setCards ({ byCreator ("Bo") });
    auto& card = *view.mCards[0];

    // One event serves all four handler calls below; the test plays the pointer's sequence by
    // choosing which handler to call.
    const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                         0.0f, 0.0f, &card, &card, juce::Time(), {}, juce::Time(), 1, false);
    card.mMouseListener.mouseEnter (event);
    EXPECT_TRUE (card.mMouseListener.mIsMouseOver);
    card.mMouseListener.mouseDown (event);
    // Leaving the card clears the pressed state, yet the release that follows still opens the
    // profile, so opening does not depend on mIsMouseDown.
    card.mMouseListener.mouseExit (event);
    EXPECT_FALSE (card.mMouseListener.mIsMouseDown);
    card.mMouseListener.mouseUp (event);

    EXPECT_EQ (main->mCurrentView, VexmoorMainComponent::userProfile);
    // Stops the test when no name was set, since the next line dereferences the optional.
    ASSERT_TRUE (main->mProfileUserName.has_value());
    EXPECT_EQ (*main->mProfileUserName, "Bo");
}
} // namespace
