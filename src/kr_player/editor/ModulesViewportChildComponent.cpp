/*
 * Shows the chain as a row of panels and turns drags into chain edits. A panel grabbed in the
 * strip and a module brought in from outside share the same drag state and the same movement code,
 * which writes each change to the processor as it happens, so a release has nothing left to store.
 * Panels are then placed from the positions read back. Dragging a module out only starts a fade
 * and the timer; until that fires, the module stays in the chain and the drag state is kept.
 */
#include "ModulesViewportChildComponent.h"

#include "ModulePanelFactory.h"
#include "ModulesComponent.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
constexpr auto none = ModuleDescriptions::noModule;

// The drag's description carries the module type as a number. It becomes an index into the panels,
// so its range has to be checked first, as isInterestedInDragSource and itemDragExit do.
ModuleType draggedType (const juce::DragAndDropTarget::SourceDetails& details)
{
    return static_cast<int> (details.description);
}

int animationMs (int position)
{
    return position <= 4 ? 150 : position <= 8 ? 200 : 300;
}
} // namespace

ModulesViewportChildComponent::ModulesViewportChildComponent (KestruneProfilerAudioProcessor& processorToUse,
                                                              KestruneProfilerAudioProcessorEditor& editorToUse,
                                                              juce::Viewport& viewportToUse,
                                                              ModulesComponent& ownerToUse)
    : Sorvik::juce_ext::AudioApplicationEditor (processorToUse, "Modules")
    , processor (processorToUse)
    , editor (editorToUse)
    , viewport (viewportToUse)
    , owner (ownerToUse)
    , animator (juce::Desktop::getInstance().getAnimator())
{
    refreshDivider = 4;

    for (ModuleType m = 0; m < ModuleDescriptions::numModuleTypes; ++m)
    {
        panels.push_back (createModulePanel (m, processor, false));
        addChildComponent (*panels.back());
        // The panel itself only: clicks on its controls stay with them.
        panels.back()->addMouseListener (this, false);
    }

    setDesignSize (ModuleDescriptions::numModuleTypes * slotPitch, panelHeight);
}

ModulesViewportChildComponent::~ModulesViewportChildComponent()
{
    pendingRemovalPanel = nullptr;

    // The animator belongs to the desktop and outlives the strip, so its work on the panels is
    // stopped, without jumping to the end positions, before they are destroyed.
    for (auto& panel : panels)
        animator.cancelAnimation (panel.get(), false);

    while (! panels.empty())
        panels.pop_back();
}

double ModulesViewportChildComponent::scale() const
{
    return owner.ResizeHelper != nullptr ? owner.ResizeHelper->getScale() : 1.0;
}

// Reads each module's position from the processor and moves its panel there. The excluded module's
// panel is left wholly alone, which keeps a dragged panel under the mouse and a fading one from
// being brought back to full alpha.
void ModulesViewportChildComponent::arrangePanels (ModuleType excludedModule, bool atUnitScale, bool animate)
{
    const auto s = atUnitScale ? 1.0 : scale();
    const auto pitch = slotPitch * s;
    // Halves round away from zero, as the resize helper rounds the strip itself.
    const auto w = static_cast<int> (std::lround (panelWidth * s));
    const auto h = static_cast<int> (std::lround (panelHeight * s));
    const auto animated = animate && ! atUnitScale;

    for (auto& panel : panels)
    {
        const auto m = panel->getModuleType();

        if (excludedModule != none && m == excludedModule)
            continue;

        const auto p = processor.getModulePosition (m);

        if (p <= 0)
        {
            if (panel->isVisible())
            {
                panel->setVisible (false);
                panel->setAlpha (1.0f);
            }
            continue;
        }

        // The product is rounded, not the pitch, so that errors do not add up along the row: at
        // scale 1.25 the pitch is 287.5 and slot 3 starts at 575, where a pitch rounded to 288
        // would give 576.
        const juce::Rectangle<int> target (static_cast<int> (std::lround ((p - 1) * pitch)), 0, w, h);

        if (! panel->isVisible())
            panel->setVisible (true);

        if (animated)
        {
            // The target alpha of 1 also fades in a panel that insertModuleAt has just made
            // transparent.
            animator.animateComponent (panel.get(), target, 1.0f, animationMs (p), false, 0.0, 0.0);
        }
        else
        {
            // An animation still running would go on moving the panel after its bounds are set
            // here.
            animator.cancelAnimation (panel.get(), true);
            panel->setBounds (target);
            panel->setAlpha (1.0f);
        }
    }

    repaint();
}

