/*
 * Builds a repeatable test buffer whose content depends just on the arguments. The buffer is
 * cleared first and the chosen kind then writes over the silence.
 */
#include "TestSignal.h"

namespace TestSignal
{
bool isKnownKind (const juce::String& kind)
{
    return kind == "sine" || kind == "impulse" || kind == "noise";
}

juce::AudioBuffer<float> make (const juce::String& kind, int numChannels, double sampleRate, double seconds)
{
    // At least one sample, so the impulse has a place to go even when rate times seconds rounds to
    // zero.
    const auto numSamples = juce::jmax (1, juce::roundToInt (sampleRate * seconds));
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();

    constexpr float amplitude = 0.5f;

    if (kind == "sine")
    {
        // At 48000 Hz this is a 48th of a turn, so the sine repeats after 48 samples.
        const auto phaseStep = juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto sample = amplitude * (float) std::sin (phaseStep * i);

            for (int channel = 0; channel < numChannels; ++channel)
                buffer.setSample (channel, i, sample);
        }
    }
    else if (kind == "impulse")
    {
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.setSample (channel, 0, 1.0f);
    }
    else if (kind == "noise")
    {
        // One generator runs on through the channels, so each continues the sequence where the
        // previous one stopped.
        juce::Random random (0x4b52);

        // nextFloat lies from 0 up to but not including 1, which maps to -0.5 up to just below
        // 0.5.
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    }

    return buffer;
}
} // namespace TestSignal
