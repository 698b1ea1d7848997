#include "AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace Sorvik
{
namespace
{
/** libsndfile's virtual I/O over a read-only block of memory. */
struct MemoryReader
{
    const unsigned char* data;
    sf_count_t size;
    sf_count_t position = 0;

    static MemoryReader& of (void* user)
    {
        return *static_cast<MemoryReader*> (user);
    }

    static sf_count_t getLength (void* user)
    {
        return of (user).size;
    }

    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& reader = of (user);
        const auto base = whence == SEEK_CUR ? reader.position : (whence == SEEK_END ? reader.size : 0);

        // Like a file: a position past the end is allowed and reads nothing there; before the start is not.
        if (offset < -base)
            return -1;

        reader.position = base + offset;
        return reader.position;
    }

    static sf_count_t read (void* destination, sf_count_t count, void* user)
    {
        auto& reader = of (user);
        const auto available = std::max<sf_count_t> (0, reader.size - reader.position);
        const auto n = std::clamp<sf_count_t> (count, 0, available);

        if (n > 0)
            std::memcpy (destination, reader.data + reader.position, static_cast<std::size_t> (n));

        reader.position += n;
        return n;
    }

    static sf_count_t write (const void*, sf_count_t, void*)
    {
        return 0;
    }

    static sf_count_t tell (void* user)
    {
        return of (user).position;
    }
};

int bitDepthOf (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 32;
        case SF_FORMAT_DOUBLE:
            return 64;
        default:
            return 0;
    }
}

bool isWav (int format)
{
    const auto major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

/** Whether the data chunk of a RIFF (or big-endian RIFX) file holds as many bytes as it says. libsndfile
    quietly decodes what there is of a cut-off file, and a shortened impulse response must not pass as a
    whole one. RF64 keeps its sizes elsewhere and is left to libsndfile. */
bool dataChunkIsComplete (const unsigned char* bytes, std::size_t size)
{
    const bool littleEndian = size >= 12 && std::memcmp (bytes, "RIFF", 4) == 0;
    const bool bigEndian = size >= 12 && std::memcmp (bytes, "RIFX", 4) == 0;

    if (! littleEndian && ! bigEndian)
        return true;

    const auto read32 = [&] (std::size_t at) -> std::uint64_t
    {
        const std::uint64_t b0 = bytes[at], b1 = bytes[at + 1], b2 = bytes[at + 2], b3 = bytes[at + 3];
        return littleEndian ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b3 | b2 << 8 | b1 << 16 | b0 << 24);
    };

    for (std::uint64_t position = 12; position + 8 <= size;)
    {
        const auto chunkSize = read32 (static_cast<std::size_t> (position + 4));

        if (std::memcmp (bytes + position, "data", 4) == 0)
            return chunkSize <= size - (position + 8);

        // Chunks are padded to an even length.
        position += 8 + chunkSize + (chunkSize & 1);
    }

    return false;
}

struct SndfileCloser
{
    void operator() (SNDFILE* file) const
    {
        sf_close (file);
    }
};
} // namespace

int AudioFile::getNumChannels() const noexcept
{
    return static_cast<int> (samples.size());
}

int AudioFile::getNumSamplesPerChannel() const noexcept
{
    return samples.empty() ? 0 : static_cast<int> (samples.front().size());
}

OperationResult AudioFile::loadFromMemory (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return OperationResult::failure ("Not a readable WAV file");

    MemoryReader reader { static_cast<const unsigned char*> (data), static_cast<sf_count_t> (numBytes) };
    SF_VIRTUAL_IO io { &MemoryReader::getLength, &MemoryReader::seek, &MemoryReader::read, &MemoryReader::write,
                       &MemoryReader::tell };
    SF_INFO info {};
    const std::unique_ptr<SNDFILE, SndfileCloser> file (sf_open_virtual (&io, SFM_READ, &info, &reader));

    if (file == nullptr)
        return OperationResult::failure ("Not a readable WAV file");

    if (! isWav (info.format))
        return OperationResult::failure ("Not a WAV file");

    const auto depth = bitDepthOf (info.format);

    if (depth == 0)
        return OperationResult::failure ("Unsupported WAV encoding");

    if (! dataChunkIsComplete (reader.data, numBytes))
        return OperationResult::failure ("WAV data is damaged: it ends before its last sample");

    // Every frame takes at least one byte, so a header that claims more frames than there are bytes is
    // damaged; checking that first also keeps a lying header from sizing a huge buffer.
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0 || info.frames > static_cast<sf_count_t> (numBytes))
        return OperationResult::failure ("WAV data is damaged: its header does not match its size");

    if (info.samplerate < static_cast<int> (lowestSampleRate) || info.samplerate > static_cast<int> (highestSampleRate))
        return OperationResult::failure ("WAV sample rate not supported: " + std::to_string (info.samplerate) + " Hz ("
                                         + std::to_string (lowestSampleRate) + " to "
                                         + std::to_string (highestSampleRate) + " Hz)");

    const auto numChannels = static_cast<std::size_t> (info.channels);
    const auto numFrames = static_cast<std::size_t> (info.frames);
    std::vector<std::vector<float>> channels (numChannels, std::vector<float> (numFrames));

    // Through a small interleaved buffer: a whole-file one would double the memory touched.
    constexpr sf_count_t framesPerChunk = 4096;
    std::vector<float> interleaved (static_cast<std::size_t> (framesPerChunk) * numChannels);

    for (sf_count_t start = 0; start < info.frames; start += framesPerChunk)
    {
        const auto wanted = std::min (framesPerChunk, info.frames - start);

        if (sf_readf_float (file.get(), interleaved.data(), wanted) != wanted)
            return OperationResult::failure ("WAV data is damaged: it ends before its last sample");

        for (std::size_t channel = 0; channel < numChannels; ++channel)
        {
            auto* destination = channels[channel].data() + start;
            const auto* source = interleaved.data() + channel;

            for (sf_count_t frame = 0; frame < wanted; ++frame)
                destination[frame] = source[static_cast<std::size_t> (frame) * numChannels];
        }
    }

    samples = std::move (channels);
    sampleRate = static_cast<std::uint32_t> (info.samplerate);
    bitDepth = depth;
    return OperationResult::success();
}
} // namespace Sorvik
