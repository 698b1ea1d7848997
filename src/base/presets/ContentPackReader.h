#pragma once

#include "ProgramBankReference.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json_fwd.hpp>

namespace Sorvik
{
class ApplicationDescriptor;
class Program;
} // namespace Sorvik

/**
    Reads a content pack as it lies unpacked in its folder beside its description: the metadata file
    "metadata.json" ("minimum_api_version", "files", "bank_file", "checksum", "image_file", "release_date",
    "version") and the files it names, the bank document and the cover picture among them. Runs on any thread;
    touches nothing shared.
*/
class ContentPackReader
{
public:
    static constexpr const char* metadataFileName = "metadata.json";
    /** A cover picture larger than this is not decoded: a pack's cover is a small picture. */
    static constexpr juce::int64 maxCoverBytes = 8 * 1024 * 1024;

    /** True when the pack's metadata file is there: its archive has been unpacked. */
    static bool isInstalled (const juce::File& packFolder);

    /** Not loaded while nothing is installed; needs a newer plug-in when "minimum_api_version" is above the
        descriptor's program version; failed for metadata nested deeper than `Sorvik::JsonNestingLimit` allows,
        a missing or unreadable file, a bank whose SHA-256 differs from "checksum" or a bank document the bank
        refuses; else loaded, every program carrying the pack's id as its bank. */
    static ProgramBankReference::LoadResult read (const juce::File& packFolder, const std::string& packId,
                                                  const Sorvik::Program& prototype,
                                                  const Sorvik::ApplicationDescriptor& descriptor);

    /** A pack's "version": a whole number an int holds, else 0 (also for a fractional number or a text). */
    static int versionOf (const nlohmann::json& version);

    /** The SHA-256 of the bytes as 64 lower-case hex digits. */
    static std::string sha256Hex (const std::string& bytes);
};
