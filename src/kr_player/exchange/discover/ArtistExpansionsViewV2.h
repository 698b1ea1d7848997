#pragma once

#include "SinglePageItemViewer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Sorvik::juce_ext
{
class VexmoorDiscoverBrowserButtonLookAndFeel;
}
class PresetListBrowserInterface;
class VexmoorMainComponent;
class VexmoorManager;

/**
    The exchange browser's page of artist expansions: one tile per installed artist pack, three to a line, in a
    vertically scrolling grid rebuilt each time the page shows or hides, with "Show all in browser", which leaves
    the exchange browser for the pack browser. Laid out at its width / 1403. Message thread.
*/
class ArtistExpansionsViewV2 final : public juce::Component
{
public:
    static constexpr int designWidth = 1403;

    ArtistExpansionsViewV2 (VexmoorMainComponent& main, VexmoorManager& manager, PresetListBrowserInterface& browser);
    ~ArtistExpansionsViewV2() override;

    /** Scrolls the grid back to its top. */
    void scrollToTop();
    /** Rebuilds the tiles from the browser's pack list. */
    void rebuildItems();

    void visibilityChanged() override;
    void resized() override;

    std::shared_ptr<Sorvik::juce_ext::VexmoorDiscoverBrowserButtonLookAndFeel> mButtonLookAndFeel;
    SinglePageItemViewer mViewer;
    std::unique_ptr<juce::Viewport> mViewport;
    std::unique_ptr<juce::TextButton> mShowAllButton;
};
