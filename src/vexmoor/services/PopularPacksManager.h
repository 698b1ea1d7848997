#pragma once

#include "BaseManagerExtension.h"

#include <atomic>
#include <cstdint>

/**
    The exchange's list of popular packs ("/v1/usage_reports/popular"), fetched when a popular-packs view asks
    and kept, as the service sent it, in the synchronised settings' local namespace ("local_def" /
    "vx_popular_packs"), so it outlives the host. A stored list at most 7 days old is used without a request.
    Each check, and each request answered from the stored list, sends "POPULAR_PACKS_UPDATED" through the
    owner; the views then read the stored list. A failed check keeps the stored list.
*/
class PopularPacksManager : public BaseManagerExtension
{
public:
    static constexpr std::int64_t freshForMs = 604800000;

    explicit PopularPacksManager (AutoLoginManager& owner);

    /** Unforced with a fresh stored list: only the message. Otherwise queues a check unless one is pending. */
    void requestPopularPacksCheck (bool force);

    std::atomic<bool> mIsChecking { false };

private:
    void check();
};
