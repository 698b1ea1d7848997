/*
 * Lays out the sidebar, the scrolling module strip and the meters, and passes each of its own
 * meter refreshes on to them. The same refresh polls the processor's highest module position and
 * re-fits the strip when it has changed, so a chain that grows or shrinks needs no separate
 * notification. The viewport shows the strip without owning it.
 */
#include "ModulesComponent.h"

#include "PluginProcessor.h"

// The strip is constructed before the viewport it is given and before this object is complete, so
// its constructor may only keep the two references.
ModulesComponent::ModulesComponent (KestruneProfilerAudioProcessor& processorToUse,
                                    KestruneProfilerAudioProcessorEditor& editor, const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processorToUse, name)
    , processor (processorToUse)
    , sidebar (processorToUse, editor, "Sidebar")
    , moduleStrip (processorToUse, editor, moduleStripViewport, *this)
    , metersAndLevels (processorToUse, "ModuleMetersAndLevels")
{
    refreshDivider = 4;
    setInterceptsMouseClicks (false, true);

    addAndMakeVisible (sidebar);

    addAndMakeVisible (moduleStripViewport);
    moduleStripViewport.setViewedComponent (&moduleStrip, false);
    moduleStripViewport.setScrollBarsShown (false, true, false, false);
    // At scale 1 this leaves 11 under the 415-high panels, enough for the 10-thick scroll bar.
    moduleStripViewport.setSize (1398, 426);

    addAndMakeVisible (metersAndLevels);

    setDesignSize (1600, 952);
}

ModulesComponent::~ModulesComponent()
{
    moduleStripViewport.setViewedComponent (nullptr, false);
}

void ModulesComponent::resizeStripToChain()
{
    const auto last = processor.getLastModulePosition();
    lastPositionSeen = last + 1;
    // A last position of 3 gives four slots, 920 wide at scale 1; a last position of 0 still gives
    // one.
    ResizeHelper->setSize (moduleStrip, slotWidth * (juce::jlimit (0, 14, last) + 1), slotHeight);
    // Also when the size did not change: the panels go to their slots without animation.
    moduleStrip.resized();

    // The layout has just put the dragged panel back in its slot, so the next drag event must
    // offset it from there and not from its old start.
    if (moduleStrip.draggedPanel != nullptr && moduleStrip.draggedPanel->isVisible())
        moduleStrip.dragStartPanelX = moduleStrip.draggedPanel->getX();
}

void ModulesComponent::refreshMeters()
{
    sidebar.timerCallback();

    // The strip's own timer is its delayed removal, so its tick is given here.
    if (isShowingOnThisTick (moduleStrip))
    {
        moduleStrip.refreshMeters();
        if (++moduleStrip.tickCount % static_cast<std::uint64_t> (moduleStrip.refreshDivider) == 0)
            moduleStrip.refreshState();
    }

    metersAndLevels.timerCallback();

    if (lastPositionSeen != processor.getLastModulePosition() + 1)
        resizeStripToChain();
}

void ModulesComponent::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;

    ResizeHelper->setTopLeftPosition (sidebar, 1, 61);
    ResizeHelper->setTopLeftPosition (moduleStripViewport, 202, 522);
    // The strip is the viewport's content: its scroll position places it; only its size follows the scale.
    if (const auto design = ResizeHelper->getDesignSize (moduleStrip); ! design.isEmpty())
        ResizeHelper->setSize (moduleStrip, design.getWidth(), design.getHeight());
    ResizeHelper->setTopLeftPosition (metersAndLevels, 1366, 62);
    moduleStripViewport.setScrollBarThickness (static_cast<int> (ResizeHelper->getScale() * 10.0));
}
