#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class PresetListBrowserInterface;
class VexmoorMainComponent;
class VexmoorManager;

/**
    The paged list of exchange items (lists and user profiles), as the exchange browser holds it: the query the
    browser sets before each request, and the request of a page. Until the list is built it shows its name and
    records each page request with the query it was made with (calls).
*/
class ItemListViewerWithNav final : public juce::Component
{
public:
    ItemListViewerWithNav (VexmoorMainComponent& main, VexmoorManager& manager, PresetListBrowserInterface& browser);

    /** Asks for that page of the query ("page <n> sort <id> search '<text>' user '<name>' filter '<key>'"). */
    void requestItemsUpdate (int page);

    void paint (juce::Graphics& g) override;

    int mSortId = 5;
    juce::String mSearchText;
    std::optional<std::string> mUserName;
    std::optional<std::string> mFilterKey;
    /** The loaded pages' sections. */
    std::vector<std::unique_ptr<juce::Component>> mSections;
    int mTotalPages = 0;

    std::vector<std::string> calls;
};
