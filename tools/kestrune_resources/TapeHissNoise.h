#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/**
    Tape hiss to loop under the cassette module: noise with little below a few hundred hertz, a gentle
    lift around 7 kHz and the roll-off of a tape's top end, independent on the two tracks. The end flows
    into the start, so the loop has no seam.
*/
namespace TapeHissNoise
{
/** Two channels at the given RMS level in dBFS. */
juce::AudioBuffer<float> render (double sampleRate, double seconds, double rmsDecibels, std::uint64_t seed);
} // namespace TapeHissNoise
