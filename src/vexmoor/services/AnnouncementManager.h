#pragma once

#include "BaseManagerExtension.h"
#include "VexmoorNotification.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <vector>

/**
    The signed-in account's announcements for this product, checked on request and every 8 hours; each
    finished check (and each unforced request while a result is held) sends "NUM_NOTIFICATIONS_UPDATED"
    through the owner. Nothing is kept on disk.
*/
class AnnouncementManager : public BaseManagerExtension, public juce::Timer
{
public:
    static constexpr int checkPeriodMs = 28800000;

    explicit AnnouncementManager (AutoLoginManager& owner);
    ~AnnouncementManager() override;

    /** Queues a check (at most one at a time) and restarts the 8-hour countdown; unforced while a result is
        held, only re-sends the message. */
    void requestNotificationCheck (bool force);

    void timerCallback() override;

    /** A copy of the last successful check's list (empty after a failed one). */
    std::vector<VexmoorNotification> getNotifications() const;

    std::atomic<int> mNumUnseen { 0 };
    std::atomic<bool> mHasResult { false };
    std::atomic<bool> mIsChecking { false };

private:
    void check();

    /** One announcement, or the text that fails the whole check. */
    static juce::String readNotification (const juce::var& element, VexmoorNotification& notification);

    mutable std::mutex notificationsLock;
    std::vector<VexmoorNotification> mNotifications;
};
