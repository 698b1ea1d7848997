#pragma once

#include "ModulePreampView.h"

/** The preamp view while the slot plays a captured model: no tape and tube, "INDIVIDUAL MODEL" in place of
    the "COLOR" section. */
class ModulePreampTracedComponent final : public ModulePreampView
{
public:
    ModulePreampTracedComponent (KestruneProfilerAudioProcessor& processor, bool isPreview, const std::string& id);

    void paint (juce::Graphics&) override
    {
    }
};
