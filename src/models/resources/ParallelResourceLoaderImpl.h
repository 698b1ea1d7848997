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

    An archive is the file named after it plus ".rsc", directly in the resources folder. Opening one reads
    its directory only: an entry is read by the first thread that asks for it, and kept, so later requests
    are answered from memory; an image is decoded on a small fixed pool of threads once someone asks for it
    (preloadImage, or getImage, which then waits). Nothing is read for nobody: a process that plays the
    default program never inflates the capture's training tone, nor decodes pictures that the editor reads
    itself.

    A missing or damaged archive has no entries; an entry that cannot be read in full reads as the empty
    block. Entries and images are collected once and stay until the loader is destroyed; destruction drops
    the decodes not yet started, stops the reads under way at their next chunk and waits for the running image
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

    /** The archive of that name, its directory read on first request; stays open for the loader's life. A name
        that would lead outside the resources folder gives an archive without entries. */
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
