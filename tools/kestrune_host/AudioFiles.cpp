/*
 * Moves whole audio files between disk and a sample buffer in memory. Reading lets the registered
 * formats find a decoder and sizes the buffer from the file; writing clears the way on disk first,
 * then streams the buffer through a WAV writer. Both report failures as a result with the file's
 * path or the rejected format in the message, and share no state.
 */
#include "AudioFiles.h"

namespace AudioFiles
{
juce::Result read (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return juce::Result::fail ("could not read audio from " + file.getFullPathName());

    // Buffer sizes are ints, so the 64-bit length is checked before the cast below. The limit of
    // 2147483647 samples is about 12.4 hours at 48000 Hz.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return juce::Result::fail (file.getFullPathName() + " is too long");

    const auto numSamples = (int) reader->lengthInSamples;
    buffer.setSize ((int) reader->numChannels, numSamples);

    if (! reader->read (&buffer, 0, numSamples, 0, true, true))
        return juce::Result::fail ("could not read audio from " + file.getFullPathName());

    // Set last: a failed read leaves the caller's rate as it was, though the buffer may already be
    // resized.
    sampleRate = reader->sampleRate;
    return juce::Result::ok();
}

juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, bool asFloat)
{
    // FileOutputStream appends to an existing file.
    if (file.exists() && ! file.deleteFile())
        return juce::Result::fail ("could not replace " + file.getFullPathName());

    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return made;

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return juce::Result::fail ("could not open " + file.getFullPathName() + " for writing");

    juce::WavAudioFormat wav;
    // A null writer has not taken the stream, so the unique_ptr still closes it on the failure
    // path.
    const std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), asFloat ? 32 : 24, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("could not write a WAV file with " + juce::String (buffer.getNumChannels())
                                   + " channels at " + juce::String (sampleRate) + " Hz");

    // The writer owns the stream from here on.
    stream.release();

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return juce::Result::fail ("could not write " + file.getFullPathName());

    return juce::Result::ok();
}
} // namespace AudioFiles
