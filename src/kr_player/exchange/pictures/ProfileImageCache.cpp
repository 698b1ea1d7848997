/*
 * Answers picture requests from memory, then from disk, then by starting a download. A finished
 * download does not fill the memory map: it leaves a file and sends the key, and the next request
 * for that key decodes the file. The same mutex is taken by requests on the message thread and by
 * finished() on a download's thread.
 */
#include "ProfileImageCache.h"

#include "PictureDownloadTask.h"
#include "UserImageHelperBase.h"
#include "models/resources/SharedResource.h"

#include <openssl/sha.h>

#include <algorithm>
#include <vector>

namespace
{
bool isPlainKey (const std::string& key)
{
    // "." and ".." would pass the character test below, yet they name folders.
    if (key.empty() || key == "." || key == ".." || key.size() > (std::size_t) ProfileImageCache::maxPlainKeyLength)
        return false;

    return std::all_of (key.begin(), key.end(),
                        [] (char c)
                        {
                            // Plain ASCII ranges, whatever the locale: "user_42" keeps its name,
                            // while "a/b" or a key with accented letters is hashed.
                            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                                   || c == '-' || c == '_' || c == '.';
                        });
}

/** The key's SHA-256 in lower-case hex. */
juce::String sha256Hex (const std::string& key)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256 (reinterpret_cast<const unsigned char*> (key.data()), key.size(), digest);
    return juce::String::toHexString (digest, (int) sizeof (digest), 0);
}

/** The file's picture; a file over the cap is not read at all and gives an invalid picture. */
juce::Image decode (const juce::File& file)
{
    if (file.getSize() > (juce::int64) ProfileImageCache::maxPictureBytes)
        return {};

    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

ProfileImageCache::ProfileImageCache (const Sorvik::ServiceEndpoints& endpointsToUse)
    : endpoints (endpointsToUse)
{
    images.max_load_factor (1.0f);
    downloads.max_load_factor (1.0f);
}

ProfileImageCache::~ProfileImageCache()
{
    // Every transfer stops, and its thread ends, while the lock and the maps still stand: a download that ends
    // meanwhile finds no entry and posts nothing.
    decltype (downloads) stopping;
    {
        const std::lock_guard guard (lock);
        stopping.swap (downloads);
    }
    // Outside the lock on purpose: destroying a task waits for its thread, which may itself be
    // waiting for the lock in finished(). Clearing under the lock would deadlock.
    stopping.clear();
}

std::shared_ptr<ProfileImageCache> ProfileImageCache::getInstance()
{
    static Sorvik::SharedResource<ProfileImageCache> shared;
    return shared.acquire (
        [] {
            return std::make_shared<ProfileImageCache> (Sorvik::PluginProperties::getInstance()->getServiceEndpoints());
        });
}

juce::File ProfileImageCache::fileForKey (const juce::File& cacheFolder, const std::string& key)
{
    if (isPlainKey (key))
        return cacheFolder.getChildFile (juce::String (key));

    return cacheFolder.getChildFile (sha256Hex (key));
}

int ProfileImageCache::getNumPendingDownloads() const
{
    const std::lock_guard guard (lock);
    return (int) downloads.size();
}

const juce::Image* ProfileImageCache::getOrFetchImage (const std::string& userId, const std::string& imageUrl,
                                                       UserImageHelperBase* requester, const juce::File& cacheFolder)
{
    const std::lock_guard guard (lock);

    if (! cacheFolder.isDirectory())
        cacheFolder.createDirectory();

    const auto file = fileForKey (cacheFolder, userId);

    // An invalid picture is a hit as well, so a file that does not decode is tried once and not at
    // every request.
    if (const auto found = images.find (userId); found != images.end())
        return &found->second;

    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
    {
        const auto download = downloads.find (userId);
        // The file gets its final name shortly before finished() marks the task, so a file alone
        // does not prove that the download is over.
        const auto stillRunning =
            download != downloads.end() && (download->second == nullptr || ! download->second->isFinished());

        // The map keeps its elements in place when it grows, so the returned address survives
        // later insertions.
        if (! stillRunning)
            return &images.insert_or_assign (userId, decode (file)).first->second;
    }

    const juce::URL url (juce::String::fromUTF8 (imageUrl.c_str()));

    // Nothing will come from an address that is not fetched: the requester keeps its default picture.
    if (! VexmoorFileFetch::isFetchableAddress (url))
        return nullptr;

    if (requester != nullptr)
        addActionListener (requester);

    // The task starts running inside its constructor, before it is in the map. finished() has to
    // wait for the lock held here, so it still finds the entry.
    if (downloads.find (userId) == downloads.end())
        downloads.emplace (userId, std::make_unique<PictureDownloadTask> (url, file, endpoints, maxPictureBytes, this));

    return nullptr;
}

void ProfileImageCache::finished (juce::URL::DownloadTask* task, bool success)
{
    const std::lock_guard guard (lock);

    const auto found = std::find_if (downloads.begin(), downloads.end(),
                                     [task] (const auto& entry) { return entry.second.get() == task; });
    if (found == downloads.end())
        return;

    // Marked before the message goes out, so a view that asks again on hearing it gets the file
    // decoded.
    static_cast<PictureDownloadTask*> (task)->markFinished();
    const auto userId = found->first;

    if (success)
        sendActionMessage (juce::String::fromUTF8 (userId.c_str()));

    // Not here: a task cannot be deleted from inside its own callback.
    juce::MessageManager::callAsync (
        [weak = weak_from_this(), userId]
        {
            if (const auto cache = weak.lock())
            {
                const std::lock_guard removal (cache->lock);
                // Erasing joins the task's thread with the lock held. That cannot block for good:
                // the lock is free only after finished() has returned it, and the thread takes it
                // no more.
                cache->downloads.erase (userId);
            }
        });
}
