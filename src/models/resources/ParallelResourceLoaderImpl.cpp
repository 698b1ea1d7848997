#include "ParallelResourceLoaderImpl.h"

#include "ZipEntryReading.h"
#include "extensions/juce/PluginProperties.h"

#include <algorithm>
#include <thread>

namespace Sorvik
{
namespace
{
int backgroundThreadCount()
{
    // Reading and decoding are short; a few threads keep the disk and the cores busy without one thread
    // per entry.
    return std::clamp (static_cast<int> (std::thread::hardware_concurrency()), 2, 4);
}

/** The archive's file, or an empty one when the name would not stay directly inside the resources folder
    ("../x", "a/b", "~user/x" and the like). */
juce::File archiveFileFor (const std::string& archiveName)
{
    const auto folder = PluginProperties::getResourcesFolder();
    const auto file = folder.getChildFile (juce::String (archiveName) + ".rsc");
    return file.getParentDirectory() == folder ? file : juce::File();
}
} // namespace

ParallelResourceLoaderImpl::ParallelResourceLoaderImpl()
    : pool (backgroundThreadCount())
{
}

ParallelResourceLoaderImpl::~ParallelResourceLoaderImpl()
{
    // Before the pool waits for its running tasks: a read under way stops at its next chunk.
    closing = true;
}

ParallelResourceLoaderImpl::Archive& ParallelResourceLoaderImpl::getArchive (const std::string& archiveName)
{
    const std::lock_guard lock (archivesLock);

    if (const auto found = archives.find (archiveName); found != archives.end())
        return found->second;

    auto zip = std::make_unique<juce::ZipFile> (archiveFileFor (archiveName));
    auto& archive = archives[archiveName];
    archive.zip = std::move (zip);

    for (int i = 0; i < archive.zip->getNumEntries(); ++i)
    {
        const auto [position, inserted] =
            archive.entries.try_emplace (archive.zip->getEntry (i)->filename.toStdString());

        // With two entries of one name the first one counts; reading the second would be wasted.
        if (! inserted)
            continue;

        // Read when asked for: most entries (the capture's training tone, pictures the editor reads itself) are
        // never needed by a given process, and reading them all cost the first instance a second of a core and
        // their bytes in memory.
        auto& entry = position->second;
        entry.zip = archive.zip.get();
        entry.index = i;
    }

    return archive;
}

const juce::MemoryBlock& ParallelResourceLoaderImpl::getArchiveEntry (const std::string& archiveName,
                                                                      const std::string& entryName)
{
    auto& archive = getArchive (archiveName);
    const auto found = archive.entries.find (entryName);
    return found == archive.entries.end() ? emptyBlock : waitForEntry (found->second);
}

const juce::MemoryBlock& ParallelResourceLoaderImpl::waitForEntry (ArchiveEntry& entry)
{
    const std::lock_guard lock (entry.collectLock);

    if (! entry.data)
    {
        // Kept, so that every later request fails the same way instead of finding the read gone.
        if (entry.readError != nullptr)
            std::rethrow_exception (entry.readError);

        try
        {
            entry.data =
                entry.zip != nullptr
                    ? ZipEntryReading::readWholeEntry (*entry.zip, entry.index, &closing).value_or (juce::MemoryBlock())
                    : juce::MemoryBlock();
        }
        catch (...)
        {
            entry.readError = std::current_exception();
            throw;
        }
    }

    return *entry.data;
}

void ParallelResourceLoaderImpl::preloadImage (const std::string& archiveName, const std::string& entryName)
{
    auto& archive = getArchive (archiveName);
    const auto found = archive.entries.find (entryName);

    const std::lock_guard lock (imagesLock);
    const auto [slot, inserted] = images.try_emplace (std::make_pair (archiveName, entryName));

    // An existing slot stays as it is; a second decode of the same bytes would only be thrown away.
    if (! inserted)
        return;

    if (found == archive.entries.end())
    {
        slot->second.image = juce::Image();
        return;
    }

    slot->second.pendingDecode = pool.submit (
        [this, &entry = found->second]
        {
            const auto& bytes = waitForEntry (entry);
            return bytes.isEmpty() ? juce::Image() : juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        });
}

juce::Image ParallelResourceLoaderImpl::getImage (const std::string& archiveName, const std::string& entryName)
{
    // Does nothing when the slot exists, which is the usual case: the main archive's images are preloaded.
    preloadImage (archiveName, entryName);

    ImageSlot* slot = nullptr;

    {
        const std::lock_guard lock (imagesLock);
        slot = &images.at (std::make_pair (archiveName, entryName));
    }

    const std::lock_guard lock (slot->collectLock);

    if (! slot->image)
    {
        if (slot->decodeError != nullptr)
            std::rethrow_exception (slot->decodeError);

        try
        {
            slot->image = slot->pendingDecode.valid() ? slot->pendingDecode.get() : juce::Image();
        }
        catch (...)
        {
            slot->decodeError = std::current_exception();
            throw;
        }
    }

    return *slot->image;
}
} // namespace Sorvik
