// The module panel base (lock and remove) and the panel factory's full and preview panels.

#include "EditorFixture.h"

#include "editor/ModulePanelFactory.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"

namespace
{
using namespace kestrune::test;

// The suite's environment is registered once, in PluginEditorTest.cpp.

/** The first title in the panel or, for panels made of views, in its first view that shows one. */
juce::String titleOf (const juce::Component& panel)
{
    // Direct children come first, so a panel with a title of its own never takes one from a nested
    // view.
    for (auto* child : panel.getChildren())
        if (auto* title = dynamic_cast<const Sorvik::juce_ext::ModuleHeaderLabel*> (child))
            return title->getText();
    // Searches each child in turn by the same rule. A hidden child's title is passed over, so a
    // panel with several views gives the title of the one switched to visible.
    for (auto* child : panel.getChildren())
        if (const auto text = titleOf (*child); child->isVisible() && text.isNotEmpty())
            return text;
    return {};
}

/** The switch bound to the module's status: the first filmstrip switch after the base's lock and remove. */
juce::Button& statusOf (IdentifiableModule& panel)
{
    // Relies on child order: the first button that is neither lock nor remove is taken as the
    // status switch. A new button added ahead of it in a panel would be picked instead.
    for (auto* child : panel.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child);
            button != nullptr && button != &panel.lockButton && button != &panel.removeButton)
            return *button;
    throw std::logic_error ("no status switch");
}

TEST (ModulePanelFactory, BuildsEveryTypeWithItsIdTitleAndDesignSizeAndRefusesOthers)
{
    auto processor = makePreparedProcessor();

    struct Case
    {
        const char* id;
        const char* title;
    };
    // Indexed by module type, so the order must follow the type numbers. Ids are not unique: types
    // 3 and 11 share "ModuleCompressors" and types 6 to 8 share "Modules", so only the title tells
    // those apart.
    const Case cases[] = {
        { "Module PreEq Default", "EQ1" },
        { "ModulePreamps", "COLOR" },
        { "ModuleTransientShaper", "SHAPER" },
        { "ModuleCompressors", "COMPRESSOR" },
        { "ModuleDeesser", "DEESSER" },
        { "Module PostEq Default", "EQ2" },
        { "Modules", "DELAY" },
        { "Modules", "REVERB" },
        { "Modules", "LIMITER" },
        { "ModuleClipper", "CLIPPER" },
        { "Module Eq3 Default", "EQ3" },
        { "ModuleCompressors", "COMPRESSOR 2" },
        { "ModuleLoFi", "LOFI" },
        { "ModuleCassette", "CASSETTE" },
        { "ModuleGate", "GATE" },
    };

    // Full and preview panels have to agree in id, title and size, so both go through the same
    // checks.
    for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
        for (const bool preview : { false, true })
        {
            auto panel = createModulePanel (type, *processor, preview);
            ASSERT_NE (panel, nullptr) << type;
            EXPECT_EQ (panel->getModuleType(), type);
            EXPECT_EQ (panel->getName(), cases[type].id) << type;
            EXPECT_EQ (titleOf (*panel), juce::String (cases[type].title)) << type;
            EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 229, 415)) << type;
            EXPECT_EQ (panel->ResizeHelper->getDesignWidth(), 229);
            EXPECT_EQ (panel->ResizeHelper->getDesignHeight(), 415);
        }

    // Just below the range, just above it and far above: each gives a null pointer, not an
    // exception.
    for (const int type : { -1, 15, 100 })
        EXPECT_EQ (createModulePanel (type, *processor, false), nullptr) << type;
}

TEST (ModulePanelFactory, APreviewShowsItsModuleOffAndWritesNothing)
{
    auto processor = makePreparedProcessor();
    const auto statusIndex = processor->moduleDescriptions->descriptions.at (9).mStatusParameterIndex;
    auto* status = processor->getParameters()[statusIndex];
    // Switched on, so that a preview showing off cannot simply be repeating the parameter's value.
    status->setValueNotifyingHost (1.0f);
    // Counted after the parameter change, so any later difference comes from building the panels.
    const auto steps = processor->getUndoHandler().getNumSteps();

    auto full = createModulePanel (9, *processor, false);
    auto preview = createModulePanel (9, *processor, true);

    EXPECT_TRUE (statusOf (*full).getToggleState());
    EXPECT_FALSE (statusOf (*preview).getToggleState());
    EXPECT_EQ (status->getValue(), 1.0f);
    EXPECT_EQ (processor->getUndoHandler().getNumSteps(), steps);
}

