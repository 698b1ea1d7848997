#pragma once

#include "VexmoorItemsQuery.h"

#include <optional>
#include <string>

/** The fields a listing query becomes on the wire, shared by the item listing and the landing page. */
struct VexmoorPresetsRequest
{
    std::string mProductType;
    std::optional<std::string> mEntityType;
    std::optional<std::string> mUserName;
    std::optional<std::string> mSearch;
    bool mGroupFolders = true;
    bool mFromFollowedUsers = false;
    bool mFeatured = false;
    std::optional<std::string> mSort;
    std::optional<int> mPage;
    std::optional<int> mPageSize;

    /** Texts are set only when the query's are non-empty; sort, page and page size always. */
    static VexmoorPresetsRequest fromQuery (const juce::String& productType, const VexmoorItemsQuery& query);
};
