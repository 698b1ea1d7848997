#pragma once

#include "AudioFile.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace TapeHiss
{
/**
    The decoded tape-hiss recording, one per process, and its copies resampled to the rates the cassettes run
    at. Cached copies stay until the loader goes, so a buffer handed out remains valid while the loader lives.
*/
class WAVFileLoader
{
public:
    using Channels = std::vector<std::vector<float>>;

    WAVFileLoader();
    ~WAVFileLoader();

    WAVFileLoader (const WAVFileLoader&) = delete;
    WAVFileLoader& operator= (const WAVFileLoader&) = delete;

    /** The process-wide loader, built from the entry "AmpexTape_Stereo96kHz.wav" of the archive "Kestrune" on
        first use. A missing entry or a failed decode leaves it without samples. */
    static std::shared_ptr<WAVFileLoader> getShared();

    /** Decodes a WAV file held in memory; on failure the loader keeps what it had. */
    bool loadFromMemory (const void* data, std::size_t numBytes);

    /** The loader's channels at the given rate, resampled once per rate and cached. Empty channels when the
        loader holds no samples. Safe from any thread. */
    const Channels& getResampled (int sampleRate);

    const Sorvik::AudioFile& getFile() const noexcept
    {
        return file;
    }
    bool hasSamples() const noexcept
    {
        return file.getNumSamplesPerChannel() > 0;
    }

    /** The bytes of the decoded recording and of every copy made so far. */
    std::size_t getByteSize();

private:
    Sorvik::AudioFile file;
    std::map<int, std::unique_ptr<Channels>> cache;
    std::mutex cacheLock;
};
} // namespace TapeHiss
