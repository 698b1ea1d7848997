#pragma once

#include "IdentifiableModule.h"

#include <memory>
#include <vector>

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;
class ModulesComponent;

/**
    The module strip: one panel per module type, those in the chain shown side by side in chain order. A
    panel dragged sideways swaps places with its neighbour (one undo step per swap); a module dragged in from
    the selector is inserted where it enters and follows the mouse; dragged out again, it fades and is
    removed when the strip's timer fires. Positions are read from the processor at each use and written only
    through its chain operations. Message thread only.
*/
class ModulesViewportChildComponent final : public Sorvik::juce_ext::AudioApplicationEditor,
                                            public juce::DragAndDropTarget
{
public:
    static constexpr int slotPitch = 230, panelWidth = 229, panelHeight = 415;
    static constexpr int removalDelayMs = 220, fadeOutMs = 200;

    ModulesViewportChildComponent (KestruneProfilerAudioProcessor& processor,
                                   KestruneProfilerAudioProcessorEditor& editor, juce::Viewport& viewport,
                                   ModulesComponent& owner);
    ~ModulesViewportChildComponent() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics&) override
    {
    }
    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;
    /** Carries out a pending removal; the strip's timer serves nothing else. */
    void timerCallback() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override
    {
        return false;
    }

    /** Index = module type. */
    std::vector<std::unique_ptr<IdentifiableModule>> panels;

    ModuleType draggedModule = ModuleDescriptions::noModule;
    juce::Component* draggedPanel = nullptr;
    int dragStartPanelX = 0, dragStartMouseX = 0;
    juce::Component::SafePointer<juce::Component> pendingRemovalPanel;
    ModuleType pendingRemovalModule = ModuleDescriptions::noModule;

private:
    /** Places every panel in the chain at its slot (skipping excludedModule) and hides the others. */
    void arrangePanels (ModuleType excludedModule, bool atUnitScale, bool animate);
    void dragPanelTo (int x, int viewportX, int viewportY);
    void moveDraggedPanel (int direction);
    void insertModuleAt (ModuleType type, int x);
    void startDragging (ModuleType type);
    void endDragging();
    double scale() const;

    KestruneProfilerAudioProcessor& processor;
    KestruneProfilerAudioProcessorEditor& editor;
    juce::Viewport& viewport;
    ModulesComponent& owner;
    juce::ComponentAnimator& animator;
    bool firstLayout = true;
};
