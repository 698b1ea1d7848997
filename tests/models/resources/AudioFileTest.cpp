/*
 * Feeds WAV data built in memory to loadFromMemory and compares the samples, rate, depth and
 * message with exact expectations. Two tables drive the work, and each row gets a new AudioFile,
 * so no row can lean on the one before it. Good data comes from makeWav, which gives full control
 * over the header, and once from JUCE's own writer as an independent source. Bad data is loaded
 * into an object that already holds values, which shows that a failed load leaves it as it was.
 */
#include "models/resources/AudioFile.h"
#include "ArchiveFixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

namespace
{
using ArchiveFixtures::makeWav;
using Sorvik::AudioFile;

// Each value becomes one byte, so callers must stay within 0 to 255. Values such as 0x80 keep
// their bit pattern even where char is signed.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (const auto value : values)
    {
        const auto byte = static_cast<char> (value);
        block.append (&byte, 1);
    }

    return block;
}

// Copies the in-memory form of each value, so the bytes follow the host's byte order. WAV stores
// samples little-endian, which is what a little-endian host produces here.
template <typename Sample>
juce::MemoryBlock samplesOf (std::initializer_list<Sample> values)
{
    juce::MemoryBlock block;

    for (const auto value : values)
        block.append (&value, sizeof (value));

    return block;
}

struct DecodeCase
{
    const char* description;
    int formatTag, bitsPerSample, numChannels;
    std::uint32_t sampleRate;
    juce::MemoryBlock sampleBytes;
    // One inner vector per channel, whereas sampleBytes is interleaved: stereo bytes hold left,
    // right, left, right.
    std::vector<std::vector<float>> expected;
};

