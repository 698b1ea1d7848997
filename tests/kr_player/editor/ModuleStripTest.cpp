// The module chain panel and the module strip: widths, slots at several scales, and synthesized drags.

#include "EditorFixture.h"

#include "program/ModuleDescriptions.h"

namespace
{
using namespace kestrune::test;

// The suite's environment is registered once, in PluginEditorTest.cpp.

constexpr auto none = ModuleDescriptions::noModule;

// Holds a processor and an open editor whose strip has already been fitted to the chain. Tests
// change positions on the processor and then refit the strip, or drive the strip's mouse and drag
// handlers directly.
struct StripFixture
{
    explicit StripFixture (std::vector<int> positions = {})
    {
        // An empty vector keeps the chain the processor was prepared with. To get an empty chain,
        // pass fifteen zeros.
        if (! positions.empty())
            setChainPositions (*processor, positions);
        // Fits the strip at once instead of leaving it to a later tick, so panel positions can be
        // read straight after construction.
        editor->modulesComponent.resizeStripToChain();
    }

    ModulesViewportChildComponent& strip()
    {
        return editor->modulesComponent.moduleStrip;
    }
    // Panels are indexed by module type, so a panel keeps its index however the chain is
    // reordered.
    IdentifiableModule& panel (ModuleType type)
    {
        return *strip().panels[(std::size_t) type];
    }
    // One slot in whole pixels, cut off: at the opening scale of 0.75, 230 becomes 172, not 172.5.
    int step() const
    {
        return (int) (230 * editor->modulesComponent.ResizeHelper->getScale());
    }
    /** Presses on the panel and drags by dx in strip coordinates, then releases. */
    void dragPanel (ModuleType type, std::initializer_list<int> moves, bool release = true)
    {
        auto& s = strip();
        // The start is read once, before the press. The panel moves during the drag, so later
        // events use strip coordinates, which stay put.
        const auto startX = panel (type).getX() + 40;
        s.mouseDown (mouseEventOn (panel (type), { 40, 100 }));
        // Each offset counts from the press and not from the previous move, so { -step, -2 * step
        // } travels two places in all.
        for (const auto dx : moves)
            s.mouseDrag (mouseEventOn (s, { startX + dx, 100 }));
        // The release happens at the last move, so moves must not be empty.
        if (release)
            s.mouseUp (mouseEventOn (s, { startX + moves.end()[-1], 100 }));
    }
    // A drag from the selector is described by the module type alone, with no source component; x
    // is in strip coordinates.
    juce::DragAndDropTarget::SourceDetails fromSelector (ModuleType type, int x)
    {
        return { juce::var (type), nullptr, { x, 100 } };
    }

