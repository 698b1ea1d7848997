#pragma once

#include "VexmoorEntity.h"
#include "VexmoorUserInfo.h"

#include <memory>

/** One page of a listing: its counters, its items in the reply's order and, for a user's page, their
    profile. */
struct VexmoorPage
{
    /** The most items one page (or any list in a reply) is read with. The views ask for pages of up to 36; a
        reply can hold millions of small objects under the size cap, and each item read costs far more than its
        text, so a page over this is refused instead of read whole. */
    static constexpr int maxItems = 1000;

    int mPageSize = 0;
    int mCurrentPage = 0;
    int mTotalPages = 0;
    juce::Array<VexmoorEntity> mItems;
    /** Replaced only when the reply carries a "user_info" object; null in a new page. */
    std::shared_ptr<VexmoorUserInfo> mUserInfo;

    /**
        Reads the counters, then every item, then the profile. Returns "Invalid response" when "items" is not an
        array, holds something other than an object or more than maxItems; the items read before the bad one
        (or the first maxItems) are kept, and the profile is not read. Returns empty on success.
    */
    static juce::String fromJson (const juce::DynamicObject& object, VexmoorPage& page);
};
