/*
 * Measures how loud each channel of a buffer is and formats the figures as text. Levels are kept
 * as decibels, with a floor value standing for silence until it is printed.
 */
#include "SignalLevels.h"

namespace
{
// Below any level a 32-bit float signal can carry; printed as -inf.
constexpr float silenceDb = -1000.0f;

juce::String formatDb (float db)
{
    return db <= silenceDb ? juce::String ("-inf") : juce::String (db, 2);
}
} // namespace

SignalLevels SignalLevels::measure (const juce::AudioBuffer<float>& buffer)
{
    SignalLevels levels;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto numSamples = buffer.getNumSamples();
        const auto peak = buffer.getMagnitude (channel, 0, numSamples);
        const auto* samples = buffer.getReadPointer (channel);

        // Summed in double so that small squares are not lost against a large running total.
        // Samples 0.5 and -0.5 give 0.5, a mean of 0.25 and an RMS of 0.5, or -6.02 dB.
        double sumOfSquares = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sumOfSquares += (double) samples[i] * samples[i];

        // An empty buffer would divide by zero; it counts as silence instead.
        const auto rms = numSamples > 0 ? std::sqrt (sumOfSquares / numSamples) : 0.0;

        levels.channels.push_back ({ juce::Decibels::gainToDecibels (peak, silenceDb),
                                     juce::Decibels::gainToDecibels ((float) rms, silenceDb) });
    }

    return levels;
}

juce::String SignalLevels::describe() const
{
    juce::String text;

    for (size_t i = 0; i < channels.size(); ++i)
        text << "  ch " << (int) i + 1 << ": peak " << formatDb (channels[i].peakDb) << " dBFS, RMS "
             << formatDb (channels[i].rmsDb) << " dBFS\n";

    return text;
}
