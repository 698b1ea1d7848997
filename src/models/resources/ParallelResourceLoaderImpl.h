#pragma once

#include "BackgroundTaskPool.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Sorvik
{
/**
    The resource archives opened by the process-wide loader, held in memory.

    An archive is the file named after it plus ".rsc", directly in the resources folder. Opening one
    queues a background read of every entry, so later requests are answered from memory; PNG images are
    decoded in the background as well. Both kinds of task run on a small fixed pool of threads, in the
    order they were queued. An entry asked for before its read has started is read at once by the thread
    that asks, so a module waiting for a small entry never waits behind the reads queued before it (the
    capture's long training tone); the queued read then finds it done.

    A missing or damaged archive has no entries; an entry that cannot be read in full reads as the empty
    block. Entries and images are collected once and stay until the loader is destroyed; destruction drops
    the tasks not yet started, stops the reads under way at their next chunk and waits for the running image
    decodes. A loader whose last holder goes while the training tone is being inflated therefore returns at
    once instead of finishing a read nobody will collect.
*/
class ParallelResourceLoaderImpl
{
public:
    struct ArchiveEntry
    {
        juce::ZipFile* zip = nullptr;
        int index = -1;
        std::optional<juce::MemoryBlock> data;
        std::exception_ptr readError;
        std::mutex collectLock;
    };

    struct Archive
    {
        std::unique_ptr<juce::ZipFile> zip;
        std::map<std::string, ArchiveEntry> entries;
    };

    struct ImageSlot
    {
        std::future<juce::Image> pendingDecode;
        std::optional<juce::Image> image;
        std::exception_ptr decodeError;
        std::mutex collectLock;
    };

    ParallelResourceLoaderImpl();
    ~ParallelResourceLoaderImpl();

    ParallelResourceLoaderImpl (const ParallelResourceLoaderImpl&) = delete;
    ParallelResourceLoaderImpl& operator= (const ParallelResourceLoaderImpl&) = delete;

    /** The archive of that name, opened on first request; stays open for the loader's life. A name that
        would lead outside the resources folder gives an archive without entries. */
    Archive& getArchive (const std::string& archiveName);

    /** The whole entry, or the empty block when the archive has no such entry. Reads it on the calling
        thread when no read of it has begun, or waits for the one that has; rethrows an error that read
        raised. Valid while the loader lives. */
    const juce::MemoryBlock& getArchiveEntry (const std::string& archiveName, const std::string& entryName);

    /** Makes sure an image slot exists for the pair and, when the entry exists, that its decode has started. */
    void preloadImage (const std::string& archiveName, const std::string& entryName);

    /** The decoded image of the pair (invalid for a missing entry or bytes that are no known image),
        preloading it first when nobody has. May wait for the decode; rethrows an error it raised. */
    juce::Image getImage (const std::string& archiveName, const std::string& entryName);

    /** The entry's bytes, read by the first thread that comes for them. */
    const juce::MemoryBlock& waitForEntry (ArchiveEntry& entry);

private:
    std::mutex archivesLock;
    std::map<std::string, Archive> archives;
    std::mutex imagesLock;
    std::map<std::pair<std::string, std::string>, ImageSlot> images;
    const juce::MemoryBlock emptyBlock;
    std::atomic<bool> closing { false };

    // Last, so it is destroyed first: no task may outlive the archives and slots it works on.
    BackgroundTaskPool pool;
};
} // namespace Sorvik
