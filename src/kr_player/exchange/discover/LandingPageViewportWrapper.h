#pragma once

#include "LandingPageView.h"
#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/DiscoverClickableLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PresetListBrowserInterface;
class VexmoorMainComponent;
class VexmoorManager;
struct VexmoorEntity;

/**
    The discover landing page as the exchange browser shows it: a vertically scrolling viewport over the page,
    which gives way to an offline link ("Whoops! Discover requires internet access...") when a reply left the
    page without cards; the link leaves the exchange browser for the installed expansions. Message thread.
*/
class LandingPageViewportWrapper final : public juce::Component
{
public:
    static constexpr const char* offlineText =
        "Whoops! Discover requires internet access.\nClick here to load your expansions.";

    LandingPageViewportWrapper (VexmoorMainComponent& main, VexmoorManager& manager,
                                PresetListBrowserInterface& presetListBrowser);
    ~LandingPageViewportWrapper() override;

    /** Re-requests the strip and the collections. */
    void requestItemsUpdate();
    /** A bookmark the server confirmed: the "Bookmarked" row takes or loses the item (or is asked for again when
        it holds exactly four), and every other requested row's rows of that item follow its state. */
    void applyBookmarkChange (const VexmoorEntity& entity);

    void visibilityChanged() override;
    void resized() override;

    VexmoorMainComponent& mMain;
    PresetListBrowserInterface& mPresetListBrowser;
    LandingPageView mView;
    std::unique_ptr<juce::Viewport> mViewport;
    Sorvik::juce_ext::DiscoverClickableLabel mOfflineLabel;
    bool mNoCards = false;
};
