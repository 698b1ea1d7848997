/*
 * Shows one row of profile cards under a title and rebuilds it whole whenever new results arrive.
 * setCards() replaces the cards, hides the spinner and calls resized(), which places everything in
 * unscaled pixels and converts to real ones through the main component's scale. The cards are
 * owned here, and a click on one opens that user's profile through the main component.
 */
#include "ProfileSearchResultsView.h"

#include "exchange/MainComponentAccess.h"
#include "exchange/VexmoorMainComponent.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>

using Sorvik::juce_ext::FontsLookAndFeel;

ProfileSearchResultsView::ProfileSearchResultsView (VexmoorMainComponent* main, VexmoorManager& manager)
    : mMainComponent (main)
    , mManager (manager)
    , mTitleLabel ({}, "Artists")
{
    addAndMakeVisible (mTitleLabel);
    mProgressBar.setPercentageDisplay (false);
    mProgressBar.setAlwaysOnTop (true);
    addAndMakeVisible (mProgressBar);
}

ProfileSearchResultsView::~ProfileSearchResultsView()
{
    while (! mCards.empty())
        mCards.pop_back();
}

void ProfileSearchResultsView::setCards (const std::vector<VexmoorEntity>& entities)
{
    // Destroying a card also removes it from this component's children, so no separate removal is
    // needed.
    while (! mCards.empty())
        mCards.pop_back();
    mProgressBar.setVisible (false);

    std::string previous;
    for (const auto& entity : entities)
    {
        const auto& name = entity.mUserName;
        // Only neighbours are compared: names A, A, B, A give three cards. As previous starts
        // empty, nameless entities at the front are skipped.
        if (name == previous)
            continue;

        auto card = std::make_unique<ProfileCard> (entity, mMainComponent, mManager);
        // The name is captured by value because the entities belong to the caller and the card can
        // outlive them.
        card->onClick = [main = mMainComponent, name]
        {
            if (main != nullptr)
                MainComponentAccess::showUserProfile (*main, name);
        };
        addAndMakeVisible (*card);
        // At scale 1 the later setBounds keeps the size at 190 by 220, so JUCE would not call
        // resized() and the name would stay unplaced.
        card->resized();
        mCards.push_back (std::move (card));

        if ((int) mCards.size() == maxCards)
            break;
        previous = name;
    }

    resized();
}

void ProfileSearchResultsView::resized()
{
    const auto s = mMainComponent != nullptr ? (float) MainComponentAccess::scaleOf (*mMainComponent) : 1.0f;
    const auto W = mMainComponent != nullptr ? mMainComponent->mUnscaledWidth : (int) ((float) getWidth() / s);
    const auto place = [s] (float x, float y, float w, float h)
    {
        const auto left = (int) std::floor (x * s), top = (int) std::floor (y * s);
        return juce::Rectangle<int> (left, top, (int) std::ceil ((x + w) * s) - left,
                                     (int) std::ceil ((y + h) * s) - top);
    };

    mTitleLabel.setFont (FontsLookAndFeel::getBoldFont().withHeight (28.0f * s));
    mTitleLabel.setBounds (place (46, 12, 200, 28));

    // The six cards take 6 * 190 = 1140 and five gaps share the rest of 93.5% of the width. For W
    // = 1280 the gap is 11.36, the row is 1196 wide, and the cards start at 42, 243 and so on. The
    // row is measured for six, so fewer cards keep the same left edge.
    const auto gap = ((double) W * 0.935 - 1140.0) / 5.0;
    mRowWidth = (int) (5.0 * gap) + 1140;
    auto x = (double) ((W - mRowWidth) / 2);
    for (auto& card : mCards)
    {
        card->setBounds (place ((float) x, 50, 190, 220));
        x = (double) (int) (x + gap + 190.0);
    }

    const auto side = (int) (34.0f * s);
    const auto oldWidth = mProgressBar.getWidth(), oldHeight = mProgressBar.getHeight();
    mProgressBar.setBounds ((getWidth() - oldWidth) / 2, (getHeight() - oldHeight - 100) / 2, side, side);
}
