#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reading the host's input and writing its output. */
namespace AudioFiles
{
/** Reads any format JUCE reads by default (WAV, AIFF, FLAC, Ogg Vorbis). */
juce::Result read (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate);

/** Writes a WAV file, 24-bit integer or 32-bit float, replacing any file there. */
juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, bool asFloat);
} // namespace AudioFiles
