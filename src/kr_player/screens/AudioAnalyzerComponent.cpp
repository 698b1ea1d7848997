/*
 * Keeps the sample rate and block size it is handed and paints a labelled placeholder, while each
 * view counts the change callbacks it receives.
 */
#include "AudioAnalyzerComponent.h"

#include "PlaceholderPainting.h"
#include "PluginProcessor.h"

AudioAnalyzerComponent::View::View (const juce::String& name)
    : juce::Component (name)
{
}

void AudioAnalyzerComponent::View::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // JUCE may merge several change messages into one callback, so this counts deliveries rather
    // than changes.
    ++changesHeard;
}

AudioAnalyzerComponent::AudioAnalyzerComponent (KestruneProfilerAudioProcessor& processor, const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processor, name)
{
    setDesignSize (1389, 440);
}

void AudioAnalyzerComponent::setSampleRate (float rate)
{
    sampleRate = rate;
}

void AudioAnalyzerComponent::setBlockSize (int size)
{
    blockSize = size;
}

void AudioAnalyzerComponent::paint (juce::Graphics& g)
{
    paintPlaceholder (g, getLocalBounds(), "Analyzer");
}