void ModulesViewportChildComponent::layoutComponents()
{
    // The first layout uses scale 1 whatever the owner's scale is; later ones follow the owner.
    arrangePanels (none, firstLayout, false);
    firstLayout = false;

    if (draggedPanel != nullptr)
        dragStartPanelX = draggedPanel->getX();
}

void ModulesViewportChildComponent::refreshState()
{
    bool changed = false;

    for (auto& panel : panels)
    {
        const auto inChain = processor.getModulePosition (panel->getModuleType()) > 0;

        if (panel->isVisible() != inChain)
        {
            // A panel that has just joined the chain still has old bounds, so it stays transparent
            // until it is placed. One that is fading out for removal counts as in the chain until
            // the timer fires, and is not touched here.
            panel->setVisible (inChain);
            panel->setAlpha (inChain ? 0.0f : 1.0f);
            changed = true;
        }
    }

    // The editor's update re-fits the strip, which places the panels and restores their alpha.
    if (changed && draggedModule == none)
        editor.triggerAsyncUpdate();
}

void ModulesViewportChildComponent::refreshMeters()
{
    for (auto& panel : panels)
        if (isShowingOnThisTick (*panel))
            panel->timerCallback();
}

void ModulesViewportChildComponent::startDragging (ModuleType type)
{
    draggedModule = type;
    draggedPanel = panels[static_cast<size_t> (type)].get();
    draggedPanel->toFront (false);
    dragStartPanelX = draggedPanel->getX();
}

void ModulesViewportChildComponent::endDragging()
{
    draggedModule = none;
    draggedPanel = nullptr;
}

void ModulesViewportChildComponent::mouseDown (const juce::MouseEvent& e)
{
    // The strip gets its own clicks here as well as those of the panels it listens to; for its own
    // the cast gives null and no drag starts.
    auto* panel = dynamic_cast<IdentifiableModule*> (e.eventComponent);

    if (panel == nullptr || panel->getModuleType() == none)
        return;

    startDragging (panel->getModuleType());
    // Measured in the strip's coordinates, because the panel itself moves during the drag.
    dragStartMouseX = e.getEventRelativeTo (this).x;
}

void ModulesViewportChildComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedModule == none)
        return;

    const auto inViewport = e.getEventRelativeTo (&viewport);
    dragPanelTo (e.getEventRelativeTo (this).x, inViewport.x, inViewport.y);
}

void ModulesViewportChildComponent::mouseUp (const juce::MouseEvent&)
{
    if (draggedModule == none)
        return;

    // The drag state is cleared and nothing is excluded from the arrangement, so the released
    // panel glides into the slot its swaps have earned.
    endDragging();
    arrangePanels (none, false, true);
    beginDragAutoRepeat (0);
}

// Moves the dragged panel with the mouse and swaps it with a neighbour once the mouse has
// travelled a full slot from the drag's start. The x is in strip coordinates; the other two are in
// the viewport's and serve only the scrolling.
void ModulesViewportChildComponent::dragPanelTo (int x, int viewportX, int viewportY)
{
    if (draggedPanel == nullptr)
        return;

    const auto s = scale();
    const auto stripWidth = getWidth();
    const auto delta = juce::jlimit (0, stripWidth, x) - dragStartMouseX;
    const auto maxX = stripWidth - static_cast<int> (std::lround (panelWidth * s));

    draggedPanel->setTopLeftPosition (juce::jlimit (0, juce::jmax (0, maxX), dragStartPanelX + delta), 0);

    const auto p = processor.getModulePosition (draggedModule);
    const auto step = static_cast<int> (slotPitch * s);

    // One swap per call, with the start moved on by one slot so that the panel does not jump. At
    // scale 1, a drag begun at mouse 100 with the panel at 0 reaches 340: delta is 240 and the
    // step 230, so the modules swap and the starts become 330 and 230. The next event at 340 gives
    // delta 10 and panel x 240, as before.
    if (delta >= step && p < processor.getLastModulePosition())
    {
        moveDraggedPanel (+1);
        dragStartMouseX = x - (delta - step);
        dragStartPanelX = draggedPanel->getX() - (delta - step);
    }
    else if (delta <= -step && p >= 2)
    {
        moveDraggedPanel (-1);
        dragStartMouseX = x - (delta + step);
        dragStartPanelX = draggedPanel->getX() - (delta + step);
    }

    // A resting mouse keeps producing drags, so the viewport keeps scrolling at its edges.
    beginDragAutoRepeat (10);
    // Scrolling shifts the strip under a resting mouse, so the next repeated drag arrives with a
    // new x and the panel keeps up.
    viewport.autoScroll (viewportX, viewportY, 30, 10);
}

