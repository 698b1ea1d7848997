/*
 * Remembers a bank and preset as the selection, by default after resetting the search and filters.
 */
#include "TraceBrowserComponent.h"

#include "PluginProcessor.h"

TraceBrowserComponent::TraceBrowserComponent (KestruneProfilerAudioProcessor& processor,
                                              KestruneProfilerAudioProcessorEditor& editor)
    : PresetBrowserComponent (processor, editor, "TraceBrowserComponent")
{
}

void TraceBrowserComponent::selectTrace (const std::string& bank, const std::string& preset, bool clearFirst)
{
    // With clearFirst false the search text stays as it was.
    if (clearFirst)
        resetSearchAndFilters();

    selectedBank = bank;
    selectedPreset = preset;
}