TEST (AudioFile, DecodesEveryWavEncodingToExactSamples)
{
    // 8-bit PCM is unsigned with 128 as silence, so 192 gives (192 - 128) / 128 = 0.5 and 0 gives
    // -1. Wider PCM is signed, little-endian and divided by 2^(bits - 1): the bytes 0x00, 0x40 are
    // 16384, and 16384 / 32768 = 0.5. Positive full scale therefore stays one step below 1.
    const DecodeCase cases[] = {
        { "8-bit PCM, mono", 1, 8, 1, 8000, bytes ({ 128, 192, 0, 255 }), { { 0.0f, 0.5f, -1.0f, 127.0f / 128.0f } } },
        { "16-bit PCM, stereo",
          1,
          16,
          2,
          44100,
          bytes ({ 0x00, 0x00, 0x00, 0x40, 0x00, 0x80, 0xff, 0x7f }),
          { { 0.0f, -1.0f }, { 0.5f, 32767.0f / 32768.0f } } },
        { "24-bit PCM, mono",
          1,
          24,
          1,
          48000,
          bytes ({ 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0x00, 0x00, 0xc0 }),
          { { 0.5f, -1.0f, -0.5f } } },
        { "32-bit PCM, mono",
          1,
          32,
          1,
          96000,
          bytes ({ 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80 }),
          { { 0.5f, -1.0f } } },
        { "32-bit float, stereo, values beyond full scale kept",
          3,
          32,
          2,
          88200,
          samplesOf<float> ({ 0.25f, -1.5f, 2.0f, -0.125f }),
          { { 0.25f, 2.0f }, { -1.5f, -0.125f } } },
        { "64-bit float, mono", 3, 64, 1, 192000, samplesOf<double> ({ 0.125, -3.0 }), { { 0.125f, -3.0f } } },
        { "no samples, stereo", 1, 16, 2, 22050, {}, { {}, {} } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto wav = makeWav (c.formatTag, c.bitsPerSample, c.numChannels, c.sampleRate, c.sampleBytes);
        AudioFile file;

        const auto result = file.loadFromMemory (wav.getData(), wav.getSize());

        EXPECT_TRUE (result.succeeded) << result.message;
        EXPECT_EQ (result.message, "OK");
        // Exact comparison works because each expected value is a binary fraction that a float
        // holds without rounding.
        EXPECT_EQ (file.samples, c.expected);
        EXPECT_EQ (file.sampleRate, c.sampleRate);
        EXPECT_EQ (file.bitDepth, c.bitsPerSample);
        EXPECT_EQ (file.getNumChannels(), c.numChannels);
    }
}

TEST (AudioFile, StartsAsOneEmptyChannelAt44100HzAnd16Bits)
{
    const AudioFile file;

    EXPECT_EQ (file.getNumChannels(), 1);
    EXPECT_EQ (file.getNumSamplesPerChannel(), 0);
    EXPECT_EQ (file.sampleRate, 44100u);
    EXPECT_EQ (file.bitDepth, 16);
}

juce::MemoryBlock makeAiff()
{
    juce::MemoryBlock block;
    juce::AudioBuffer<float> audio (1, 16);
    audio.clear();

    {
        // The writer owns the stream, and the stream brings the block to its final size when it is
        // destroyed. The inner scope forces that to happen before the block is returned.
        const std::unique_ptr<juce::AudioFormatWriter> writer (juce::AiffAudioFormat().createWriterFor (
            new juce::MemoryOutputStream (block, false), 44100.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    return block;
}

struct DamagedCase
{
    const char* description;
    juce::MemoryBlock bytes;
    std::string message;
};

TEST (AudioFile, DamagedOrForeignDataFailsClearlyQuietlyAndChangesNothing)
{
    // The cut-off WAV declares 16 data bytes but carries 4, so 2 of its 8 samples exist. The bare
    // RIFF header passes its length of 12 because the text contains zero bytes, at which the
    // string would otherwise end. The rates 7999 and 768001 lie one step outside the accepted
    // range, which pins both limits.
    const DamagedCase cases[] = {
        { "no bytes", {}, "Not a readable WAV file" },
        { "a RIFF header alone", ArchiveFixtures::bytesOf (std::string ("RIFF\x04\0\0\0WAVE", 12)),
          "Not a readable WAV file" },
        { "text", ArchiveFixtures::bytesOf ("this is not a sound"), "Not a readable WAV file" },
        { "a WAV cut off in its samples", makeWav (1, 16, 1, 44100, bytes ({ 1, 0, 2, 0 }), 16),
          "WAV data is damaged: it ends before its last sample" },
        { "an AIFF file", makeAiff(), "Not a WAV file" },
        { "a mu-law WAV", makeWav (7, 8, 1, 8000, bytes ({ 0xff, 0x7f })), "Unsupported WAV encoding" },
        // Resampled to a host rate, such rates ask for absurd lengths (an int overflow at 1 Hz).
        { "a WAV declaring 1 Hz", makeWav (1, 16, 1, 1, bytes ({ 1, 0, 2, 0 })),
          "WAV sample rate not supported: 1 Hz (8000 to 768000 Hz)" },
        { "a WAV declaring 7999 Hz", makeWav (1, 16, 1, 7999, bytes ({ 1, 0 })),
          "WAV sample rate not supported: 7999 Hz (8000 to 768000 Hz)" },
        { "a WAV declaring 768001 Hz", makeWav (1, 16, 1, 768001, bytes ({ 1, 0 })),
          "WAV sample rate not supported: 768001 Hz (8000 to 768000 Hz)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        AudioFile file;
        // These values differ from those of a new AudioFile (44100 Hz, 16 bits, no samples), so a
        // failed load that reset the object would be noticed as well as one that half filled it.
        file.samples = { { 0.5f } };
        file.sampleRate = 1234;
        file.bitDepth = 8;

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto result = file.loadFromMemory (c.bytes.getData(), c.bytes.getSize());
        // Both captures end before the first expectation, since a failure reported during a
        // capture would be swallowed by it.
        const auto printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

        EXPECT_FALSE (result.succeeded);
        EXPECT_EQ (result.message, c.message);
        EXPECT_EQ (printed, "");
        EXPECT_EQ (file.samples, (std::vector<std::vector<float>> { { 0.5f } }));
        EXPECT_EQ (file.sampleRate, 1234u);
        EXPECT_EQ (file.bitDepth, 8);
    }
}

TEST (AudioFile, ReadsWhatJucesWavWriterWrites)
{
    // JUCE writes 24-bit files in the extensible format, as the resource generator does.
    juce::AudioBuffer<float> audio (2, 3);
    const float left[] = { 0.5f, -0.25f, 0.0f };
    const float right[] = { -1.0f, 0.125f, 0.75f };
    audio.copyFrom (0, 0, left, 3);
    audio.copyFrom (1, 0, right, 3);

    juce::MemoryBlock wav;

    {
        // The WAV header is complete only once the writer is gone, so the block must not be read
        // inside this scope.
        const std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (wav, false), 96000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    AudioFile file;
    ASSERT_TRUE (file.loadFromMemory (wav.getData(), wav.getSize()).succeeded);

    EXPECT_EQ (file.sampleRate, 96000u);
    EXPECT_EQ (file.bitDepth, 24);
    // Assertions rather than expectations, because the loop below indexes two channels of three
    // samples.
    ASSERT_EQ (file.getNumChannels(), 2);
    ASSERT_EQ (file.getNumSamplesPerChannel(), 3);

    // JUCE scales by 2^23 - 1 when it writes, libsndfile by 2^23 when it reads.
    for (int i = 0; i < 3; ++i)
    {
        // The tolerance is two 24-bit steps, about 2.4e-7: the differing scales cost up to one
        // step at full scale, and rounding needs the rest.
        EXPECT_NEAR (file.samples[0][(size_t) i], left[i], 2.0 / 8388608.0);
        EXPECT_NEAR (file.samples[1][(size_t) i], right[i], 2.0 / 8388608.0);
    }
}
} // namespace
