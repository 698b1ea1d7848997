/*
 * Collects encoded files in memory and writes them out as one zip. Each add method turns its input
 * into finished bytes and appends them with a compression level, 9 or 0, or returns a failure and
 * leaves the list as it was. The zip's own compression happens in writeTo, which changes no entry
 * and can therefore be called again.
 */
#include "ResourceArchive.h"

#include <juce_audio_formats/juce_audio_formats.h>

juce::Result ResourceArchive::addWav (const std::string& path, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::MemoryBlock bytes;

    {
        // This scope has to close before bytes is used: the writer then finishes the WAV header,
        // and the stream it owns trims the block to the length written.
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        const std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), 24, {}, 0));

        if (writer == nullptr)
            return juce::Result::fail ("could not encode " + juce::String (path));

        // The writer owns the stream now, and completes the header when it is destroyed.
        stream.release();

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return juce::Result::fail ("could not encode " + juce::String (path));
    }

    // Noise (the tape hiss, a reverb's tail) barely shrinks; stored, it is read without inflating, which is most
    // of what reading it costs when an instance opens.
    juce::MemoryOutputStream deflated;
    {
        // A trial run for its size alone; leaving the scope flushes the compressor's last output
        // into deflated.
        juce::GZIPCompressorOutputStream compressor (deflated, 9);
        compressor.write (bytes.getData(), bytes.getSize());
    }
    // Integer arithmetic: for 1000 bytes the limit is 875, so 874 deflated bytes choose level 9
    // and 875 choose 0.
    const auto worthCompressing = deflated.getDataSize() < bytes.getSize() / 8 * 7;

    entries.push_back ({ path, std::move (bytes), worthCompressing ? 9 : 0 });
    return juce::Result::ok();
}

juce::Result ResourceArchive::addPng (const std::string& path, const juce::Image& image)
{
    juce::MemoryBlock bytes;

    {
        juce::MemoryOutputStream stream (bytes, false);

        if (! image.isValid() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            return juce::Result::fail ("could not encode " + juce::String (path));
    }

    entries.push_back ({ path, std::move (bytes), 0 });
    return juce::Result::ok();
}

juce::Result ResourceArchive::addText (const std::string& path, const juce::String& text)
{
    if (text.isEmpty())
        return juce::Result::fail ("nothing to store in " + juce::String (path));

    entries.push_back ({ path, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), 9 });
    return juce::Result::ok();
}

juce::Result ResourceArchive::writeTo (const juce::File& file) const
{
    // A date, not the build's clock: the zip stores it in every entry.
    const juce::Time fixedTime (2024, 0, 1, 12, 0, 0, 0, true);
    juce::ZipFile::Builder builder;

    // The builder owns these streams, but they refer to each entry's memory without copying it, so
    // entries must stay unchanged until writeToStream returns.
    for (const auto& entry : entries)
        builder.addEntry (new juce::MemoryInputStream (entry.bytes, false), entry.compressionLevel,
                          juce::String (entry.path), fixedTime);

    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return made;

    const auto partial = file.getSiblingFile (file.getFileName() + ".partial");
    // FileOutputStream appends to an existing file, so a leftover from an interrupted run has to
    // go first.
    partial.deleteFile();

    {
        juce::FileOutputStream out (partial);

        if (! out.openedOk() || ! builder.writeToStream (out, nullptr))
            return juce::Result::fail ("could not write " + partial.getFullPathName());

        out.flush();

        // Flushing first lets a late write error, such as a full disk, show up before the old
        // archive is replaced.
        if (out.getStatus().failed())
            return out.getStatus();
    }

    if (! partial.moveFileTo (file))
        return juce::Result::fail ("could not move " + partial.getFullPathName() + " to " + file.getFullPathName());

    return juce::Result::ok();
}
