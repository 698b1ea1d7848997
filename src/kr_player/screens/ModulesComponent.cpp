/*
 * Sizes the module strip from the processor's highest module position, then places sidebar and
 * strip through ResizeHelper.
 */
#include "ModulesComponent.h"

#include "PluginProcessor.h"

ModulesComponent::ModulesComponent (KestruneProfilerAudioProcessor& processorToUse,
                                    KestruneProfilerAudioProcessorEditor&, const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processorToUse, name)
    , processor (processorToUse)
{
    refreshDivider = 4;
    // Clicks on the panel's own area fall through to what lies behind, while its children still
    // receive theirs.
    setInterceptsMouseClicks (false, true);
    sidebar.setSize (197, 952);
    moduleStrip.setSize (slotWidth, slotHeight);
    addAndMakeVisible (sidebar);
    addAndMakeVisible (moduleStrip);
    setDesignSize (1600, 952);
    resizeStripToChain();
}

void ModulesComponent::resizeStripToChain()
{
    const auto highest = processor.getLastModulePosition();
    // Stored before clamping, so it can exceed the slot count.
    lastModulePosition = highest + 1;
    // A highest position of 3 gives 4 slots, 920 units wide; -1 still gives one slot and 20 gives
    // 15.
    const auto slots = juce::jlimit (0, 14, highest) + 1;
    ResizeHelper->setSize (moduleStrip, slotWidth * slots, slotHeight);
    layoutComponents();
}

void ModulesComponent::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;

    ResizeHelper->setTopLeftPosition (sidebar, 0, 0);
    ResizeHelper->setTopLeftPosition (moduleStrip, stripX, stripY);
}

void ModulesComponent::paint (juce::Graphics&)
{
}
