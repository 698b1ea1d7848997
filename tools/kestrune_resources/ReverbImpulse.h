#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/**
    Stereo reverb impulse responses: a few early reflections followed by a diffuse tail of noise whose
    lows, mids and highs die away at their own rates, decorrelated between the channels.
*/
namespace ReverbImpulse
{
struct Design
{
    double sampleRate = 48000.0;
    double seconds = 1.0;        // length of the file
    double decaySeconds = 0.8;   // RT60 of the mids
    double lowDecayRatio = 1.2;  // RT60 below about 500 Hz, relative to the mids
    double highDecayRatio = 0.5; // RT60 above about 4 kHz, relative to the mids
    double preDelayMs = 10.0;    // before the first reflection
    int earlyReflections = 12;
    double earlySpreadMs = 60.0; // over which the reflections arrive
    double buildUpMs = 30.0;     // for the diffuse tail to reach its full level
    double airHz = 14000.0;      // final low-pass
    double coherence = 0.2;      // 0: independent channels
    std::uint64_t seed = 1;
};

/** Two channels, peak at -1 dBFS. */
juce::AudioBuffer<float> render (const Design& design);
} // namespace ReverbImpulse
