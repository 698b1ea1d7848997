#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

class PresetListBrowserInterface;
class VexmoorMainComponent;
class VexmoorManager;

/**
    The grid of artist expansion packs, as the exchange browser holds it. Until the grid is built it shows its name
    and records what the browser asks of it (calls).
*/
class ArtistExpansionsViewV2 final : public juce::Component
{
public:
    ArtistExpansionsViewV2 (VexmoorMainComponent& main, VexmoorManager& manager, PresetListBrowserInterface& browser);

    /** Scrolls its viewport back to the top ("scrollToTop"). */
    void scrollToTop();
    /** Rebuilds the tile grid from the browser's pack list ("rebuildItems"). */
    void rebuildItems();

    void resized() override;
    void paint (juce::Graphics& g) override;

    std::vector<std::string> calls;
};
