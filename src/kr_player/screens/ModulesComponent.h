#pragma once

#include "NamedPlaceholder.h"
#include "extensions/juce/AudioApplicationEditor.h"

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;

/**
    The module chain panel: the sidebar on the left and the module strip, one 230-unit slot per chain
    position. The sidebar and the strip's panels are placeholders until their screens exist.
*/
class ModulesComponent final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    static constexpr int slotWidth = 230, slotHeight = 415;
    static constexpr int stripX = 204, stripY = 527;

    ModulesComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                      const juce::String& name);

    /** Fits the strip to the chain: (highest position clamped to 0..14) + 1 slots. */
    void resizeStripToChain();

    void layoutComponents() override;
    void paint (juce::Graphics& g) override;

    /** The highest module position + 1, as of the last fit. */
    int lastModulePosition = 1;

    NamedPlaceholder sidebar { "Sidebar" };
    NamedPlaceholder moduleStrip { "ModuleStrip" };

private:
    KestruneProfilerAudioProcessor& processor;
};
