#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Peak and RMS level of each channel of a buffer, in dBFS. */
struct SignalLevels
{
    struct Channel
    {
        float peakDb = 0.0f;
        float rmsDb = 0.0f;
    };

    std::vector<Channel> channels;

    static SignalLevels measure (const juce::AudioBuffer<float>& buffer);

    /** One line per channel, e.g. "  ch 1: peak -6.02 dBFS, RMS -9.03 dBFS". */
    juce::String describe() const;
};
