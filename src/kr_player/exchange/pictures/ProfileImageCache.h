#pragma once

#include "extensions/juce/PluginProperties.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class UserImageHelperBase;

/**
    The process-wide cache of user pictures: one decoded picture per picture key in memory, one file per key in a
    folder on disk, one download per missing key however many views ask for it, and one action message (the key)
    to the waiting views when a download has finished well. The processor makes it (getInstance) and hands it to
    its exchange manager; views reach it through UserImageHelperBase.

    A picture's file is named after its key when the key is a plain name (letters, digits, "-", "_", "." only,
    not "." or "..", at most maxPlainKeyLength long), else after the key's lower-case hex SHA-256, so a key
    from the service never names a file outside the folder. Only http and https addresses are fetched, and a
    file over maxPictureBytes is not decoded (it is cached as an invalid picture).

    Threads: requests, decoding and the posted removals of finished downloads run on the message thread, each
    download's end on its own thread; one mutex guards both maps. Pictures are never removed before the cache
    goes, so a returned pointer stays valid for its life. The destructor stops every download before the maps
    go, and a removal posted by a late download holds only a weak reference, so neither touches a cache that is
    gone.
*/
class ProfileImageCache final : public juce::ActionBroadcaster,
                                public juce::URL::DownloadTask::Listener,
                                public std::enable_shared_from_this<ProfileImageCache>
{
public:
    /** The client's reply cap: a picture larger than this is no picture. */
    static constexpr std::size_t maxPictureBytes = 8 * 1024 * 1024;
    static constexpr int maxPlainKeyLength = 128;

    /** The downloads' connection timeout and deadline come from the endpoints. */
    explicit ProfileImageCache (const Sorvik::ServiceEndpoints& endpoints);
    ~ProfileImageCache() override;

    ProfileImageCache (const ProfileImageCache&) = delete;
    ProfileImageCache& operator= (const ProfileImageCache&) = delete;

    /** The live cache, or a new one on the plug-in's endpoints when no holder keeps one alive. */
    static std::shared_ptr<ProfileImageCache> getInstance();

    /**
        The key's picture when it is there now (possibly invalid, for a file that does not decode); else null, and
        the requester is told the key by an action message once the picture has been downloaded. A download
        still running counts as no file yet. Message thread.
    */
    const juce::Image* getOrFetchImage (const std::string& userId, const std::string& imageUrl,
                                        UserImageHelperBase* requester, const juce::File& cacheFolder);

    /** A download's end, on its thread: announces a picture that came and posts the task's removal. */
    void finished (juce::URL::DownloadTask* task, bool success) override;

    /** The file the key's picture is kept in, inside the folder. */
    static juce::File fileForKey (const juce::File& cacheFolder, const std::string& key);

    /** Downloads started or running, for tests. */
    int getNumPendingDownloads() const;

private:
    const Sorvik::ServiceEndpoints endpoints;
    mutable std::mutex lock;
    std::unordered_map<std::string, juce::Image> images;
    std::unordered_map<std::string, std::unique_ptr<juce::URL::DownloadTask>> downloads;
};
