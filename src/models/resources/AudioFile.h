#pragma once

#include "core/programs/OperationResult.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sorvik
{
/**
    A decoded WAV file: channels of float samples with the file's sample rate and bit depth.

    A new file is one channel without samples at 44100 Hz and 16 bits, the state every decode starts
    from. Samples of integer files are scaled to -1..1; float files keep their values.
*/
struct AudioFile
{
    /** The sample rates a file may declare. Every rate a recorder or converter writes lies within; beyond them a
        file is damaged or made to hurt, and converting it to a host rate would ask for absurd lengths. */
    static constexpr std::uint32_t lowestSampleRate = 8000;
    static constexpr std::uint32_t highestSampleRate = 768000;

    std::vector<std::vector<float>> samples { std::vector<float>() };
    std::uint32_t sampleRate = 44100;
    int bitDepth = 16;

    int getNumChannels() const noexcept;

    /** The length of the first channel; 0 when there is none. */
    int getNumSamplesPerChannel() const noexcept;

    /** Decodes a whole WAV file held in memory (PCM of 8, 16, 24 or 32 bits, or 32- or 64-bit float).

        On failure the file is left as it was and the message says why; nothing is printed. A sample rate outside
        lowestSampleRate..highestSampleRate is refused. */
    OperationResult loadFromMemory (const void* data, std::size_t numBytes);
};
} // namespace Sorvik
