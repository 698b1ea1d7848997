#pragma once

#include "AudioFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Sorvik
{
/**
    The impulse-response index of one resource archive: its ".wav" entries sorted into categories, names
    and variants, from paths of the form "Category/Name/Variant.wav".

    Built once from the archive file and only read afterwards, so it may be read from several threads at
    once; readWav opens its own stream on every call and caches nothing. A missing or damaged archive
    gives an empty index.
*/
class ResourceIndex
{
public:
    using Names = std::set<std::string>;

    explicit ResourceIndex (const juce::File& archiveFile);

    ResourceIndex (const ResourceIndex&) = delete;
    ResourceIndex& operator= (const ResourceIndex&) = delete;

    /** The entry decoded as WAV; empty for a path that is not indexed, an entry that cannot be read or
        decoded, or a file without samples. Never throws for these. */
    std::optional<AudioFile> readWav (const std::string& entryPath) const;

    /** The names of a category, or a shared empty set. */
    const Names& findGroup (const std::string& category) const;

    /** The variants of category + "/" + name, or a shared empty set. */
    const Names& lookupVariants (const std::string& category, const std::string& name) const;

    static std::string makeEntryPath (const std::string& category, const std::string& name, const std::string& variant);

    /** Distinct for every index built in the process, so that what is derived from its entries can be cached
        under it (see ImpulseResponseReference::acquire). */
    const std::uint64_t identity;

    // Filled by the constructor, read-only afterwards; ordered byte-wise.
    Names categories;
    std::map<std::string, Names> namesByCategory;
    std::map<std::string, Names> variantsByName;
    std::map<std::string, const juce::ZipFile::ZipEntry*> entriesByPath;
    std::unique_ptr<juce::ZipFile> zip;
};
} // namespace Sorvik
