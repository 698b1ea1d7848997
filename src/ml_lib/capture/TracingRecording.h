#pragma once

#include <string>
#include <vector>

namespace Sorvik
{
/** A recording of the test signal through the user's gear, one vector of samples per channel. */
struct TracingRecording
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;

    /**
        Reads a WAV or AIFF file as float samples. Returns an empty text on success, otherwise the refusal:
        "Error loading imported audio file" when it cannot be read as audio, and clear texts of its own for a sample
        rate of 0, a file without frames, or one channel where expectedChannels is 2.
    */
    std::string read (const std::string& path, int expectedChannels);
};

/**
    Writes the reference test signal of the default product profile at a sample rate as a stereo 24-bit WAV file,
    both channels alike. The capture analysis builds the same signal, so the file and the analysis always agree.
    Returns an empty text on success.
*/
std::string writeTestToneFile (const std::string& path, double sampleRate);
} // namespace Sorvik
