#pragma once

#include "CachedResampledImage.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace Sorvik::juce_ext
{
/**
    The editor's pictures, read on first use from the product's image archive "Kestrune.rsc" in the
    resources folder and kept for the process. A missing picture is an empty image, drawn as nothing.
    Message thread.
*/
class CustomImageCache
{
public:
    /** The shared picture of that name; the cache keeps ownership. */
    static CachedResampledImage* getImage (const std::string& name);

    /** The shared drawable of that SVG name, or null when the archive has none. */
    static juce::Drawable* getDrawable (const std::string& name);

    /** A copy of the named drawable with every use of one colour replaced by another, kept for later requests
        of the same three values; null when the archive has no such drawable. The cache keeps ownership. */
    static juce::Drawable* getRecolouredDrawable (const std::string& name, juce::uint32 colourToReplace,
                                                  juce::uint32 replacement);

    /** Reads pictures from this archive from now on and forgets what was read (tests, tools). */
    static void setArchive (const juce::File& archive);

    static constexpr const char* archiveName = "Kestrune.rsc";

private:
    CustomImageCache();
    static CustomImageCache& instance();
    juce::MemoryBlock readEntry (const std::string& name);

    juce::File archiveFile;
    std::unique_ptr<juce::ZipFile> archive;
    std::map<std::string, std::unique_ptr<CachedResampledImage>> images;
    std::map<std::string, std::unique_ptr<juce::Drawable>> drawables;
    std::map<std::tuple<std::string, juce::uint32, juce::uint32>, std::unique_ptr<juce::Drawable>> recoloured;
};
} // namespace Sorvik::juce_ext
