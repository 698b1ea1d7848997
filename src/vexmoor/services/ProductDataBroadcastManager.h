#pragma once

#include "BaseManagerExtension.h"
#include "ProductDataBroadcastEntry.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

/**
    The exchange's product-data broadcast of the namespace "assistant" ("/v1/product_data_broadcast"): the mix
    assistant's configuration, fetched when the editor asks and kept in the synchronised settings' local
    namespace ("local_def" / "vx_assistant_broadcast_data") while it is valid by its own "last_modified" and
    "expire_in_seconds". Each check, and each request answered from the stored entry, sends
    "ASSISTANT_BROADCAST_DATA_UPDATED" through the owner. A failed check stores null and keeps its text.

    The configuration's "token" never reaches the disk: it is taken out before the entry is stored and kept in
    memory with the entry's "last_modified". getAssistantBroadcastData puts it back while the stored entry is the
    one it came with and otherwise gives nothing, so after a restart the first unforced request fetches again.
*/
class ProductDataBroadcastManager : public BaseManagerExtension
{
public:
    explicit ProductDataBroadcastManager (AutoLoginManager& owner);

    /** Unforced with a stored entry still valid: only the message. Otherwise queues a check unless one is
        pending. */
    void requestAssistantBroadcastDataCheck (bool force);

    /** The stored entry with its token, or nothing (none stored, a null or unreadable item, or an entry whose
        token this process does not hold). Any thread; never waits for the database to open. */
    std::optional<ProductDataBroadcastEntry> getAssistantBroadcastData();

    /** The failure text of the last check; empty after a successful one and after each start. Any thread. */
    std::optional<std::string> getLastError() const;

    std::atomic<bool> mIsChecking { false };

private:
    /** The configuration's token, kept off the disk, with the "last_modified" of the entry it belongs to. */
    struct HeldToken
    {
        std::int64_t lastModified = 0;
        std::optional<nlohmann::json> token;
    };

    void check();

    /** The reply as an entry; throws when it does not read as one. */
    static ProductDataBroadcastEntry entryOf (const juce::var& reply);

    mutable std::mutex lock;
    std::optional<std::string> mLastError;
    std::optional<HeldToken> heldToken;
};