// Finds the neighbour by its position in the chain and swaps the two; if no other module holds
// that position, nothing happens. The dragged panel is left out of the arrangement, so only the
// neighbour glides across.
void ModulesViewportChildComponent::moveDraggedPanel (int direction)
{
    const auto target = processor.getModulePosition (draggedModule) + direction;

    for (auto& panel : panels)
    {
        const auto m = panel->getModuleType();

        if (m != draggedModule && processor.getModulePosition (m) == target)
        {
            processor.swapModulesInChain (draggedModule, m, true);
            arrangePanels (draggedModule, false, true);
            return;
        }
    }
}

void ModulesViewportChildComponent::insertModuleAt (ModuleType type, int x)
{
    jassert (processor.getModulePosition (type) == 0);

    const auto step = slotPitch * scale();
    auto position = 1;

    // At scale 1 an x of 500 gives 500 / 230 = 2.17, rounded up to position 3. An x of 0 is raised
    // to 1, and a point beyond the chain is lowered to the place just after its last module.
    if (step > 0.0)
        position = juce::jlimit (1, processor.getLastModulePosition() + 1,
                                 static_cast<int> (std::ceil (static_cast<double> (x) / step)));

    processor.insertModuleInChain (type, position, true, true);

    auto& panel = *panels[static_cast<size_t> (type)];
    panel.setVisible (true);
    panel.setAlpha (0.0f);
    arrangePanels (none, false, true);
}

bool ModulesViewportChildComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto m = draggedType (details);
    return m >= 0 && m < ModuleDescriptions::numModuleTypes;
}

void ModulesViewportChildComponent::itemDragEnter (const SourceDetails& details)
{
    const auto m = draggedType (details);
    const auto x = details.localPosition.x;

    // The order matters: the insertion changes the last position, the fit then sizes the strip for
    // it and puts the panels in their slots without animation, and only then does startDragging
    // read a settled x as the panel's start.
    insertModuleAt (m, x);
    owner.resizeStripToChain();
    startDragging (m);
    dragStartMouseX = x;
}

void ModulesViewportChildComponent::itemDragMove (const SourceDetails& details)
{
    const auto inViewport = viewport.getLocalPoint (this, details.localPosition);
    dragPanelTo (details.localPosition.x, inViewport.x, inViewport.y);
}

void ModulesViewportChildComponent::itemDragExit (const SourceDetails& details)
{
    const auto m = draggedType (details);

    // A removal is already on its way, and a second exit must not restart its delay.
    if (isTimerRunning())
        return;

    auto* panel = (m >= 0 && m < ModuleDescriptions::numModuleTypes) ? panels[static_cast<size_t> (m)].get() : nullptr;

    if (panel != nullptr && panel->isVisible())
    {
        // The panel fades where it stands. The fade takes 200 ms and the timer 220, so it has
        // ended when the module is taken out.
        animator.animateComponent (panel, panel->getBounds(), 0.0f, fadeOutMs, false, 0.0, 0.0);
        pendingRemovalPanel = panel;
        pendingRemovalModule = m;
        startTimer (removalDelayMs);
        arrangePanels (m, false, true);
    }
    else if (draggedModule == m)
    {
        if (m != none)
        {
            endDragging();
            arrangePanels (none, false, true);
        }
        beginDragAutoRepeat (0);
    }
}

void ModulesViewportChildComponent::itemDropped (const SourceDetails&)
{
    // The module went in on entry and was reordered while moving: nothing is left to write.
    if (draggedModule != none)
    {
        endDragging();
        arrangePanels (none, false, true);
    }
    beginDragAutoRepeat (0);
}

void ModulesViewportChildComponent::timerCallback()
{
    // Makes the timer fire once per exit; itemDragExit also takes a running timer to mean that a
    // removal is pending.
    stopTimer();

    if (pendingRemovalPanel != nullptr && pendingRemovalModule != none)
    {
        processor.removeModuleFromChain (pendingRemovalModule, true);
        // The panel is hidden with its alpha back at 1, ready for its next showing, before the fit
        // places the panels that remain.
        animator.cancelAnimation (pendingRemovalPanel.getComponent(), false);
        pendingRemovalPanel->setVisible (false);
        pendingRemovalPanel->setAlpha (1.0f);
        owner.resizeStripToChain();

        // The exit left the drag state set during the fade, so it is ended here, along with the
        // repeated drag events.
        if (draggedModule == pendingRemovalModule)
        {
            endDragging();
            beginDragAutoRepeat (0);
        }

        pendingRemovalPanel = nullptr;
        pendingRemovalModule = none;
    }
}
