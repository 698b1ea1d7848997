#pragma once

#include "DiscoverItemEntity.h"
#include "VexmoorPage.h"
#include "VexmoorUserInfo.h"

#include <vector>

/** Everything the landing page shows, from one request. */
struct VexmoorLandingPageResult
{
    int mStatusCode = 0;
    /** For the caller's own use; the request never writes it. */
    juce::String mMessage;
    /** One page per query, in reply order. */
    juce::Array<VexmoorPage> mPresetResults;
    std::vector<DiscoverItemEntity> mDiscoverItems;
    std::vector<VexmoorUserInfo> mTopCreators;
};
