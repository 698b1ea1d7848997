/*
 * Fetches the product's pack list on a pool thread and publishes it whole for readers on other
 * threads. Requests and timer ticks go through requestCheck, which is given the flags, the message
 * and check() as the job. check() builds its list locally and swaps it in under the lock, and only
 * then calls finishCheck.
 */
#include "DownloadableContentManager.h"

#include "AutoLoginManager.h"
#include "api/VexmoorJsonReading.h"

DownloadableContentManager::DownloadableContentManager (AutoLoginManager& owner)
    : BaseManagerExtension (owner)
{
}

DownloadableContentManager::~DownloadableContentManager()
{
    // Stopped while this class is still whole, because the timer calls its virtual timerCallback.
    stopTimer();
}

void DownloadableContentManager::requestDownloadableContentCheck (bool force)
{
    requestCheck (force, *this, checkPeriodMs, mHasResult, mIsChecking, downloadableContentUpdatedMessage,
                  [this] { check(); });
}

void DownloadableContentManager::timerCallback()
{
    // Forced, because an unforced request would only re-send the message once a result is held.
    requestDownloadableContentCheck (true);
}

std::vector<DownloadableContentItem> DownloadableContentManager::getItems() const
{
    const std::scoped_lock guard (itemsLock);
    return mItems;
}

void DownloadableContentManager::check()
{
    std::vector<DownloadableContentItem> list;
    juce::String error;

    // Nothing may leave a job: the pool thread would end, and the message must go out whatever happened.
    try
    {
        juce::var reply;
        error = fetchList (mOwner->mClient.getServiceUrl (VexmoorServiceUrl::downloadablePacks), reply);

        // An empty error must mean that the reply holds an array, since getArray() is dereferenced
        // here.
        if (error.isEmpty())
            for (const auto& element : *reply.getArray())
            {
                if (element.getDynamicObject() == nullptr)
                {
                    error = "Invalid response";
                    break;
                }

                DownloadableContentItem item;
                item.mId = textOf (element, "id");
                item.mTitle = textOf (element, "title");
                item.mDescription = textOf (element, "description");
                item.mImage = textOf (element, "image");
                item.mImageUrl = textOf (element, "image_url");
                item.mReleaseDate = textOf (element, "release_date");
                item.mVersion = VexmoorJsonReading::integerOf (element.getProperty ("version", {}));
                item.mEntityMetadata = jsonOf (element.getProperty ("entity_metadata", {}));
                item.mFilenameInBucket = textOf (element, "_filename_in_bucket");
                list.push_back (std::move (item));
            }
    }
    catch (...)
    {
        error = "Invalid response";
    }

    // One bad element rejects the whole reply: if the third is a number, the two already read are
    // dropped too.
    if (error.isNotEmpty())
        list.clear();

    {
        const std::scoped_lock guard (itemsLock);
        mItems = std::move (list);
    }

    finishCheck (mHasResult, mIsChecking, downloadableContentUpdatedMessage);
}
