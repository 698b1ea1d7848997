#include "LandingPageViewportWrapper.h"

#include "api/VexmoorEntity.h"
#include "editor/PlaceholderPainting.h"

LandingPageViewportWrapper::LandingPageViewportWrapper (VexmoorMainComponent&, VexmoorManager&,
                                                        PresetListBrowserInterface&)
{
    setName ("LandingPageViewportWrapper");
}

void LandingPageViewportWrapper::requestItemsUpdate()
{
    calls.push_back ("requestItemsUpdate");
}

void LandingPageViewportWrapper::applyBookmarkChange (const VexmoorEntity& entity)
{
    calls.push_back ("bookmark " + entity.mId + (entity.mBookmarked ? " 1" : " 0"));
}

void LandingPageViewportWrapper::paint (juce::Graphics& g)
{
    // Below the header controls, which sit in the page's top 100 units.
    paintPlaceholder (g, getLocalBounds().reduced (16).withTrimmedTop (getHeight() / 8), getName());
}
