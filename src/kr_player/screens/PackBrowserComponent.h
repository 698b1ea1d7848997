#pragma once

#include "PresetBrowserComponent.h"

/** The browser of the artist packs' presets. */
class PackBrowserComponent final : public PresetBrowserComponent
{
public:
    PackBrowserComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor);

    /** Selects the pack when the profiles manager lists it, stores it under "PackBrowserActivePack", clears
        search and selection and filters again; an unknown id is ignored. */
    void setActivePack (const juce::String& packId);

    /** 1: browse every pack at once. */
    int browseMode = 0;
    juce::String activePack;
};
