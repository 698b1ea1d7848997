// Writes the reference test signal that the user plays through their gear: 48 kHz, stereo, 24-bit WAV, built by the
// same code that analyses the recording of it.

#include "capture/TracingRecording.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kestrune_tone <output.wav>\n";
        return 2;
    }

    const auto error = Sorvik::writeTestToneFile (argv[1], 48000.0);
    if (! error.empty())
    {
        std::cerr << error << '\n';
        return 1;
    }
    return 0;
}