    // The order of these members matters: the editor and the undo reference both depend on the
    // processor, which must be built first and go last.
    std::unique_ptr<KestruneProfilerAudioProcessor> processor = makePreparedProcessor();
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor = openEditor (*processor);
    Sorvik::AbstractUndoRedoHandler& undo = processor->getUndoHandler();
};

// Type t sits at position t + 1, so slot and type number run in step.
const std::vector<int> full { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };

TEST (ModuleStrip, WidthFollowsTheHighestPositionAndPanelsTakeTheirSlotsAtEveryScale)
{
    StripFixture f;
    // Read before the loop below overwrites the chain; it is needed again once the default program
    // is back.
    const auto prototypeLast = f.processor->getLastModulePosition();

    struct Width
    {
        const char* chain;
        std::vector<int> positions;
        int designWidth;
    };
    // The strip is one slot longer than the highest position, up to fifteen slots. Position 3
    // gives 4 * 230 = 920, an empty chain gives 230, and positions 15 and 16 both end at 3450.
    const Width widths[] = {
        { "empty", std::vector<int> (15, 0), 230 },
        { "one gap (1 and 3)", { 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 920 },
        { "full", full, 3450 },
        { "stored above 15", { 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 3450 },
    };

    for (const auto& w : widths)
    {
        setChainPositions (*f.processor, w.positions);
        f.editor->modulesComponent.refreshMeters(); // the next tick fits the strip
        EXPECT_EQ (f.editor->modulesComponent.ResizeHelper->getDesignSize (f.strip()).getWidth(), w.designWidth)
            << w.chain;
    }

    // The prototype chain: (last + 1) slots.
    f.processor->resetToDefaultProgram();
    f.editor->modulesComponent.refreshMeters();
    EXPECT_EQ (f.editor->modulesComponent.ResizeHelper->getDesignSize (f.strip()).getWidth(),
               230 * (std::min (prototypeLast, 14) + 1));

    // Slots: x = round ((p - 1) 230 s), size round (229 s) x round (415 s).
    setChainPositions (*f.processor, full);
    struct Scale
    {
        int editorWidth;
        int stripWidth, x2, x15, panelWidth, panelHeight;
    };
    // Every slot is rounded from its design position, so errors do not add up. At 0.75 the second
    // slot starts at 172.5, rounded to 173, while the fifteenth starts at 14 * 172.5 = 2415;
    // fourteen steps of 173 would give 2422.
    for (const auto& c : { Scale { 800, 1725, 115, 1610, 115, 208 }, Scale { 1200, 2588, 173, 2415, 172, 311 },
                           Scale { 1600, 3450, 230, 3220, 229, 415 } })
    {
        f.editor->setSize (c.editorWidth, c.editorWidth * 952 / 1600);
        f.editor->modulesComponent.resizeStripToChain();
        EXPECT_EQ (f.strip().getWidth(), c.stripWidth) << c.editorWidth;
        EXPECT_EQ (f.panel (0).getBounds(), juce::Rectangle<int> (0, 0, c.panelWidth, c.panelHeight)) << c.editorWidth;
        EXPECT_EQ (f.panel (1).getX(), c.x2) << c.editorWidth;
        EXPECT_EQ (f.panel (14).getX(), c.x15) << c.editorWidth;
    }

    // A gap shows as an empty slot; modules out of the chain are hidden.
    setChainPositions (*f.processor, { 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    f.editor->modulesComponent.resizeStripToChain();
    // The last pass of the loop left the editor at scale 1, so position 3 lies at exactly 2 * 230.
    EXPECT_EQ (f.panel (2).getX(), 460);
    EXPECT_FALSE (f.panel (1).isVisible());
    EXPECT_TRUE (f.panel (2).isVisible());
}

TEST (ModuleStrip, AOnePlaceReorderIsOneUndoStepAndUndoRestoresEveryPosition)
{
    StripFixture f ({ 1, 2, 3, 4, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    const auto step = f.step();
    const auto before = chainPositions (*f.processor);
    // Counts are compared with this starting value, since setting up the chain may already have
    // recorded steps.
    const auto steps = f.undo.getNumSteps();

    struct Case
    {
        const char* what;
        ModuleType type;
        std::initializer_list<int> moves;
        const char* expected;
        int newSteps;
    };
    // Each case starts from the chain the previous one left. A panel changes places once it has
    // moved a whole step, 172 pixels here, and each change is its own undo step. In the last case
    // type 3 goes from position 4 to 3 and then to 2, pushing types 2 and 0 back by one each.
    const Case cases[] = {
        { "one pixel short of a step", 0, { step - 1 }, "1 2 3 4 0 5 0 0 0 0 0 0 0 0 0", 0 },
        { "exactly one step right", 0, { step }, "2 1 3 4 0 5 0 0 0 0 0 0 0 0 0", 1 },
        { "the first further left", 1, { -step, -2 * step }, "2 1 3 4 0 5 0 0 0 0 0 0 0 0 0", 0 },
        { "the last further right", 5, { step, 2 * step }, "2 1 3 4 0 5 0 0 0 0 0 0 0 0 0", 0 },
        { "two places left, one step each", 3, { -step, -2 * step }, "3 1 4 2 0 5 0 0 0 0 0 0 0 0 0", 2 },
    };

    for (const auto& c : cases)
    {
        const auto stepsBefore = f.undo.getNumSteps();
        f.dragPanel (c.type, c.moves);
        EXPECT_EQ (chainPositions (*f.processor), c.expected) << c.what;
        EXPECT_EQ (f.undo.getNumSteps() - stepsBefore, c.newSteps) << c.what;
        EXPECT_EQ (f.strip().draggedModule, none) << c.what;
    }

    // Released: every panel ends in its own slot.
    f.editor->modulesComponent.resizeStripToChain();
    // Type 4 is left out because it has no slot. Position 2 comes to 172.5 and rounds to 173, one
    // more than the drag step.
    for (const ModuleType type : { 0, 1, 2, 3, 5 })
        EXPECT_EQ (f.panel (type).getX(), (int) std::lround ((f.processor->getModulePosition (type) - 1) * 230 * 0.75))
            << type;

    // Walks back until the original order returns, and also stops at the starting count or when
    // nothing is left to undo, so the loop cannot run on.
    while (f.undo.getNumSteps() > steps && f.undo.canUndo() && chainPositions (*f.processor) != before)
        ASSERT_TRUE (f.undo.undo());
    EXPECT_EQ (chainPositions (*f.processor), before);

    // A one-place reorder: a single undo brings back all fifteen positions.
    f.dragPanel (2, { step });
    EXPECT_EQ (chainPositions (*f.processor), "1 2 4 3 0 5 0 0 0 0 0 0 0 0 0");
    ASSERT_TRUE (f.undo.undo());
    EXPECT_EQ (chainPositions (*f.processor), before);
}

TEST (ModuleStrip, AModuleDraggedInGoesWhereItEntersAndDraggedOutLeavesWhenTheTimerFires)
{
    StripFixture f ({ 1, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    auto& strip = f.strip();
    const auto s = 0.75;

    struct Case
    {
        const char* what;
        ModuleType type;
        int x;
        const char* expected;
    };
    // The cases build on each other. For the second, x is 172 + 10 = 182, inside slot 2, so the
    // modules from position 2 on move up by one. The third enters beyond the panels and is
    // appended as position 6.
    const Case cases[] = {
        { "left edge", 14, 0, "2 3 0 4 0 0 0 0 0 0 0 0 0 0 1" },
        { "inside the second slot", 9, (int) (230 * s) + 10, "3 4 0 5 0 0 0 0 0 2 0 0 0 0 1" },
        { "right of the last panel", 12, 3000, "3 4 0 5 0 0 0 0 0 2 0 0 6 0 1" },
    };

    // Types 0 to 14 are modules; the values just outside that range, 15 and -1, must be refused.
    EXPECT_TRUE (strip.isInterestedInDragSource (f.fromSelector (14, 0)));
    EXPECT_FALSE (strip.isInterestedInDragSource (f.fromSelector (15, 0)));
    EXPECT_FALSE (strip.isInterestedInDragSource (f.fromSelector (-1, 0)));
    // The module's real panel already appears in the strip on entering, so a floating picture over
    // it would show it twice.
    EXPECT_FALSE (strip.shouldDrawDragImageWhenOver());

    for (const auto& c : cases)
    {
        const auto steps = f.undo.getNumSteps();
        // The chain is written on entering, not on dropping, which is why the undo count is
        // checked before the drop and again after it.
        strip.itemDragEnter (f.fromSelector (c.type, c.x));
        EXPECT_EQ (chainPositions (*f.processor), c.expected) << c.what;
        EXPECT_EQ (f.undo.getNumSteps() - steps, 1) << c.what;
        EXPECT_EQ (strip.draggedModule, c.type);
        EXPECT_TRUE (f.panel (c.type).isVisible());
        EXPECT_EQ (f.panel (c.type).getAlpha(), 1.0f);
        EXPECT_EQ (f.panel (c.type).getX(),
                   (int) std::lround ((f.processor->getModulePosition (c.type) - 1) * 230 * s));

        // Dropped: it stays, nothing more is written.
        strip.itemDropped (f.fromSelector (c.type, c.x));
        EXPECT_EQ (strip.draggedModule, none);
        EXPECT_EQ (f.undo.getNumSteps() - steps, 1) << c.what;
    }

    // Into an empty chain: position 1 wherever it enters.
    setChainPositions (*f.processor, std::vector<int> (15, 0));
    f.editor->modulesComponent.resizeStripToChain();
    // The x of 1000 lies far right of an empty strip, which is a single slot wide, and must not
    // produce a gap.
    strip.itemDragEnter (f.fromSelector (7, 1000));
    EXPECT_EQ (f.processor->getModulePosition (7), 1);

    // Dragged out again: it fades and stays until the strip's timer fires, then goes as one undo step.
    const auto steps = f.undo.getNumSteps();
    strip.itemDragExit (f.fromSelector (7, -5));
    EXPECT_TRUE (strip.isTimerRunning());
    EXPECT_EQ (strip.getTimerInterval(), 220);
    EXPECT_EQ (strip.pendingRemovalModule, 7);
    EXPECT_EQ (f.processor->getModulePosition (7), 1);
    strip.itemDragExit (f.fromSelector (7, -5)); // a second exit while pending does nothing
    strip.itemDragMove (f.fromSelector (7, -5)); // neither do drags arriving in between

    // Called by hand, so the test does not have to wait out the 220 milliseconds.
    strip.timerCallback();
    EXPECT_FALSE (strip.isTimerRunning());
    EXPECT_EQ (f.processor->getModulePosition (7), 0);
    // One step for the whole removal: the repeated exit and the late move have added none.
    EXPECT_EQ (f.undo.getNumSteps() - steps, 1);
    EXPECT_FALSE (f.panel (7).isVisible());
    // The fade is taken back although the panel is hidden; otherwise the module would come back
    // faded the next time it is placed.
    EXPECT_EQ (f.panel (7).getAlpha(), 1.0f);
    EXPECT_EQ (strip.draggedModule, none);
    EXPECT_EQ (strip.pendingRemovalModule, none);
    EXPECT_EQ (f.editor->modulesComponent.ResizeHelper->getDesignSize (strip).getWidth(), 230);

    ASSERT_TRUE (f.undo.undo());
    EXPECT_EQ (f.processor->getModulePosition (7), 1);
}

TEST (ModuleStrip, ALockedModuleStaysAndItsButtonsNeverStartADrag)
{
    StripFixture f ({ 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    auto& strip = f.strip();
    auto& eq = f.panel (0);

    // Pressing the lock toggle locks the module; the press stays with the button, so nothing is dragged.
    eq.lockButton.triggerClick();
    // triggerClick posts a message instead of acting at once, so the loop has to run before the
    // result can be checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (f.processor->getSessionMetadata ("LockControlsPreEq"), nlohmann::json (true));
    // The event comes from the button and not from the panel around it. The strip must not pick up
    // a module, so even the following drag over two steps has nothing to move.
    strip.mouseDown (mouseEventOn (eq.lockButton, { 5, 60 }));
    EXPECT_EQ (strip.draggedModule, none);
    strip.mouseDrag (mouseEventOn (strip, { 5 + 2 * f.step(), 60 }));
    EXPECT_EQ (chainPositions (*f.processor), "1 2 3 0 0 0 0 0 0 0 0 0 0 0 0");

    // Refreshes keep it in place and locked.
    for (int tick = 0; tick < 8; ++tick)
        f.editor->modulesComponent.refreshMeters();
    eq.refreshState();
    EXPECT_TRUE (eq.lockButton.getToggleState());
    EXPECT_EQ (f.processor->getModulePosition (0), 1);

    // A chain change made elsewhere (the remove button) reaches the strip without a drag.
    f.panel (1).removeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // The click has changed the chain in the processor; this tick brings the panels in line with
    // it.
    f.editor->modulesComponent.refreshMeters();
    // Removing position 2 closes the gap, so type 2 moves from position 3 to 2.
    EXPECT_EQ (chainPositions (*f.processor), "1 0 2 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_FALSE (f.panel (1).isVisible());
    EXPECT_EQ (f.panel (2).getX(), (int) std::lround (230 * 0.75));
}
} // namespace

namespace
{
TEST (ModuleStrip, WithEveryModulePlacedEachSlotShowsItsOwnPanel)
{
    StripFixture f (full);
    // At full size the scale is 1, so slots start at whole multiples of 230 and pixels can be
    // picked by design coordinates.
    f.editor->setSize (1600, 952);
    f.editor->modulesComponent.resizeStripToChain();
    auto& strip = f.strip();
    ASSERT_EQ (strip.getWidth(), 3450);

    // Renders the whole strip, including what the viewport would cut off.
    const auto image = strip.createComponentSnapshot (strip.getLocalBounds());
    const auto folder = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getSiblingFile ("editor-screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile ("strip-all-modules.png");
    // A juce::FileOutputStream appends to an existing file, so an image from an earlier run has to
    // go first.
    file.deleteFile();
    {
        // The inner scope closes the stream, so the file is completely written before the test
        // goes on.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // Each slot holds a drawn panel (its background is not the strip's empty colour) and the gaps stay empty.
    for (int slot = 0; slot < 15; ++slot)
    {
        // A panel is 229 wide in a slot of 230. Offset 114 is its middle and offset 229 the one
        // free column; for the last slot that is 3449, still inside the image.
        EXPECT_NE (image.getPixelAt (slot * 230 + 114, 200), image.getPixelAt (slot * 230 + 229, 200)) << slot;
        EXPECT_TRUE (f.panel (slot).isVisible());
        EXPECT_EQ (f.panel (slot).getX(), slot * 230);
    }
}
} // namespace
