#pragma once

#include "api/VexmoorEntity.h"
#include "api/VexmoorVocabulary.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

/** One announcement of the signed-in account: an exchange item (a trace pack) or a downloadable pack. */
struct VexmoorNotification
{
    std::string mId;
    std::string mTitle;
    std::string mDescription;
    /** As the service wrote it. */
    std::string mReleaseDate;
    std::string mImage;
    std::string mImageUrl;
    NotificationType mNotificationType = NotificationType::TracePack;
    /** The service's seen state; the plug-in never writes it. */
    bool mSeen = false;
    /** Trace packs only. */
    std::optional<VexmoorEntity> mPreset;
    /** Downloadable packs only, always present for them. */
    std::optional<int> mVersion;
    std::optional<nlohmann::json> mEntityMetadata;
    std::optional<std::string> mFilenameInBucket;
};
