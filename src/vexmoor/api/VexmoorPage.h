#pragma once

#include "VexmoorEntity.h"
#include "VexmoorUserInfo.h"

#include <memory>

/** One page of a listing: its counters, its items in the reply's order and, for a user's page, their
    profile. */
struct VexmoorPage
{
    int mPageSize = 0;
    int mCurrentPage = 0;
    int mTotalPages = 0;
    juce::Array<VexmoorEntity> mItems;
    /** Replaced only when the reply carries a "user_info" object; null in a new page. */
    std::shared_ptr<VexmoorUserInfo> mUserInfo;

    /**
        Reads the counters, then every item, then the profile. Returns "Invalid response" when "items" is not an
        array or holds something other than an object; the items read before the bad one are kept, and the
        profile is not read. Returns empty on success.
    */
    static juce::String fromJson (const juce::DynamicObject& object, VexmoorPage& page);
};
