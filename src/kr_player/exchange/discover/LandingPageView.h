#pragma once

#include "CollectionFeaturesContainer.h"
#include "DiscoverBrowserHeaderView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PresetListBrowserInterface;
class VexmoorMainComponent;
class VexmoorManager;

/** The landing page's scrolled content: "New releases" on top, the collections below. Message thread. */
class LandingPageView final : public juce::Component
{
public:
    static constexpr int designHeight = 1736;

    LandingPageView (VexmoorMainComponent& main, VexmoorManager& manager, PresetListBrowserInterface& browser);

    void resized() override;

    VexmoorMainComponent& mMain;
    std::unique_ptr<CollectionFeaturesContainer> mCollections;
    DiscoverBrowserHeaderView mHeader;
};
