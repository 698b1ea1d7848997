#pragma once

#include "BaseManagerExtension.h"
#include "DownloadableContentItem.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <vector>

/**
    The downloadable packs offered for this product, checked on request and every 24 hours once requested;
    each finished check sends "DOWNLOADABLE_CONTENT_UPDATED" through the owner. Nothing is kept on disk.
*/
class DownloadableContentManager : public BaseManagerExtension, public juce::Timer
{
public:
    static constexpr int checkPeriodMs = 86400000;

    explicit DownloadableContentManager (AutoLoginManager& owner);
    ~DownloadableContentManager() override;

    /** Queues a check (at most one at a time) and restarts the 24-hour countdown; unforced while a result is
        held, only re-sends the message, as the announcements do. */
    void requestDownloadableContentCheck (bool force);

    void timerCallback() override;

    /** A copy of the last successful check's list (empty after a failed one). */
    std::vector<DownloadableContentItem> getItems() const;

    std::atomic<bool> mHasResult { false };
    std::atomic<bool> mIsChecking { false };

private:
    void check();

    mutable std::mutex itemsLock;
    std::vector<DownloadableContentItem> mItems;
};
