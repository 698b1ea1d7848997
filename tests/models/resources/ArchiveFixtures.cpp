/*
 * Builds, in memory, the zip archives, WAV sounds, PNG images and plain or pseudo-random bytes
 * that tests feed to resource loading, and puts them on disk. The byte makers return memory blocks
 * that can serve as zip entries; writeZip packs the entries, stores the result through writeBytes
 * and then empties the shared keeper, which writeBytes alone does not do. The block writeZip
 * returns equals the stored file, so a test can locate a header in it or derive damaged variants
 * from it.
 */
#include "ArchiveFixtures.h"

#include "core/containers/ResourceKeeper.h"

#include <cstring>
#include <filesystem>

namespace ArchiveFixtures
{
TemporaryFolder::TemporaryFolder()
    // Unique across processes: ctest runs the cases of a suite side by side.
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("kestrune-resources-test-" + juce::Uuid().toString()))
{
    // Must come before the canonical call, which throws for a path that does not exist.
    folder.createDirectory();

    // As the working directory reports it, should the temporary folder lie behind a link.
    folder = juce::File (std::filesystem::canonical (folder.getFullPathName().toStdString()).string());
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

juce::MemoryBlock bytesOf (const std::string& text)
{
    return { text.data(), text.size() };
}

juce::MemoryBlock patternBytes (std::size_t size, std::uint32_t seed)
{
    juce::MemoryBlock block (size);
    // Unsigned arithmetic wraps, so a given size and seed yield the same bytes on every platform.
    // Seed 0 starts at state 1, and the first step gives 1015568748, whose top byte is 60. The top
    // byte is used because the low bits of such a generator repeat quickly.
    auto state = seed * 2654435761u + 1u;

    for (std::size_t i = 0; i < size; ++i)
    {
        state = state * 1664525u + 1013904223u;
        block[i] = static_cast<char> (state >> 24);
    }

    return block;
}

juce::MemoryBlock writeZip (const juce::File& file, const std::vector<Entry>& entries)
{
    juce::ZipFile::Builder builder;

    // The builder takes ownership of each stream, and true makes the stream keep its own copy of
    // the bytes. The fixed time, 1 January since months count from 0, keeps the current clock out
    // of the archive.
    for (const auto& entry : entries)
        builder.addEntry (new juce::MemoryInputStream (entry.bytes, true), entry.compressionLevel,
                          juce::String (entry.name), juce::Time (2024, 0, 1, 12, 0, 0, 0, true));

    juce::MemoryBlock zip;
    juce::MemoryOutputStream out (zip, false);
    builder.writeToStream (out, nullptr);
    // Trims the block to the bytes written; until then it may be larger than the zip.
    out.flush();

    writeBytes (file, zip);

    // What the process keeps for its next instances was read from the archives as they were: a test that writes
    // new ones starts from them.
    Sorvik::ResourceKeeper::shared().releaseAll();
    return zip;
}

void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();

    // replaceWithData deletes the file when there is nothing to write.
    if (bytes.isEmpty())
    {
        // Deleting first matters, because create leaves an existing file's contents alone.
        file.deleteFile();
        file.create();
    }
    else
        file.replaceWithData (bytes.getData(), bytes.getSize());
}

juce::MemoryBlock makeWav (int formatTag, int bitsPerSample, int numChannels, std::uint32_t sampleRate,
                           const juce::MemoryBlock& sampleBytes, std::optional<std::uint32_t> declaredDataSize)
{
    // Bytes per frame: 16 bits and 2 channels give 4, so 44100 Hz means 176400 bytes per second.
    const auto blockAlign = numChannels * bitsPerSample / 8;
    const auto dataSize = declaredDataSize.value_or (static_cast<std::uint32_t> (sampleBytes.getSize()));

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // 36 counts the header bytes after this field. It follows the real sample size even when
    // declaredDataSize makes the data chunk claim another length.
    out.writeInt (static_cast<int> (36 + sampleBytes.getSize()));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (static_cast<short> (formatTag));
    out.writeShort (static_cast<short> (numChannels));
    out.writeInt (static_cast<int> (sampleRate));
    out.writeInt (static_cast<int> (sampleRate * static_cast<std::uint32_t> (blockAlign)));
    out.writeShort (static_cast<short> (blockAlign));
    out.writeShort (static_cast<short> (bitsPerSample));
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataSize));
    out << sampleBytes;
    return out.getMemoryBlock();
}

// Interleaves by frame: {1, 2} and {3, 4} become 1, 3, 2, 4. The first channel sets the frame
// count, so the others must be at least as long.
juce::MemoryBlock makeWav16 (const std::vector<std::vector<std::int16_t>>& channels, std::uint32_t sampleRate)
{
    const auto numFrames = channels.empty() ? std::size_t { 0 } : channels.front().size();
    juce::MemoryOutputStream samples;

    for (std::size_t frame = 0; frame < numFrames; ++frame)
        for (const auto& channel : channels)
            samples.writeShort (channel[frame]);

    return makeWav (1, 16, static_cast<int> (channels.size()), sampleRate, samples.getMemoryBlock());
}

juce::MemoryBlock makePng (int width, int height, juce::Colour colour)
{
    // The pixels start uninitialised, so the clear below has to fill the whole image.
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);

    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

int findLocalHeader (const juce::MemoryBlock& zip, const std::string& name)
{
    const auto* bytes = static_cast<const unsigned char*> (zip.getData());

    // A local header has 30 fixed bytes before the name; this bound keeps every read inside the
    // block.
    for (std::size_t offset = 0; offset + 30 + name.size() <= zip.getSize(); ++offset)
    {
        const bool signature =
            bytes[offset] == 'P' && bytes[offset + 1] == 'K' && bytes[offset + 2] == 3 && bytes[offset + 3] == 4;
        // Little-endian: bytes 5 and 1 mean 261. Comparing lengths stops "a" from matching
        // "a.txt".
        const auto nameLength = static_cast<std::size_t> (bytes[offset + 26] | (bytes[offset + 27] << 8));

        if (signature && nameLength == name.size() && std::memcmp (bytes + offset + 30, name.data(), name.size()) == 0)
            return static_cast<int> (offset);
    }

    return -1;
}

std::vector<DamagedArchive> damagedForms (const juce::MemoryBlock& goodZip)
{
    const auto half = goodZip.getSize() / 2;
    juce::MemoryBlock firstHalf (goodZip.getData(), half);
    // Needs a zip of at least 10 bytes. The end record takes 22 bytes without a comment, so its
    // signature survives but its last fields are gone.
    juce::MemoryBlock withoutEndRecord (goodZip.getData(), goodZip.getSize() - 10);

    return {
        { "an empty file", {} },
        { "text", bytesOf ("not a zip archive, just some words") },
        { "the first half of a zip", firstHalf },
        { "a zip without the end of its directory", withoutEndRecord },
        { "noise", patternBytes (4096, 7) },
    };
}
} // namespace ArchiveFixtures
