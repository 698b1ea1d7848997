#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <string>
#include <utility>
#include <vector>

/**
    A resource archive being put together: a zip of named entries, written byte for byte the same on
    every run (entries in the order added, one fixed time stamp, fixed compression).
*/
class ResourceArchive
{
public:
    /** Adds a 24-bit PCM WAV file, compressed where that saves at least an eighth of it. */
    juce::Result addWav (const std::string& path, const juce::AudioBuffer<float>& audio, double sampleRate);

    /** Adds an image as a PNG file, stored without further compression. */
    juce::Result addPng (const std::string& path, const juce::Image& image);

    /** Adds a text file (an SVG drawing, say) as its UTF-8 bytes, compressed. */
    juce::Result addText (const std::string& path, const juce::String& text);

    /** Writes the zip next to the file first and then moves it into place, so a reader never sees half
        an archive. */
    juce::Result writeTo (const juce::File& file) const;

private:
    struct Entry
    {
        std::string path;
        juce::MemoryBlock bytes;
        int compressionLevel;
    };
    std::vector<Entry> entries;
};
