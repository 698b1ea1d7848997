/*
 * Shows a scrolling grid of tiles under a button that leads to the pack browser. The viewer holds
 * the tiles and sits inside the viewport, while this class decides when they are rebuilt and how
 * large everything is. Layout is written in design units and scaled by the current width.
 * resized() reads the tile count, so visibilityChanged() calls it after the rebuild.
 */
#include "ArtistExpansionsViewV2.h"

#include "editor/browsers/PresetListBrowserInterface.h"
#include "exchange/VexmoorMainComponent.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorDiscoverBrowserButtonLookAndFeel.h"

ArtistExpansionsViewV2::ArtistExpansionsViewV2 (VexmoorMainComponent& main, VexmoorManager& manager,
                                                PresetListBrowserInterface& browser)
    : mButtonLookAndFeel (Sorvik::juce_ext::VexmoorDiscoverBrowserButtonLookAndFeel::getSharedInstance())
    , mViewer (main, manager, &browser, this)
    , mViewport (std::make_unique<juce::Viewport> (juce::String()))
    , mShowAllButton (std::make_unique<juce::TextButton> ("Show all in browser"))
{
    setName ("ArtistExpansionsViewV2");

    if (&mShowAllButton->getLookAndFeel() != mButtonLookAndFeel.get())
        mShowAllButton->setLookAndFeel (mButtonLookAndFeel.get());
    // Both references are captured, so the main component and the browser must outlive the button.
    mShowAllButton->onClick = [&main, &browser]
    {
        if (main.mOnExit)
            main.mOnExit();
        browser.showPackBrowser (std::nullopt);
    };
    addAndMakeVisible (*mShowAllButton);

    // The viewer is a member, so the viewport is told not to delete it.
    mViewport->setViewedComponent (&mViewer, false);
    mViewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff272727));
    mViewport->setScrollBarsShown (true, false, false, false);
    mViewport->setScrollBarPosition (true, false);
    mViewport->resized();

    setInterceptsMouseClicks (true, true);
    addAndMakeVisible (*mViewport);
}

ArtistExpansionsViewV2::~ArtistExpansionsViewV2()
{
    // The look-and-feel is shared, so the button lets go of it before being destroyed; likewise
    // the viewport drops the viewer first.
    mShowAllButton->setLookAndFeel (nullptr);
    mShowAllButton.reset();
    mViewport->setViewedComponent (nullptr, false);
    mViewport.reset();
}

void ArtistExpansionsViewV2::scrollToTop()
{
    mViewport->setViewPosition (0, 0);
}

void ArtistExpansionsViewV2::rebuildItems()
{
    mViewer.rebuildItems();
}

void ArtistExpansionsViewV2::visibilityChanged()
{
    mViewport->setVisible (isVisible());
    mViewer.rebuildItems();
    // isShowing() also needs the parents to be visible, so a view made visible inside a hidden
    // parent requests nothing yet.
    if (isShowing())
        mViewer.requestPopularPacksOnce();
    resized();
}

void ArtistExpansionsViewV2::resized()
{
    // A zero width stops here, before the division by s further down.
    const auto s = (float) getWidth() / (float) designWidth;
    if (s <= 0.0f)
        return;

    const auto enclosing = [] (float x, float y, float w, float h)
    { return juce::Rectangle<float> (x, y, w, h).getSmallestIntegerContainer(); };

    if (mShowAllButton != nullptr)
        mShowAllButton->setBounds (enclosing (1211 * s, 0, 155 * s, 26 * s));

    const auto n = (int) mViewer.mTiles.size();
    // Rounds up to whole rows of three, counting the cells skipped before the first tile: 4 tiles
    // with a start column of 1 give (4 + 1 + 2) / 3 = 2 rows.
    const auto rows = n == 0 ? 0 : (n + mViewer.mStartColumn + 2) / 3;
    // The current position is kept, so a new layout does not itself scroll the list back to the
    // top.
    mViewer.setBounds (mViewer.getX(), mViewer.getY(), (int) (SinglePageItemViewer::designWidth * s),
                       (int) ((float) (rows * 98) * s));

    const auto y0 = mShowAllButton != nullptr ? 31.0f : 0.0f;
    mViewport->setScrollBarThickness ((int) (10 * s));
    // The height is worked out in design units and scaled back: 400 pixels at s = 0.5 give 800 -
    // 36 = 764 units, or 382 pixels.
    mViewport->setBounds (enclosing (16 * s, y0 * s, 1387 * s, (float) ((int) ((float) getHeight() / s) - 36) * s));
}
