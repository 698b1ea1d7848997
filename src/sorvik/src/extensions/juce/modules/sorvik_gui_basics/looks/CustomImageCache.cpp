/*
 * Finds pictures by name in maps that fill on demand, with readEntry fetching the bytes from a zip
 * archive on a miss. Recoloured drawables are copies of the plain ones, so one request can fill
 * two maps. All state sits in a single instance without a lock, and the maps own whatever the
 * getters return.
 */
#include "CustomImageCache.h"

#include "extensions/juce/PluginProperties.h"

namespace Sorvik::juce_ext
{
CustomImageCache::CustomImageCache() = default;

CustomImageCache& CustomImageCache::instance()
{
    // Lives until exit: pictures are handed out as plain pointers to screens of any lifetime.
    static auto* cache = new CustomImageCache();
    return *cache;
}

// Clearing the maps destroys their pictures, so pointers fetched earlier must not be used after
// this call. An empty file brings back the default archive on the next read.
void CustomImageCache::setArchive (const juce::File& file)
{
    auto& cache = instance();
    cache.archiveFile = file;
    cache.archive.reset();
    cache.images.clear();
    cache.drawables.clear();
    cache.recoloured.clear();
}

juce::MemoryBlock CustomImageCache::readEntry (const std::string& name)
{
    // The resources folder is looked up on first use, not before: it is fixed for the process once asked.
    if (archiveFile == juce::File())
        archiveFile = PluginProperties::getResourcesFolder().getChildFile (archiveName);

    if (archive == nullptr && archiveFile.existsAsFile())
        archive = std::make_unique<juce::ZipFile> (archiveFile);

    // A missing archive, entry or stream all end in this block staying empty.
    juce::MemoryBlock bytes;

    if (archive != nullptr)
        if (const auto* entry = archive->getEntry (juce::String (name)))
            if (const std::unique_ptr<juce::InputStream> stream (archive->createStreamForEntry (*entry)); stream)
                stream->readIntoMemoryBlock (bytes);

    return bytes;
}

CachedResampledImage* CustomImageCache::getImage (const std::string& name)
{
    auto& cache = instance();
    auto& slot = cache.images[name];

    if (slot == nullptr)
    {
        const auto bytes = cache.readEntry (name);
        // Failed loads are stored too, wrapping an invalid image, so the result is never null and
        // the name is not read again.
        slot =
            std::make_unique<CachedResampledImage> (juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()));
    }

    return slot.get();
}

juce::Drawable* CustomImageCache::getDrawable (const std::string& name)
{
    auto& cache = instance();
    // Using find tells a stored null from a name not yet asked for, so a missing drawable is
    // looked up in the archive once.
    const auto found = cache.drawables.find (name);

    if (found != cache.drawables.end())
        return found->second.get();

    const auto bytes = cache.readEntry (name);
    auto drawable = bytes.isEmpty() ? nullptr : juce::Drawable::createFromImageData (bytes.getData(), bytes.getSize());
    return (cache.drawables[name] = std::move (drawable)).get();
}

juce::Drawable* CustomImageCache::getRecolouredDrawable (const std::string& name, juce::uint32 colourToReplace,
                                                         juce::uint32 replacement)
{
    auto& cache = instance();
    auto& slot = cache.recoloured[{ name, colourToReplace, replacement }];

    if (slot == nullptr)
        if (const auto* original = getDrawable (name))
        {
            // The copy keeps the shared drawable in its own colours.
            slot = original->createCopy();
            slot->replaceColour (juce::Colour (colourToReplace), juce::Colour (replacement));
        }

    return slot.get();
}
} // namespace Sorvik::juce_ext
