/*
 * Builds and lays out the landing page's strip of feature cards. The block starts with only its
 * title and loading text; the first non-empty list handed to setDiscoverItems creates the cards,
 * hides the loading text and runs the layout. Positions are kept in design units and turned into
 * pixels in resized, which reads the main component's current scale each time.
 */
#include "DiscoverBrowserHeaderView.h"

#include "DiscoverBrowserFeatureCard.h"
#include "exchange/MainComponentAccess.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>

using Sorvik::juce_ext::FontsLookAndFeel;

DiscoverBrowserHeaderView::DiscoverBrowserHeaderView (VexmoorManager& manager, VexmoorMainComponent& main,
                                                      PresetListBrowserInterface& browser)
    : mManager (manager)
    , mTitleLabel ({}, "New releases")
    , mLoadingLabel ({}, "Loading...")
    , mMainComponent (&main)
    , mBrowser (&browser)
{
    mTitleLabel.setJustificationType (juce::Justification::topLeft);
    mTitleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    mTitleLabel.setAlwaysOnTop (true);
    mLoadingLabel.setJustificationType (juce::Justification::centred);
    mLoadingLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
    addAndMakeVisible (mTitleLabel);
    addAndMakeVisible (mLoadingLabel);
}

DiscoverBrowserHeaderView::~DiscoverBrowserHeaderView()
{
    // The cards go first: they leave the browser's listeners while it stands.
    mCards.clear();
}

void DiscoverBrowserHeaderView::setDiscoverItems (const std::vector<DiscoverItemEntity>& items)
{
    // An empty list also leaves the loading text and mIsLoading untouched, so the block still
    // counts as loading.
    if (items.empty())
        return;

    mCards.clear();
    for (std::size_t i = 0; i < items.size() && i < (std::size_t) maxCards; ++i)
    {
        auto card = std::make_unique<DiscoverBrowserFeatureCard> (*mMainComponent, mManager, *mBrowser, items[i]);
        // Each card joins hidden and is shown only after the whole strip has been built.
        addChildComponent (*card);
        mCards.push_back (std::move (card));
    }

    mIsLoading = false;
    mLoadingLabel.setVisible (false);
    for (auto& card : mCards)
        card->setVisible (true);
    // New cards have no bounds yet, and adding them doesn't change this block's own size, so the
    // layout has to be run by hand.
    resized();
}

int DiscoverBrowserHeaderView::cardX (int index)
{
    // The fraction is dropped after each step: index 1 gives 260.03, cut to 260, and index 2 gives
    // 484.03, cut to 484.
    auto x = 36.0f;
    for (int i = 0; i < index; ++i)
        x = (float) (int) (x + cardStep);
    return (int) x;
}

void DiscoverBrowserHeaderView::resized()
{
    const auto s = (float) MainComponentAccess::scaleOf (*mMainComponent);
    const auto scaled = [s] (float x, float y, float w, float h)
    {
        // Both edges are rounded outwards and the size is their difference. At scale 1.25 the
        // title's 38 to 298 becomes 47.5 to 372.5 at width 260, while its real 200 units run from
        // 47 to 298, 251 pixels wide.
        const auto left = (int) std::floor (x * s), top = (int) std::floor (y * s);
        return juce::Rectangle<int> (left, top, (int) std::ceil ((x + w) * s) - left,
                                     (int) std::ceil ((y + h) * s) - top);
    };

    mContentWidth = contentWidth;

    for (std::size_t i = 0; i < mCards.size(); ++i)
        mCards[i]->setBounds (scaled ((float) cardX ((int) i), 70, DiscoverBrowserFeatureCard::designWidth,
                                      DiscoverBrowserFeatureCard::designHeight));

    mTitleLabel.setFont (FontsLookAndFeel::getBoldFont().withHeight (28 * s));
    mTitleLabel.setBounds (scaled (38, 32, 200, 28));

    mLoadingLabel.setFont (FontsLookAndFeel::getRegularFont().withHeight (18 * s));
    // The main component's pixel width is taken back to design units because scaled() multiplies
    // it again; the centred text then sits in the middle of that width. A zero scale gives zero
    // width instead of a division by zero.
    const auto fullWidth =
        s > 0 ? (float) (int) ((float) MainComponentAccess::componentOf (*mMainComponent).getWidth() / s) : 0.0f;
    mLoadingLabel.setBounds (scaled (0, 210, fullWidth, 18));
}
