/*
 * Gives processor tests a running JUCE, a ready-to-play processor and a test signal. The
 * environment brings JUCE up before the first test and down after the last, so processors must be
 * created and destroyed within tests.
 */
#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kestrune::test
{
/** JUCE's message manager and GUI for the whole suite. */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        // Shuts JUCE down here, while main still runs, rather than during static destruction.
        initialiser.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// GoogleTest owns and deletes the environment; being inline, it registers once however many
// sources include this header.
inline const auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

/** A processor on mono or stereo buses, prepared for the rate and block size. */
inline std::unique_ptr<KestruneProfilerAudioProcessor> makeProcessor (int numChannels, double sampleRate = 48000.0,
                                                                      int blockSize = 512)
{
    auto processor = std::make_unique<KestruneProfilerAudioProcessor>();
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (processor->setBusesLayout (layout));
    // Calling prepareToPlay directly does not set getSampleRate() and getBlockSize(), so they are
    // stored first.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

inline juce::AudioBuffer<float> sine (int numChannels, int numSamples, float amplitude = 0.25f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    // Channels differ in frequency, exposing swaps: at sample 1 they hold about 0.0125 and 0.025.
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * std::sin (0.05f * (float) i * (float) (channel + 1)));

    return buffer;
}
} // namespace kestrune::test
