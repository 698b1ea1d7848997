#pragma once

#include "editor/search/GlobalSearchResultRow.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class PresetListBrowserInterface;
class ProgramBankReference;

/** The exchange's main view; a placeholder showing its name and the view it would show, with what the
    editor's navigation uses of it. */
class VexmoorMainComponent final : public AutoScalingMixin<juce::Component>
{
public:
    enum ExchangeViewType
    {
        discoverView = 0,
        searchView = 1,
        myProfileView = 2
    };

    /** The search results page as the editor wires it. */
    struct SearchResultsView
    {
        std::function<void()> showExchange;
        /** The artist-expansion half of the search, installed by the editor. */
        LocalSearchProvider localSearchProvider;
    };

    VexmoorMainComponent (PresetListBrowserInterface& browser, juce::Component* packBrowser,
                          std::function<void()> closeCallback);

    void switchToView (ExchangeViewType view, bool addToHistory);
    /** Shows the signed-in user's own profile (signing in first when needed). */
    void requestMyProfileScreen();
    /** Keeps the profiles manager's packs, sorted by id. */
    void sortAndStorePointerList (std::vector<ProgramBankReference*> packs);

    void resized() override;
    void paint (juce::Graphics& g) override;

    ExchangeViewType currentView = discoverView;
    std::optional<std::string> optionalText;
    juce::ComboBox sortBox { "Sort" };
    juce::ComboBox filterBox { "Filter" };
    SearchResultsView searchResults;
    std::vector<ProgramBankReference*> packs;
    std::vector<ExchangeViewType> history;
    std::function<void()> onClose;
};