// Uses type 11, whose panel id is also that of type 3, to show that the lock key is still its own:
// locking "COMPRESSOR 2" must leave "LockControlsCompressor" false.
TEST (IdentifiableModule, LockWritesOnlyItsOwnKeyWithoutUndoAndRefreshFollowsTheStoredFlag)
{
    auto processor = makePreparedProcessor();
    processor->setSessionMetadata ("LockControlsCompressor", false);
    processor->setSessionMetadata ("LockControlsCompressor2", false);
    auto second = createModulePanel (11, *processor, false);
    second->setVisible (true); // becoming visible copies the stored flag in
    const auto steps = processor->getUndoHandler().getNumSteps();

    // The click is posted as a message, so toggle and session change only while the loop below
    // runs.
    second->lockButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_TRUE (second->lockButton.getToggleState());
    EXPECT_EQ (processor->getSessionMetadata ("LockControlsCompressor2"), nlohmann::json (true));
    EXPECT_EQ (processor->getSessionMetadata ("LockControlsCompressor"), nlohmann::json (false));
    EXPECT_EQ (processor->getUndoHandler().getNumSteps(), steps);

    // A change made elsewhere reaches the toggle at the next refresh, without being written back.
    processor->setSessionMetadata ("LockControlsCompressor2", false);
    second->refreshState();
    EXPECT_FALSE (second->lockButton.getToggleState());
    EXPECT_EQ (processor->getSessionMetadata ("LockControlsCompressor2"), nlohmann::json (false));

    // Shown at once when the panel becomes visible.
    processor->setSessionMetadata ("LockControlsGate", true);
    // Set after the flag was stored, and hidden before it is shown, because JUCE reports a
    // visibility change only when the state really differs. No refresh is called, so the toggle
    // can only have been set by becoming visible.
    auto gate = createModulePanel (14, *processor, false);
    gate->setVisible (false);
    gate->setVisible (true);
    EXPECT_TRUE (gate->lockButton.getToggleState());
}

TEST (IdentifiableModule, RemoveIsOneUndoStepAndNothingForAModuleOutOfTheChain)
{
    auto processor = makePreparedProcessor();
    // Types 0 to 3 stand at positions 1 to 4 and type 5 at 5; type 4 is out of the chain.
    setChainPositions (*processor, { 1, 2, 3, 4, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    auto& undo = processor->getUndoHandler();

    struct Case
    {
        int type;
        const char* expected;
        int newSteps;
    };
    // The second case continues from the chain the first one left, which is why both expect the
    // same text. Taking out type 2 moves type 3 from 4 to 3 and type 5 from 5 to 4, all within one
    // step.
    const Case cases[] = {
        { 2, "1 2 0 3 0 4 0 0 0 0 0 0 0 0 0", 1 }, // position 3 of 5: 4 and 5 move up
        { 4, "1 2 0 3 0 4 0 0 0 0 0 0 0 0 0", 0 }, // not in the chain
    };

    for (const auto& c : cases)
    {
        auto panel = createModulePanel (c.type, *processor, false);
        const auto steps = undo.getNumSteps();
        panel->removeButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // The button must not stay pressed after the click, even when there was nothing to remove.
        EXPECT_FALSE (panel->removeButton.getToggleState());
        EXPECT_EQ (chainPositions (*processor), c.expected) << c.type;
        EXPECT_EQ (undo.getNumSteps() - steps, c.newSteps) << c.type;
    }

    // A single undo restores the removed module and the two that moved up.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (chainPositions (*processor), "1 2 3 4 0 5 0 0 0 0 0 0 0 0 0");
}

TEST (IdentifiableModule, ButtonsSitAtTheTopRightAndTheirClickableAreasScale)
{
    auto processor = makePreparedProcessor();
    auto panel = createModulePanel (0, *processor, false);

    struct Case
    {
        int width, height, lockTop, removeCut;
    };
    // k = (int) (53 s) for the lock button's top, (int) (35 s) for the remove button's bottom.
    for (const auto& c : { Case { 229, 415, 53, 35 }, Case { 458, 830, 106, 70 }, Case { 172, 311, 39, 26 } })
    {
        panel->setSize (c.width, c.height);
        // The scale comes from the width alone; the heights in the table follow it to within a
        // pixel.
        const auto s = c.width / 229.0;
        const auto& lock = panel->lockButton;
        const auto& remove = panel->removeButton;
        // Hit areas are in each button's own coordinates. The lock button takes clicks from
        // lockTop down to its bottom edge, the remove button from its top edge down to removeCut
        // above its bottom.
        EXPECT_EQ (lock.hitRectangle.getY(), c.lockTop) << c.width;
        EXPECT_EQ (lock.hitRectangle.getBottom(), lock.getHeight()) << c.width;
        EXPECT_EQ (remove.hitRectangle.getY(), 0);
        EXPECT_EQ (remove.hitRectangle.getBottom(), remove.getHeight() - c.removeCut) << c.width;

        const auto lockCentre = lock.getBoundsInParent().getCentre();
        const auto removeCentre = remove.getBoundsInParent().getCentre();
        // Both centres lie on the same vertical line, 214 of the 229 design units across. Bounds
        // are whole pixels, so a scaled centre such as 160.7 at width 172 can only be met within a
        // tolerance.
        EXPECT_NEAR (lockCentre.x, 214 * s, 1.5) << c.width;
        EXPECT_NEAR (lockCentre.y, 36 * s, 1.5) << c.width;
        EXPECT_NEAR (removeCentre.x, 214 * s, 1.5) << c.width;
        EXPECT_NEAR (removeCentre.y, 15 * s, 1.5) << c.width;
    }
}
} // namespace
