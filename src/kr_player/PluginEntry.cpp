#include "PluginProcessor.h"
#include "PluginUnloadOwner.h"

namespace
{
// Built before every other static object of the shared object, so destroyed after all of them: what the plug-in
// keeps for the process goes back as the host unloads it (see PluginUnloadOwner).
PluginUnloadOwner unloadOwner __attribute__ ((init_priority (101)));
} // namespace

// The VST3 wrapper's factory entry. Only the plug-in's own shared code compiles this file: tests and tools
// build the processor from the kr_player library directly.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestruneProfilerAudioProcessor();
}
