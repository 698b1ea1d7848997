/*
 * Paints a black strip whose opacity is worked out from the landing page's scroll position at each
 * paint.
 */
#include "BrowserHeader.h"

#include "exchange/VexmoorMainComponent.h"

#include <algorithm>

BrowserHeader::BrowserHeader (VexmoorMainComponent& main)
    : mMainComponent (main)
{
    setName ("BrowserHeader");
    // Clicks go through to the views below the strip.
    setInterceptsMouseClicks (false, false);
}

float BrowserHeader::fadeAlpha (int scrollOffset, int fadeDistance)
{
    // Keeps the division below from a zero distance.
    if (fadeDistance <= 0)
        return scrollOffset > 0 ? 1.0f : 0.0f;
    // An offset of 30 over a distance of 120 gives 0.25.
    return (float) std::clamp (scrollOffset, 0, fadeDistance) / (float) fadeDistance;
}

void BrowserHeader::paint (juce::Graphics& g)
{
    const auto alpha = fadeAlpha (mMainComponent.mLandingPage.mViewport->getViewPositionY(), mFadeDistance);
    if (alpha > 0.0f)
        g.fillAll (juce::Colour (0xff000000).withAlpha (alpha));
}
