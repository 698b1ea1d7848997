/*
 * Indexes the WAV entries of one archive by category, name and variant, and decodes a chosen one
 * on demand. The constructor walks the archive's directory once, splits each path and fills the
 * lookup tables without reading any audio. Callers go from a category to its names, from a name to
 * its variants, then build the path with makeEntryPath and pass it to readWav, which yields
 * nothing when the entry is absent or unusable.
 */
#include "ResourceIndex.h"

#include "ZipEntryReading.h"

#include <atomic>

namespace Sorvik
{
namespace
{
struct EntryPathParts
{
    std::string category, name, variant;
};

// Slashes need no check here, since splitEntryPath has already cut the path at them.
bool isPlainPart (const std::string& part)
{
    return ! part.empty() && part != "." && part != ".." && part.find ('\\') == std::string::npos;
}

/** Splits "Category/Name/Variant.wav". Only paths of exactly that shape, with parts that are plain names,
    are indexed: anything else ("../x/y.wav", "/a/b.wav", "a/b/c/d.wav", "a//b.wav") would either point
    outside the category tree or give a path that makeEntryPath can never rebuild from the menu. */
std::optional<EntryPathParts> splitEntryPath (const std::string& path)
{
    static const std::string extension = ".wav";

    // The length test comes first so that the unsigned subtraction cannot wrap; it also rejects a
    // bare ".wav". The comparison is case-sensitive, so ".WAV" is not indexed.
    if (path.size() <= extension.size()
        || path.compare (path.size() - extension.size(), extension.size(), extension) != 0)
        return std::nullopt;

    const auto firstSlash = path.find ('/');
    const auto secondSlash = firstSlash == std::string::npos ? std::string::npos : path.find ('/', firstSlash + 1);

    if (secondSlash == std::string::npos || path.find ('/', secondSlash + 1) != std::string::npos)
        return std::nullopt;

    // "Halls/Big/Far.wav" has slashes at 5 and 9 and 17 characters, so the variant starts at 10
    // and is 17 - 4 - 9 - 1 = 3 long: "Far".
    EntryPathParts parts { path.substr (0, firstSlash), path.substr (firstSlash + 1, secondSlash - firstSlash - 1),
                           path.substr (secondSlash + 1, path.size() - extension.size() - secondSlash - 1) };

    for (const auto* part : { &parts.category, &parts.name, &parts.variant })
        if (! isPlainPart (*part))
            return std::nullopt;

    return parts;
}

std::uint64_t nextIdentity()
{
    static std::atomic<std::uint64_t> counter { 0 };
    // Atomic, so indexes built on different threads still get different numbers; the first is 1.
    return ++counter;
}

const ResourceIndex::Names& emptyNames()
{
    // Static because the lookups return references, which must outlive the call.
    static const ResourceIndex::Names empty;
    return empty;
}
} // namespace

ResourceIndex::ResourceIndex (const juce::File& archiveFile)
    : identity (nextIdentity())
    , zip (std::make_unique<juce::ZipFile> (archiveFile))
{
    for (int i = 0; i < zip->getNumEntries(); ++i)
    {
        const auto* entry = zip->getEntry (i);
        const auto path = entry->filename.toStdString();
        const auto parts = splitEntryPath (path);

        if (! parts)
            continue;

        // With two entries of one name the first one counts.
        entriesByPath.try_emplace (path, entry);
        categories.insert (parts->category);
        namesByCategory[parts->category].insert (parts->name);
        // The joined key is unambiguous because neither part can contain a slash.
        variantsByName[parts->category + "/" + parts->name].insert (parts->variant);
    }
}

std::optional<AudioFile> ResourceIndex::readWav (const std::string& entryPath) const
{
    const auto found = entriesByPath.find (entryPath);

    if (found == entriesByPath.end())
        return std::nullopt;

    int index = 0;

    // The table holds the entry's pointer but the read needs its index. Comparing pointers rather
    // than names finds exactly the indexed entry, even among duplicates.
    while (index < zip->getNumEntries() && zip->getEntry (index) != found->second)
        ++index;

    const auto bytes = ZipEntryReading::readWholeEntry (*zip, index);

    if (! bytes)
        return std::nullopt;

    AudioFile file;

    // The counts are asked for only after a successful load. A file that decodes but holds no
    // audio is refused too, so a returned file has at least one channel and one sample.
    if (! file.loadFromMemory (bytes->getData(), bytes->getSize()).succeeded || file.getNumChannels() < 1
        || file.getNumSamplesPerChannel() < 1)
        return std::nullopt;

    return std::optional<AudioFile> (std::move (file));
}

const ResourceIndex::Names& ResourceIndex::findGroup (const std::string& category) const
{
    const auto found = namesByCategory.find (category);
    return found == namesByCategory.end() ? emptyNames() : found->second;
}

const ResourceIndex::Names& ResourceIndex::lookupVariants (const std::string& category, const std::string& name) const
{
    const auto found = variantsByName.find (category + "/" + name);
    return found == variantsByName.end() ? emptyNames() : found->second;
}

std::string ResourceIndex::makeEntryPath (const std::string& category, const std::string& name,
                                          const std::string& variant)
{
    // The inverse of splitEntryPath. The parts are not checked; a combination that was not indexed
    // simply finds nothing in readWav.
    return category + "/" + name + "/" + variant + ".wav";
}
} // namespace Sorvik
