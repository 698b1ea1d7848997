#pragma once

#include "PresetBrowserComponent.h"

#include <string>

/** The browser of the user's captures. */
class TraceBrowserComponent final : public PresetBrowserComponent
{
public:
    TraceBrowserComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor);

    /** Clears search and filters (when asked), then selects the row of that bank and preset. */
    void selectTrace (const std::string& bank, const std::string& preset, bool clearFirst = true);

    /** Which captures show; 2: the captured compressors. */
    int kindFilter = 0;
    /** Passed on to loadPreset: a chosen compressor capture goes into the second compressor. */
    bool loadIntoSecondCompressor = false;
    std::string selectedBank, selectedPreset;
};
