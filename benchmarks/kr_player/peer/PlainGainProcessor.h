#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/**
    The peer the plug-in's opening, editor and paced processing are measured beside: a plain JUCE stereo gain with
    one parameter, built with the same JUCE and nothing of ours. Its editor draws the last samples as a scope at
    30 frames a second over the area of our editor, the least an editor with a live display does.
*/
class PlainGainProcessor final : public juce::AudioProcessor
{
public:
    static constexpr int scopeLength = 2048;

    PlainGainProcessor();

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& name) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int size) override;

    juce::AudioParameterFloat& getGain() noexcept
    {
        return *gain;
    }

    /** The scope's samples (the left channel), oldest first from the write position; the editor reads them as they
        lie, a torn frame being of no matter to a display. */
    const std::array<float, scopeLength>& getScopeSamples() const noexcept
    {
        return scope;
    }
    int getScopeWritePosition() const noexcept
    {
        return scopeWrite.load (std::memory_order_acquire);
    }

private:
    juce::AudioParameterFloat* gain;
    float appliedGain = 1.0f;
    std::array<float, scopeLength> scope {};
    std::atomic<int> scopeWrite { 0 };
};
