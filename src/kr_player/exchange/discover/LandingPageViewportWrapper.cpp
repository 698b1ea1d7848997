/*
 * Scrolls the landing page in a viewport and keeps its item rows in step with confirmed bookmarks.
 * A bookmark change first edits the "Bookmarked" row or has it requested again, then passes the
 * new state to matching items in the other requested rows and to the views they were opened from.
 * Layout converts between pixels and design units with the browser's scale. The page is a member
 * that the viewport merely borrows, so its scroll position lives in the page's own bounds.
 */
#include "LandingPageViewportWrapper.h"

#include "api/VexmoorEntity.h"
#include "editor/browsers/PresetListBrowserInterface.h"
#include "exchange/VexmoorMainComponent.h"
#include "exchange/actions/ExchangeItemView.h"
#include "exchange/items/VexmoorItem.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>

using Sorvik::juce_ext::FontsLookAndFeel;

namespace
{
/** The page's viewport, which tells the browser's header strip to fade with each scroll. */
class LandingViewport final : public juce::Viewport
{
public:
    explicit LandingViewport (VexmoorMainComponent& mainToUse)
        : main (mainToUse)
    {
    }

    void visibleAreaChanged (const juce::Rectangle<int>&) override
    {
        main.mHeader.repaint();
    }

private:
    VexmoorMainComponent& main;
};
} // namespace

LandingPageViewportWrapper::LandingPageViewportWrapper (VexmoorMainComponent& main, VexmoorManager& manager,
                                                        PresetListBrowserInterface& presetListBrowser)
    : mMain (main)
    , mPresetListBrowser (presetListBrowser)
    , mView (main, manager, presetListBrowser)
    , mViewport (std::make_unique<LandingViewport> (main))
{
    setName ("LandingPageViewportWrapper");

    // The false leaves ownership of the page here; the viewport must not delete a member.
    mViewport->setViewedComponent (&mView, false);
    mViewport->setScrollBarsShown (true, false);
    mViewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff272727));
    addAndMakeVisible (*mViewport);

    mOfflineLabel.setText (offlineText, juce::dontSendNotification);
    mOfflineLabel.setJustificationType (juce::Justification::centred);
    mOfflineLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    // The exit callback may be unset. When present it runs before the installed expansions are
    // shown.
    mOfflineLabel.onClick = [this]
    {
        if (mMain.mOnExit)
            mMain.mOnExit();
        mPresetListBrowser.showPackBrowser (std::nullopt);
    };
    addChildComponent (mOfflineLabel);
}

LandingPageViewportWrapper::~LandingPageViewportWrapper()
{
    // The viewport lets go of the borrowed page before either of them is destroyed.
    mViewport->setViewedComponent (nullptr, false);
}

void LandingPageViewportWrapper::requestItemsUpdate()
{
    mView.mCollections->requestItemsUpdate();
}

void LandingPageViewportWrapper::applyBookmarkChange (const VexmoorEntity& entity)
{
    auto& collections = *mView.mCollections;
    auto* bookmarked = collections.findRow (CollectionFeaturesContainer::bookmarkedRow);
    // If the row is absent or is not filled from a request, the whole change is dropped, including
    // the update of the other rows below.
    if (bookmarked == nullptr || bookmarked->mCollectionId.second != 1)
        return;

    const auto isItem = [&entity] (const juce::Component& entry)
    {
        const auto* view = dynamic_cast<const ExchangeItemView*> (&entry);
        const auto* viewed = view != nullptr ? view->getViewedEntity() : nullptr;
        return viewed != nullptr && viewed->mId == entity.mId;
    };

    if (entity.mBookmarked)
    {
        // The new item goes to the front as a hidden child. updateVisibility() then shows what
        // fits, hiding the entry pushed past the capacity, and resized() moves each visible entry
        // one cell on.
        auto item = std::make_unique<VexmoorItem> (entity, collections.mManager, mMain);
        bookmarked->addChildComponent (*item);
        bookmarked->mEntries.insert (bookmarked->mEntries.begin(), std::move (item));
        bookmarked->updateVisibility();
        bookmarked->resized();
    }
    else if (bookmarked->mEntries.size() == 4)
    {
        // Erasing one of four would leave three, with no further bookmark held here to take the
        // free place, so the row is requested again.
        collections.requestBookmarkedItemsUpdate();
    }
    else
    {
        auto& entries = bookmarked->mEntries;
        // Erasing destroys the components. Every entry with this id goes, so duplicates leave
        // together.
        entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const auto& e) { return isItem (*e); }),
                       entries.end());
        bookmarked->updateVisibility();
        bookmarked->resized();
    }

    for (auto& row : collections.mRows)
    {
        if (row.get() == bookmarked || row->mCollectionId.second != 1)
            continue;
        for (auto& entry : row->mEntries)
        {
            if (! isItem (*entry))
                continue;
            // The popup or row an item was opened from shows the same item: it follows along the links.
            for (auto* view = dynamic_cast<ExchangeItemView*> (entry.get()); view != nullptr;
                 view = view->getOpenerView())
                view->showBookmarked (entity.mBookmarked);
        }
    }
}

void LandingPageViewportWrapper::visibilityChanged()
{
    // The viewport has its own visible flag, which follows this component's.
    mViewport->setVisible (isVisible());
}

void LandingPageViewportWrapper::resized()
{
    const auto s = (float) mMain.mScaleFactor;
    const auto Wu = (int) ((float) getWidth() / s);
    const auto Hu = (int) ((float) getHeight() / s);

    // The current position is passed back in so that a new layout does not reset the scrolling.
    mView.setBounds (mView.getX(), mView.getY(), (int) ((float) mMain.mUnscaledWidth * s),
                     (int) ((float) LandingPageView::designHeight * s));
    mViewport->setScrollBarThickness ((int) (10 * s));
    // Rounding up covers the fraction lost in Wu and Hu: 1001 pixels at scale 1.5 give 667 units,
    // and 1000.5 rounds up to 1001.
    mViewport->setBounds (0, 0, (int) std::ceil ((float) Wu * s), (int) std::ceil ((float) Hu * s));

    // The label gets its fonts and bounds only while mNoCards is set, so changing the flag must be
    // followed by resized().
    if (mNoCards)
    {
        const auto semiBold = FontsLookAndFeel::getSemiBoldFont().withHeight (14 * s);
        const auto bold = FontsLookAndFeel::getBoldFont().withHeight (14 * s);
        mOfflineLabel.mNormalFont = semiBold;
        mOfflineLabel.mPressedFont = bold;
        mOfflineLabel.setFont (semiBold);

        // The label is 35 units high and its lower edge lies at about half the height: for Hu =
        // 700, y is 332.5 - 17.5 = 315 and the bottom is 350.
        const auto y = (float) (int) ((Hu - 35) * 0.5 - 17.5);
        const auto top = (int) std::floor (y * s);
        mOfflineLabel.setBounds (0, top, (int) std::ceil ((float) Wu * s), (int) std::ceil (y * s + 35 * s) - top);
    }
}
