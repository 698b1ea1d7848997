#pragma once

#include <juce_core/juce_core.h>

/** What a listing of exchange items asks for; filled by the views. */
struct VexmoorItemsQuery
{
    int mPage = 0;
    int mPageSize = 0;
    /** What to list and in which order: 1 and 2 by relevance (descending, ascending), 3 and 4 by date, 5 by
        popularity, 6 newest from followed users, 7 newest featured, 8 most liked, 9 most bookmarked, 10 hottest.
        Any other value lists by popularity. */
    int mSortKind = 0;
    /** Empty for no search, all users, all entity types. */
    juce::String mSearch;
    juce::String mUserName;
    juce::String mEntityType;
};
