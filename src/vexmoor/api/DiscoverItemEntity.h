#pragma once

#include "VexmoorEntity.h"
#include "VexmoorVocabulary.h"

#include <optional>
#include <string>

/** One promoted item of the landing page: an exchange item or an artist expansion. */
struct DiscoverItemEntity
{
    std::string mTitle;
    /** As the service writes it; not parsed. */
    std::string mReleaseDate;
    std::string mImage;
    std::string mImageUrl;
    bool mShowReleaseDate = false;
    DiscoverItemType mItemType = DiscoverItemType::Preset;
    /** The promoted item; only for a preset item whose reply carried a "preset" object. */
    std::optional<VexmoorEntity> mPreset;
};
