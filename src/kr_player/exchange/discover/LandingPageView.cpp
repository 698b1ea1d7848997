/*
 * Stacks the "New releases" header and the collections at the browser's scale.
 */
#include "LandingPageView.h"

#include "exchange/VexmoorMainComponent.h"

LandingPageView::LandingPageView (VexmoorMainComponent& main, VexmoorManager& manager,
                                  PresetListBrowserInterface& browser)
    : mMain (main)
    , mCollections (std::make_unique<CollectionFeaturesContainer> (main, manager, browser))
    , mHeader (manager, main, browser)
{
    addAndMakeVisible (mHeader);
    addAndMakeVisible (*mCollections);
}

void LandingPageView::resized()
{
    const auto s = (float) mMain.mScaleFactor;
    mHeader.setBounds (0, (int) (25 * s), getWidth(), getHeight());
    // The offset is truncated just as for the header, which keeps both aligned: at scale 1.5 the
    // header starts at 37 and the collections at 585 + 37 = 622.
    mCollections->setBounds (0, (int) (390 * s + (int) (25 * s)), (int) ((float) mMain.mUnscaledWidth * s),
                             (int) (1326 * s));
}
