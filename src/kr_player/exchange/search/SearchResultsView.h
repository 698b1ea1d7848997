#pragma once

#include "core/exchange/VexmoorPluginInterface.h"
#include "editor/search/GlobalSearchResultRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

class PresetListBrowserInterface;
class VexmoorMainComponent;
class VexmoorManager;

/**
    The exchange search results, as the exchange browser holds them, with the local search and the profile hook the
    editor installs. Until the results are built the view shows its name and records what the browser asks of it
    (calls).
*/
class SearchResultsView final : public juce::Component
{
public:
    SearchResultsView (VexmoorMainComponent& main, VexmoorManager& manager, PresetListBrowserInterface& browser,
                       VexmoorPluginInterface::PluginProcessorInterface* processor);

    /** Runs the search for the browser's current text: its local half (false) or its exchange half (true)
        ("updateSearch <0|1>"). */
    void updateSearch (bool webSearch);
    /** Requests the results again ("requestItemsUpdate"). */
    void requestItemsUpdate();
    /** Shows or hides the community section and its profile results ("community <0|1>"). */
    void setCommunityResultsVisible (bool visible);

    void paint (juce::Graphics& g) override;

    /** The artist-expansion half of the search, installed by the editor. */
    LocalSearchProvider localSearchProvider;
    /** Run before a creator's profile opens from the results, so the browser shows; installed by the editor. */
    std::function<void()> onBeforeShowProfile;

    std::vector<std::string> calls;
};
