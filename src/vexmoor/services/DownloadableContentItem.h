#pragma once

#include <nlohmann/json.hpp>

#include <string>

/** One downloadable pack offered for this product. */
struct DownloadableContentItem
{
    std::string mId;
    std::string mTitle;
    std::string mDescription;
    std::string mImage;
    std::string mImageUrl;
    /** As the service wrote it. */
    std::string mReleaseDate;
    int mVersion = 0;
    nlohmann::json mEntityMetadata;
    /** From "_filename_in_bucket". */
    std::string mFilenameInBucket;
};
