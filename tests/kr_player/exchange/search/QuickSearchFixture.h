#pragma once

// The quick search on its own, away from the editor: the exchange browser's fixture (a manager of the test's own
// on the fake services, the exchange main component) with a search box beside it, laid out at factor 1, whose
// local half is a stand-in the test fills. Keys go through the box's key listener first, as the window's peer
// sends them.

#include "main/ExchangeMainFixture.h"

#include "exchange/search/GlobalSearchComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::test
{
/** One page of the exchange's listing with items named by (creator, name). */
inline std::string pageOf (const std::vector<std::pair<std::string, std::string>>& items)
{
    std::string json = R"({"current_page": 1, "page_size": 10, "total_pages": 1, "items": [)";
    for (std::size_t k = 0; k < items.size(); ++k)
        json += (k > 0 ? "," : "") + std::string (R"({"id": "i)") + std::to_string (k) + R"(", "name": ")"
                + items[k].second + R"(", "entity_type": "preset", "user_name": ")" + items[k].first + "\"}";
    return json + "]}";
}

/** A header row with entry rows named e1, e2, ... (title empty, secondary "<header> eN"), scores falling. */
inline GlobalSearchResultRow headerRow (const std::string& title, const std::string& label, int children, double score,
                                        std::function<void()> action = {})
{
    GlobalSearchResultRow row (title, label, std::move (action), 1, score);
    for (int k = 1; k <= children; ++k)
        row.children.emplace_back (
            "", title + " e" + std::to_string (k), [] {}, 0, score - k);
    return row;
}

struct QuickSearchFixture : ExchangeMainFixture
{
    void SetUp() override
    {
        ExchangeMainFixture::SetUp();
        makeSearch();
    }

    void TearDown() override
    {
        search.reset();
        ExchangeMainFixture::TearDown();
    }

    void makeSearch()
    {
        search = std::make_unique<GlobalSearchComponent> (681, *manager, nullptr, nullptr, "GlobalSearchComponent");
        search->mMainComponent = main.get();
        search->localSearchProvider = [this] (std::string query, SearchResultSink sink)
        {
            localQueries.push_back (query);
            for (const auto& [group, rows, score] : localGroups)
                sink (group, rows, score);
        };
        search->mEditorWidthRatio = 0.5873715f;
        search->resized();
        search->mEditorXRatio = 0.2063142f;
        search->resized();
        search->mCollapsedHeight = 34;
        search->hideResults();
        search->setVisible (true);
    }

    /** Types the text into the field with key events, one character at a time, letting each change land. */
    void type (const std::string& text)
    {
        for (const auto c : juce::String::fromUTF8 (text.c_str()))
        {
            search->mSearchField->keyPressed (juce::KeyPress (c, {}, c));
            pumpMessages (5);
        }
    }

    /** A key as the window's peer delivers it: the box's key listener first, then the component itself. */
    void press (juce::Component& target, const juce::KeyPress& key)
    {
        if (! search->keyPressed (key, &target))
            target.keyPressed (key);
        pumpMessages (5);
    }

    int presetRequests() const
    {
        int count = 0;
        for (const auto& request : service.requests())
            count += request.method == "GET" && request.path == "/v1/presets" ? 1 : 0;
        return count;
    }

    /** The tree's visible lines as "kind:title@secondary", in order, indented by depth. */
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        auto& tree = *search->mResultTree;
        for (int row = 0; row < tree.getNumRowsInTree(); ++row)
            if (auto* item = dynamic_cast<MyTreeViewItem*> (tree.getItemOnRow (row)))
            {
                std::string indent;
                for (auto* parent = item->getParentItem(); parent != nullptr && parent->getParentItem() != nullptr;
                     parent = parent->getParentItem())
                    indent += "  ";
                result.push_back (indent + std::to_string (item->mKind) + ":" + item->getUniqueName().toStdString());
            }
        return result;
    }

    /** The line shown as "kind:title@secondary", or null. */
    MyTreeViewItem* lineTitled (const std::string& uniqueName) const
    {
        auto& tree = *search->mResultTree;
        for (int row = 0; row < tree.getNumRowsInTree(); ++row)
            if (auto* item = dynamic_cast<MyTreeViewItem*> (tree.getItemOnRow (row)))
                if (std::to_string (item->mKind) + ":" + item->getUniqueName().toStdString() == uniqueName)
                    return item;
        return nullptr;
    }

    /** The line of that unique name; a missing line fails the test (as an exception). */
    MyTreeViewItem& line (const std::string& uniqueName) const
    {
        if (auto* item = lineTitled (uniqueName))
            return *item;
        throw std::runtime_error ("no line " + uniqueName);
    }

    struct Group
    {
        std::string name;
        std::vector<GlobalSearchResultRow> rows;
        double score;
    };

    std::vector<Group> localGroups;
    std::vector<std::string> localQueries;
    std::unique_ptr<GlobalSearchComponent> search;
};
} // namespace kestrune::test
