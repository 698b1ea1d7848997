#include "PluginProcessor.h"

// The VST3 wrapper's factory entry. Only the plug-in's own shared code compiles this file: tests and tools
// build the processor from the kr_player library directly.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestruneProfilerAudioProcessor();
}
