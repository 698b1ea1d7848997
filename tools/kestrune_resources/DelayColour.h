#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/**
    Short stereo responses that colour each repeat of the delay: a band limit and a slight smear of the
    repeat over a millisecond or two, as a tape path or a bucket-brigade line would give it.
*/
namespace DelayColour
{
struct Design
{
    double sampleRate = 48000.0;
    double seconds = 0.04;
    double lowPassHz = 8000.0;
    int lowPassSections = 1; // 12 dB per octave each
    double highPassHz = 40.0;
    double smearMs = 1.0; // spread of the repeat's copies after the main tap
    int smearTaps = 6;
    double smearLevel = 0.25; // of the first copy, relative to the main tap
    std::uint64_t seed = 1;
};

/** Two channels, peak at -1 dBFS. */
juce::AudioBuffer<float> render (const Design& design);
} // namespace DelayColour
