/*
 * Turns the exchange's reply to an announcement request into typed notifications. Requests and
 * timer ticks go through requestCheck, which queues check() on the owner's pool; check() fetches,
 * parses and counts, then replaces the shared list under notificationsLock. A check is all or
 * nothing: one unreadable element leaves an empty list, and the finishing message still goes out.
 */
#include "AnnouncementManager.h"

#include "AutoLoginManager.h"
#include "api/VexmoorJsonReading.h"

// Returns empty text on success. A failure may leave the notification half filled, so the caller
// must drop it.
juce::String AnnouncementManager::readNotification (const juce::var& element, VexmoorNotification& notification)
{
    const auto* object = element.getDynamicObject();
    if (object == nullptr)
        return "Invalid response";

    const auto type = notificationTypeByName.find (textOf (element, "notification_type"));
    if (type == notificationTypeByName.end())
        return "Invalid notification type in response";

    notification.mId = textOf (element, "id");
    notification.mTitle = textOf (element, "title");
    notification.mDescription = textOf (element, "description");
    notification.mReleaseDate = textOf (element, "release_date");
    notification.mImage = textOf (element, "image");
    notification.mImageUrl = textOf (element, "image_url");
    notification.mNotificationType = static_cast<NotificationType> (type->second);
    // A missing "seen" converts to false, so that announcement counts as unseen.
    notification.mSeen = static_cast<bool> (object->getProperty ("seen"));

    if (notification.mNotificationType == NotificationType::DownloadablePack)
    {
        notification.mVersion = VexmoorJsonReading::integerOf (object->getProperty ("version"));
        try
        {
            notification.mEntityMetadata = jsonOf (object->getProperty ("entity_metadata"));
        }
        catch (const std::exception&)
        {
            return "Invalid response";
        }
        notification.mFilenameInBucket = textOf (element, "filename_in_bucket");
        return {};
    }

    const auto* preset = object->getProperty ("preset").getDynamicObject();
    if (preset == nullptr)
        return "Invalid response";

    // The preset has to exist before fromJson fills it through the dereference; fromJson's error
    // text becomes this result.
    notification.mPreset = VexmoorEntity {};
    return VexmoorEntity::fromJson (*preset, *notification.mPreset);
}

AnnouncementManager::AnnouncementManager (AutoLoginManager& owner)
    : BaseManagerExtension (owner)
{
}

AnnouncementManager::~AnnouncementManager()
{
    stopTimer();
}

void AnnouncementManager::requestNotificationCheck (bool force)
{
    requestCheck (force, *this, checkPeriodMs, mHasResult, mIsChecking, numNotificationsUpdatedMessage,
                  [this] { check(); });
}

void AnnouncementManager::timerCallback()
{
    // Forced, because an unforced request would only re-send the message once a result is held.
    requestNotificationCheck (true);
}

std::vector<VexmoorNotification> AnnouncementManager::getNotifications() const
{
    const std::scoped_lock guard (notificationsLock);
    return mNotifications;
}

void AnnouncementManager::check()
{
    std::vector<VexmoorNotification> list;
    juce::String error;

    // Nothing may leave a job: the pool thread would end, and the message must go out whatever happened.
    try
    {
        juce::var reply;
        error = fetchList (mOwner->mClient.getServiceUrl (VexmoorServiceUrl::userAnnouncements), reply);

        if (error.isEmpty())
            for (const auto& element : *reply.getArray())
            {
                VexmoorNotification notification;
                error = readNotification (element, notification);
                if (error.isNotEmpty())
                    break;
                list.push_back (std::move (notification));
            }
    }
    catch (...)
    {
        error = "Invalid response";
    }

    // If the third of five elements fails, the two already read are dropped too.
    if (error.isNotEmpty())
        list.clear();

    int unseen = 0;
    for (const auto& notification : list)
        unseen += notification.mSeen ? 0 : 1;

    mNumUnseen = unseen;
    {
        const std::scoped_lock guard (notificationsLock);
        mNotifications = std::move (list);
    }

    // Runs after failures as well: were mIsChecking left true, no later check could be queued.
    finishCheck (mHasResult, mIsChecking, numNotificationsUpdatedMessage);
}
