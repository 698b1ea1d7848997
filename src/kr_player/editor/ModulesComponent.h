#pragma once

#include "ModulesViewportChildComponent.h"
#include "editor/panels/ModuleMetersAndLevels.h"
#include "editor/sidebar/SidebarComponent.h"
#include "extensions/juce/AudioApplicationEditor.h"

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;

/**
    The module chain panel: the sidebar on the left, the horizontally scrolling module strip at the bottom and
    the meters column on the right; it keeps the strip's width in step with the chain and ticks the sidebar,
    the strip and the meters.
*/
class ModulesComponent final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    static constexpr int slotWidth = ModulesViewportChildComponent::slotPitch;
    static constexpr int slotHeight = ModulesViewportChildComponent::panelHeight;

    ModulesComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                      const juce::String& name);
    ~ModulesComponent() override;

    /** Fits the strip to the chain: (highest position clamped to 0..14) + 1 slots, then re-lays it out. */
    void resizeStripToChain();

    void refreshMeters() override;
    void layoutComponents() override;
    void paint (juce::Graphics&) override
    {
    }

    KestruneProfilerAudioProcessor& processor;
    SidebarComponent sidebar;
    ModulesViewportChildComponent moduleStrip;
    juce::Viewport moduleStripViewport;
    ModuleMetersAndLevels metersAndLevels;
    /** The highest module position + 1 as of the last fit; -1 before the first. */
    int lastPositionSeen = -1;
};
