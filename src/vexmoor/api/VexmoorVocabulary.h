#pragma once

#include <string>
#include <unordered_map>

/**
    The words the exchange service uses for a few small enumerations, and the names of the notifications and
    result groups the online parts share. One object of each per process (inline variables), built during
    static initialisation and never changed, so any thread reads them without a lock.

    A word matches a key only as the exact byte string: case and blanks matter, nothing is trimmed. Readers
    look words up with find; nothing ever inserts into a table after it is built.
*/

/** The kind of pack an announcement is about ("notification_type"). */
enum class NotificationType : int
{
    TracePack = 0,       // "trace_pack"
    DownloadablePack = 1 // "downloadable_pack"
};

/** The kind of a landing-page item ("item_type"). */
enum class DiscoverItemType : int
{
    Preset = 0,          // "preset"
    DownloadablePack = 1 // "downloadable_pack"
};

/** "accumulation_status" of a user object: the values of VexmoorMonetizationState. */
inline const std::unordered_map<std::string, int> monetizationStateByName {
    { "non_eligible", 0 }, { "eligible", 1 }, { "request_pending", 2 }, { "enabled", 3 }, { "manual_suspend", 4 },
};

inline const std::unordered_map<std::string, int> notificationTypeByName {
    { "trace_pack", 0 },
    { "downloadable_pack", 1 },
};

inline const std::unordered_map<std::string, int> discoverItemTypeByName {
    { "preset", 0 },
    { "downloadable_pack", 1 },
};

/** Action messages of the shared sign-in object's broadcaster: a listener acts only on the exact text. */
inline const std::string numNotificationsUpdatedMessage = "NUM_NOTIFICATIONS_UPDATED";
inline const std::string downloadableContentUpdatedMessage = "DOWNLOADABLE_CONTENT_UPDATED";
inline const std::string assistantBroadcastDataUpdatedMessage = "ASSISTANT_BROADCAST_DATA_UPDATED";
inline const std::string popularPacksUpdatedMessage = "POPULAR_PACKS_UPDATED";

/** Result groups of the search results page that rebuild a section of their own. */
inline const std::string artistExpansionsGroupName = "Artist Expansions";
inline const std::string discoverGroupName = "Discover";
