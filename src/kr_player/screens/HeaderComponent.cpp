#include "HeaderComponent.h"

#include "PlaceholderPainting.h"
#include "PluginProcessor.h"

HeaderComponent::HeaderComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor&,
                                  const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processor, name)
{
    setDesignSize (1402, 61);
}

void HeaderComponent::paint (juce::Graphics& g)
{
    // The right quarter: the global search box sits over the middle.
    paintPlaceholder (g, getLocalBounds().removeFromRight (getWidth() / 4).reduced (4), "Header");
}
