#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Deterministic signals to drive a plug-in with when no input file is given. */
namespace TestSignal
{
bool isKnownKind (const juce::String& kind);

/** A 1 kHz sine at -6 dBFS, a full-scale impulse at the first sample, or
    uniform white noise at -6 dBFS peak from a fixed seed (different on every
    channel). Unknown kinds give silence. */
juce::AudioBuffer<float> make (const juce::String& kind, int numChannels, double sampleRate, double seconds);
} // namespace TestSignal
