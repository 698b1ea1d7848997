#pragma once

#include "extensions/juce/AudioApplicationEditor.h"

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;

/** The header bar; a placeholder showing its name until it exists. It already holds the broadcaster that
    its settings popup announces analyser setting changes through. */
class HeaderComponent final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    HeaderComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                     const juce::String& name);

    void paint (juce::Graphics& g) override;

    /** Stands for the settings popup's change broadcaster. */
    juce::ChangeBroadcaster settingsChanges;
};
