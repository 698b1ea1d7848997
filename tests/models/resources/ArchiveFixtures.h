#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** Small archives and files that the resource tests build for themselves. */
namespace ArchiveFixtures
{
/** A fresh folder under the system's temporary folder, deleted with everything in it at the end. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const juce::File& get() const noexcept
    {
        return folder;
    }

private:
    juce::File folder;
};

struct Entry
{
    std::string name;
    juce::MemoryBlock bytes;
    int compressionLevel = 9; // 0 stores the entry as it is
};

juce::MemoryBlock bytesOf (const std::string& text);

/** Deterministic bytes that differ from entry to entry. */
juce::MemoryBlock patternBytes (std::size_t size, std::uint32_t seed);

/** Writes a zip with the entries in this order, replacing the file, and returns its bytes. */
juce::MemoryBlock writeZip (const juce::File& file, const std::vector<Entry>& entries);

void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes);

/** A WAV file built by hand around the given sample bytes: format tag 1 (PCM) or 3 (float). The data
    chunk states declaredDataSize when given, else the true size. */
juce::MemoryBlock makeWav (int formatTag, int bitsPerSample, int numChannels, std::uint32_t sampleRate,
                           const juce::MemoryBlock& sampleBytes, std::optional<std::uint32_t> declaredDataSize = {});

/** A PCM WAV file of 16-bit samples, one vector per channel. */
juce::MemoryBlock makeWav16 (const std::vector<std::vector<std::int16_t>>& channels, std::uint32_t sampleRate);

/** A PNG of one colour. */
juce::MemoryBlock makePng (int width, int height, juce::Colour colour);

/** The offset of the first local header whose entry has that name; -1 when there is none. */
int findLocalHeader (const juce::MemoryBlock& zip, const std::string& name);

/** The zip in the damaged forms a resource archive may come in, by name. */
struct DamagedArchive
{
    const char* description;
    juce::MemoryBlock bytes;
};
std::vector<DamagedArchive> damagedForms (const juce::MemoryBlock& goodZip);
} // namespace ArchiveFixtures
