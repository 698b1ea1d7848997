#pragma once

#include "api/DiscoverItemEntity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class PresetListBrowserInterface;
class VexmoorMainComponent;
class VexmoorManager;

/**
    The top block of the landing page: the title "New releases" over a strip of up to six feature cards, with
    "Loading..." in their place until the landing page's reply has been applied. It lays itself out in design
    units at the browser's scale and paints nothing of its own. Message thread.
*/
class DiscoverBrowserHeaderView final : public juce::Component
{
public:
    static constexpr int maxCards = 6;
    static constexpr int contentWidth = 1330;
    static constexpr float cardStep = 224.03f;

    DiscoverBrowserHeaderView (VexmoorManager& manager, VexmoorMainComponent& main,
                               PresetListBrowserInterface& browser);
    ~DiscoverBrowserHeaderView() override;

    /** Replaces the cards by those of the first six items; no items leave the block as it is. */
    void setDiscoverItems (const std::vector<DiscoverItemEntity>& items);

    void resized() override;
    void visibilityChanged() override
    {
    }

    /** The card's design x in the strip: 36, then steps of 224.03 cut to whole units. */
    static int cardX (int index);

    VexmoorManager& mManager;
    juce::Label mTitleLabel;
    juce::Label mLoadingLabel;
    VexmoorMainComponent* mMainComponent;
    PresetListBrowserInterface* mBrowser;
    std::vector<std::unique_ptr<juce::Component>> mCards;
    int mContentWidth = contentWidth;
    bool mIsLoading = true;
};
