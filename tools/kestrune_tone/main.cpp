// Writes the two tones the capture ships into a folder: "Captra Tone 3 Stereo.wav", the material the capture's
// model trains on, and "CaptraToneV2.wav", the test signal the user plays through their gear (that tone, a gap and
// the reference signal the analysis builds). Both are 48 kHz stereo 24-bit WAV files made by the same code that
// analyses the recordings, so files and analysis always agree.
//
//     kestrune_tone <output folder>

#include "capture/TestTones.h"

#include <filesystem>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kestrune_tone <output folder>\n";
        return 2;
    }

    const std::filesystem::path folder (argv[1]);
    std::error_code error;
    std::filesystem::create_directories (folder, error);

    for (const auto& [name, samples] : { std::pair { "Captra Tone 3 Stereo.wav", Sorvik::renderTrainingTone() },
                                         std::pair { "CaptraToneV2.wav", Sorvik::renderTestSignal() } })
    {
        if (const auto written = Sorvik::writeStereoToneFile ((folder / name).string(), samples); ! written.empty())
        {
            std::cerr << written << '\n';
            return 1;
        }
    }
    return 0;
}
