#include "PluginProcessor.h"

KestruneProfilerAudioProcessor::KestruneProfilerAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

KestruneProfilerAudioProcessor::~KestruneProfilerAudioProcessor() = default;

void KestruneProfilerAudioProcessor::prepareToPlay (double, int)
{
    setLatencySamples (0);
}

void KestruneProfilerAudioProcessor::releaseResources()
{
}

bool KestruneProfilerAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // The chain processes each input channel into the same output channel.
    return layouts.getMainInputChannelSet() == output;
}

void KestruneProfilerAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Input and output share the buffer and have the same layout, so passing
    // audio through means leaving it as it is. Clear any channel the host
    // gives us beyond the inputs rather than emit whatever it held.
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* KestruneProfilerAudioProcessor::createEditor()
{
    return nullptr;
}

bool KestruneProfilerAudioProcessor::hasEditor() const
{
    return false;
}

const juce::String KestruneProfilerAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

bool KestruneProfilerAudioProcessor::acceptsMidi() const
{
    return false;
}

bool KestruneProfilerAudioProcessor::producesMidi() const
{
    return false;
}

bool KestruneProfilerAudioProcessor::isMidiEffect() const
{
    return false;
}

double KestruneProfilerAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

int KestruneProfilerAudioProcessor::getNumPrograms()
{
    // Hosts expect at least one program, and validators reject an unnamed one.
    return 1;
}

int KestruneProfilerAudioProcessor::getCurrentProgram()
{
    return 0;
}

void KestruneProfilerAudioProcessor::setCurrentProgram (int)
{
}

const juce::String KestruneProfilerAudioProcessor::getProgramName (int)
{
    return "Default";
}

void KestruneProfilerAudioProcessor::changeProgramName (int, const juce::String&)
{
}

void KestruneProfilerAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void KestruneProfilerAudioProcessor::setStateInformation (const void*, int)
{
    // Nothing is stored yet, so any block (including one written by a later
    // version) restores the same, empty state.
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestruneProfilerAudioProcessor();
}
