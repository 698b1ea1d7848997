#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** One VST3 plug-in loaded the way a host loads it, driven without a display
    or an audio device. Must be used on the message thread. */
class HeadlessHost
{
public:
    HeadlessHost();
    ~HeadlessHost();

    /** Scans the bundle and instantiates the first plug-in it holds. */
    juce::Result load (const juce::File& bundle, double sampleRate, int blockSize);

    /** Asks for the same number of channels on the main input and output. */
    juce::Result setChannels (int numChannels);

    /** What the host sees: identity, channels, latency, tail, programs and
        parameters, one fact a line. */
    juce::String describe() const;

    juce::Result loadState (const juce::File& file);
    juce::Result saveState (const juce::File& file);

    /** Saves the state, restores it and saves it again; fails unless both
        saves are equal. On success, summary says what was done. */
    juce::Result roundTripState (juce::String& summary);

    /** Processes the whole input in blocks, as a host's render loop would,
        between prepareToPlay and releaseResources. */
    juce::Result process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output);

    juce::AudioPluginInstance& getInstance() noexcept
    {
        return *instance;
    }

    int getNumInputChannels() const;
    int getNumOutputChannels() const;

private:
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double sampleRate = 0.0;
    int blockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (HeadlessHost)
};
