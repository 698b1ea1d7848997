// The creator cards of the exchange search results in a real window over the plug-in's editor while audio plays,
// at the smallest, the default and the largest scale: shot into the build folder's
// "exchange-search-screenshots" and checked for size and drawn content, and a card clicked with the X pointer.
// Skipped without a display.

#include "../ManagerFixture.h"

#include "ExchangeScreenshots.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include "exchange/search/ProfileSearchResultsView.h"

#include <gtest/gtest.h>

namespace
{
using namespace kestrune::test;

using ProfileCardsInWindow = ManagerFixture;

TEST_F (ProfileCardsInWindow, SixCreatorsShowAndOneOpensItsProfileAtThreeScales)
{
    ASSERT_TRUE (XDisplayAccess::movePointer (0, 0)) << "needs XTEST";
    row->setVisible (false);
    const auto largest = juce::jmin (1.0, (double) shown->editor->getWidth() / 1403.0);
    const double scales[] = { 0.5, 0.75, largest };

    for (const auto scale : scales)
    {
        SCOPED_TRACE (scale);
        exchange->mScaleFactor = scale;
        exchange->mUnscaledWidth = 1403;
        exchange->mUnscaledHeight = (int) (shown->editor->getHeight() / scale);
        exchange->setBounds (0, 0, (int) (1403 * scale), shown->editor->getHeight());
        exchange->resized();

        // Over the browser's black, as the search results page shows it (the cards paint no background).
        exchange->mLandingPage.setVisible (false);
        ProfileSearchResultsView view (exchange.get(), *manager);
        exchange->addAndMakeVisible (view);
        view.setBounds (0, (int) (300 * scale), exchange->getWidth(), (int) (300 * scale));

        std::vector<VexmoorEntity> entities;
        const char* const names[] = {
            "Ann", "A creator whose name runs on and on", "Cara", "Dee", "Eve", "Fay", "Gus"
        };
        for (int i = 0; i < 7; ++i)
        {
            VexmoorEntity entity;
            entity.mId = std::to_string (i);
            entity.mUserName = names[i];
            entity.mUserCheckmark = i == 2 ? 10 : 0;
            entities.push_back (entity);
        }
        view.setCards (entities);
        ASSERT_EQ (view.mCards.size(), 6u);

        const auto image =
            shootExchangeView (view, "exchange-search-screenshots", "creator-cards-" + juce::String (scale, 2), 80);
        for (std::size_t i = 0; i < view.mCards.size(); ++i)
        {
            auto& card = *view.mCards[i];
            EXPECT_TRUE (view.getLocalBounds().contains (card.getBounds())) << i;
            if (i > 0)
            {
                EXPECT_FALSE (card.getBounds().intersects (view.mCards[i - 1]->getBounds())) << i;
            }
            EXPECT_GT (countNonBackgroundPixels (image, card.getBounds()), card.getWidth() * card.getHeight() / 20);
            // A name of 24 wide letters can be wider than the card: the label then fits it into its width.
            const auto& label = card.mNameLabel;
            EXPECT_TRUE (card.getLocalBounds().contains (
                label.getBounds().withWidth (juce::jmin (label.getWidth(), card.getWidth()))))
                << label.getText();
        }

        auto& target = *view.mCards[3];
        const auto centre = target.getScreenBounds().getCentre();
        ASSERT_TRUE (XDisplayAccess::clickPointer (centre.x, centre.y));
        shown->pumpUntil ([&] { return exchange->mProfileUserName == std::optional<std::string> ("Dee"); });
        EXPECT_EQ (exchange->mCurrentView, VexmoorMainComponent::userProfile);
        EXPECT_EQ (shownAlert(), "");
        exchange->removeChildComponent (&view);
        // A fresh start for the next scale, without the landing page's request.
        exchange->mProfileUserName.reset();
        exchange->mHistory.clear();
    }
}
} // namespace
