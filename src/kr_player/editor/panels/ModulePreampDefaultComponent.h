#pragma once

#include "ModulePreampView.h"

/** The preamp view of the stock tube-and-tape model, with the "COLOR" section's tape and tube amounts. */
class ModulePreampDefaultComponent final : public ModulePreampView
{
public:
    ModulePreampDefaultComponent (KestruneProfilerAudioProcessor& processor, bool isPreview, const std::string& id);

    /** The patch of the module background behind the "COLOR" section caption. */
    void paint (juce::Graphics& g) override;
};
