// Generates the resource archives the plug-in ships: "Reverb.rsc" and "Delay.rsc" with the impulse
// responses of the reverb and delay modules, and "Kestrune.rsc" with the tape hiss, the capture's
// training tone and the editor's pictures. Everything is synthesised or drawn here from fixed seeds and values, so
// every build writes identical bytes.
//
//     kestrune_resources <output folder>

#include "BrowserIcons.h"
#include "CaptureImages.h"
#include "DelayColour.h"
#include "ExchangeIcons.h"
#include "HeaderImages.h"
#include "InterfaceImages.h"
#include "ResourceArchive.h"
#include "ReverbImpulse.h"
#include "SidebarIcons.h"
#include "TapeHissNoise.h"
#include "capture/TestTones.h"

#include <iostream>

namespace
{
struct ReverbEntry
{
    const char* path;
    ReverbImpulse::Design design;
};

// Entry paths are "Category/Name/Variant.wav"; the modules' defaults are "Heaven/Chamber 1/Medium.wav"
// and "Heaven/Chamber 1/Short.wav". Rates other than 48 kHz are here on purpose: the reverb resamples.
// clang-format off
const ReverbEntry reverbEntries[] = {
    //                                rate     length RT60  low   high  pre  refl spread build air    coh   seed
    { "Heaven/Chamber 1/Short.wav",  { 48000.0, 0.7,  0.5,  1.15, 0.55, 6.0,  10, 30.0,  15.0, 12000.0, 0.15, 11 } },
    { "Heaven/Chamber 1/Medium.wav", { 48000.0, 1.6,  1.2,  1.15, 0.5,  8.0,  12, 40.0,  20.0, 12000.0, 0.15, 12 } },
    { "Heaven/Chamber 1/Long.wav",   { 48000.0, 3.0,  2.4,  1.2,  0.45, 10.0, 12, 50.0,  25.0, 11000.0, 0.15, 13 } },
    { "Heaven/Hall 1/Medium.wav",    { 48000.0, 2.6,  2.0,  1.3,  0.5,  18.0, 16, 80.0,  40.0, 10000.0, 0.1,  21 } },
    { "Heaven/Hall 1/Long.wav",      { 48000.0, 5.5,  4.2,  1.35, 0.45, 24.0, 18, 100.0, 50.0, 9000.0,  0.1,  22 } },
    { "Earth/Room 1/Short.wav",      { 96000.0, 0.4,  0.3,  1.0,  0.6,  2.0,  8,  15.0,  8.0,  14000.0, 0.25, 31 } },
    { "Earth/Room 1/Medium.wav",     { 44100.0, 1.0,  0.7,  1.05, 0.55, 4.0,  10, 25.0,  12.0, 13000.0, 0.25, 32 } },
    { "Earth/Plate 1/Medium.wav",    { 44100.0, 2.4,  1.8,  0.9,  0.8,  1.0,  4,  5.0,   3.0,  16000.0, 0.05, 41 } },
};
// clang-format on

struct DelayEntry
{
    const char* path;
    DelayColour::Design design;
};

// The delay's default colour is "Default/Reflection/Studio Tape.wav".
// clang-format off
const DelayEntry delayEntries[] = {
    //                                       rate     length low-pass  sect high-pass smear taps level seed
    { "Default/Reflection/Studio Tape.wav",  { 48000.0, 0.04, 9000.0,  1,   40.0,     1.2,  6,   0.22, 51 } },
    { "Default/Reflection/Worn Tape.wav",    { 48000.0, 0.05, 4500.0,  2,   80.0,     2.5,  10,  0.35, 52 } },
    { "Default/Reflection/Clean.wav",        { 48000.0, 0.02, 18000.0, 1,   20.0,     0.0,  0,   0.0,  53 } },
    { "Default/Echo/Bucket Brigade.wav",     { 44100.0, 0.04, 3200.0,  2,   120.0,    0.8,  4,   0.15, 54 } },
    { "Default/Echo/Lo-Fi.wav",              { 44100.0, 0.03, 2500.0,  2,   400.0,    0.5,  3,   0.1,  55 } },
};
// clang-format on

juce::Result writeReverbArchive (const juce::File& file)
{
    ResourceArchive archive;

    for (const auto& entry : reverbEntries)
        if (const auto added =
                archive.addWav (entry.path, ReverbImpulse::render (entry.design), entry.design.sampleRate);
            added.failed())
            return added;

    return archive.writeTo (file);
}

juce::Result writeDelayArchive (const juce::File& file)
{
    ResourceArchive archive;

    for (const auto& entry : delayEntries)
        if (const auto added = archive.addWav (entry.path, DelayColour::render (entry.design), entry.design.sampleRate);
            added.failed())
            return added;

    return archive.writeTo (file);
}

juce::Result writeMainArchive (const juce::File& file)
{
    // The cassette module loops this under the signal, scaled by its "Hiss" knob.
    constexpr double hissRate = 96000.0;
    ResourceArchive archive;

    if (const auto added =
            archive.addWav ("AmpexTape_Stereo96kHz.wav", TapeHissNoise::render (hissRate, 4.0, -30.0, 61), hissRate);
        added.failed())
        return added;

    // The capture's model trains on this tone; the test-signal file the user plays starts with it.
    {
        const auto tone = Sorvik::renderTrainingTone();
        juce::AudioBuffer<float> stereo (2, static_cast<int> (tone.size()));
        for (int channel = 0; channel < 2; ++channel)
            stereo.copyFrom (channel, 0, tone.data(), static_cast<int> (tone.size()));
        if (const auto added = archive.addWav ("Captra Tone 3 Stereo.wav", stereo, Sorvik::testToneSampleRate);
            added.failed())
            return added;
    }

    for (const auto& images : { InterfaceImages::renderAll(), HeaderImages::renderAll(), BrowserIcons::renderAll(),
                                ExchangeIcons::renderAll() })
        for (const auto& [name, image] : images)
            if (const auto added = archive.addPng (name, image); added.failed())
                return added;

    for (const auto& [name, image] : SidebarIcons::renderAll())
        if (const auto added = archive.addPng (name, image); added.failed())
            return added;

    for (const auto& drawings : { SidebarIcons::drawings(), BrowserIcons::drawings(), ExchangeIcons::drawings() })
        for (const auto& [name, svg] : drawings)
            if (const auto added = archive.addText (name, svg); added.failed())
                return added;

    for (const auto& [name, image] : CaptureImages::renderAll())
        if (const auto added = archive.addPng (name, image); added.failed())
            return added;

    for (const auto& [name, svg] : CaptureImages::drawings())
        if (const auto added = archive.addText (name, svg); added.failed())
            return added;

    return archive.writeTo (file);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2 || ! juce::File::isAbsolutePath (argv[1]))
    {
        std::cerr << "usage: kestrune_resources <absolute output folder>\n";
        return 2;
    }

    const juce::File folder (argv[1]);

    for (const auto& [name, write] :
         { std::pair { "Reverb.rsc", &writeReverbArchive }, std::pair { "Delay.rsc", &writeDelayArchive },
           std::pair { "Kestrune.rsc", &writeMainArchive } })
    {
        if (const auto written = write (folder.getChildFile (name)); written.failed())
        {
            std::cerr << "kestrune_resources: " << written.getErrorMessage() << "\n";
            return 1;
        }
    }

    return 0;
}
