/*
 * Maps a listing query onto the fields of a request. The numeric sort kind serves two purposes:
 * kinds 6 and 7 set a filter flag and share the newest-first order of kind 3, while the others
 * only choose a sort text.
 */
#include "VexmoorPresetsRequest.h"

namespace
{
// An empty filter becomes no value rather than an empty text, so code that reads the request can
// tell "not asked for" from a real filter.
std::optional<std::string> ifNotEmpty (const juce::String& text)
{
    if (text.isEmpty())
        return std::nullopt;

    return text.toStdString();
}
} // namespace

VexmoorPresetsRequest VexmoorPresetsRequest::fromQuery (const juce::String& productType, const VexmoorItemsQuery& query)
{
    VexmoorPresetsRequest request;
    request.mProductType = productType.toStdString();
    request.mEntityType = ifNotEmpty (query.mEntityType);
    request.mUserName = ifNotEmpty (query.mUserName);
    request.mSearch = ifNotEmpty (query.mSearch);
    request.mGroupFolders = true;
    request.mFromFollowedUsers = query.mSortKind == 6;
    request.mFeatured = query.mSortKind == 7;
    request.mPage = query.mPage;
    request.mPageSize = query.mPageSize;

    switch (query.mSortKind)
    {
        case 1:
            request.mSort = "desc_relevance";
            break;
        case 2:
            request.mSort = "asc_relevance";
            break;
        case 3:
        case 6:
        case 7:
            request.mSort = "desc_datetime";
            break;
        case 4:
            request.mSort = "asc_datetime";
            break;
        case 8:
            request.mSort = "desc_liked";
            break;
        case 9:
            request.mSort = "desc_bookmarked";
            break;
        case 10:
            request.mSort = "desc_hotness";
            break;
        // Takes kind 5, the query's initial 0 and numbers outside the list.
        default:
            request.mSort = "desc_popularity";
            break;
    }

    return request;
}
