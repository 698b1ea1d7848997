// The delay panel: its time texts, sync, the time click, and the model chooser on the generated "Delay.rsc"
// (units Echo: Bucket Brigade, Lo-Fi; Reflection: Clean, Studio Tape, Worn Tape).

#include "EditorFixture.h"

#include "editor/panels/effects/ModuleDelayDefaultComponent.h"
#include "models/resources/ResourceIndex.h"

namespace
{
using namespace kestrune::test;

void useBuildTreeArchives()
{
    juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().setAsCurrentWorkingDirectory();
}

TEST (ModuleDelayDefaultComponent, TimeAndNoteTextsAcrossTheKnobs)
{
    struct Case
    {
        float value;
        const char* milliseconds;
        const char* note;
    };
    const Case cases[] = {
        { 0.0f, "1 ms", "1/32 T" },   { 0.5f, "1000 ms", "1/4" },
        { 1.0f, "2000 ms", "2 D" },   { 0.476f, "952 ms", "1/4 T" }, // 9.996 rounds down to entry 9
        { 0.999f, "1998 ms", "2 D" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (ModuleDelayDefaultComponent::millisecondTextFor (c.value), c.milliseconds) << c.value;
        EXPECT_EQ (ModuleDelayDefaultComponent::noteTextFor (c.value), c.note) << c.value;
    }
}

TEST (ModuleDelayDefaultComponent, SyncAtHalfShowsTheNoteAndTheTimeClickStepsIt)
{
    auto processor = makePreparedProcessor();
    ModuleDelayDefaultComponent panel (*processor, false, "Modules");
    auto* sync = processor->getParameters()[94];
    auto* tempo = processor->getParameters()[93];

    EXPECT_TRUE (panel.timeKnob.isVisible() && panel.tempoKnob.isVisible()) << "before the first refresh";

    sync->setValueNotifyingHost (0.5f);
    tempo->setValueNotifyingHost (1.0f);
    panel.refreshState();
    EXPECT_TRUE (panel.tempoKnob.isVisible());
    EXPECT_TRUE (panel.timeNoteText.isVisible());
    EXPECT_FALSE (panel.timeKnob.isVisible());
    EXPECT_FALSE (panel.timeMsText.isVisible());
    EXPECT_EQ (panel.timeNoteText.getText(), "2 D");

    panel.timeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FLOAT_EQ (tempo->getValue(), 1.0f / 42.0f);
    panel.refreshState();
    EXPECT_EQ (panel.timeNoteText.getText(), "1/32 T");

    sync->setValueNotifyingHost (0.0f);
    panel.timeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FLOAT_EQ (tempo->getValue(), 1.0f / 42.0f) << "with sync off the click changes nothing";

    ModuleDelayDefaultComponent preview (*processor, true, "Modules");
    EXPECT_EQ (preview.timeMsText.getText(), "1000 ms");
    EXPECT_FALSE (preview.onOffButton.getToggleState());

    // At twice the design width everything but the value labels doubles.
    panel.setSize (458, 830);
    EXPECT_EQ (panel.title.getBounds(), juce::Rectangle<int> (70, 14, 320, 72));
    EXPECT_FLOAT_EQ (panel.unitValue.getFont().getHeight(), 36.0f);
    EXPECT_EQ (panel.mixLabel.getWidth(), 64);
}

TEST (ModuleDelayDefaultComponent, ArrowsAndMenuStepThroughUnitsAndTypesWithUndo)
{
    // The impulse indexes are read from the build tree's archives when the process runs in the build folder;
    // ctest runs each case in a process of its own, so no index has been built before this.
    useBuildTreeArchives();
    auto processor = makePreparedProcessor();
    ModuleDelayDefaultComponent panel (*processor, false, "Modules");
    const auto model = [&] { return processor->getProgramAttribute ("DelayModel").get<std::string>(); };
    const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };

    if (panel.getModelIndex().categories.empty())
        GTEST_SKIP() << "the generated Delay.rsc is not in this process's resources folder (run from the build folder)";
    ASSERT_EQ (model(), "Default/Reflection/Studio Tape.wav");
    EXPECT_EQ (panel.unitValue.getText(), "Reflection");
    EXPECT_EQ (panel.typeValue.getText(), "Studio Tape");
    panel.rebuildModelMenu();
    EXPECT_EQ (panel.modelMenu.getSelectedId(), 2002);
    EXPECT_EQ (panel.modelPathById.at (1002), "Default/Echo/Lo-Fi.wav");

    struct Step
    {
        void (ModuleDelayDefaultComponent::*action)();
        const char* expected;
    };
    const Step steps[] = {
        { &ModuleDelayDefaultComponent::nextType, "Default/Reflection/Worn Tape.wav" },
        { &ModuleDelayDefaultComponent::nextType, "Default/Reflection/Clean.wav" },         // wraps
        { &ModuleDelayDefaultComponent::previousType, "Default/Reflection/Worn Tape.wav" }, // wraps back
        { &ModuleDelayDefaultComponent::nextUnit, "Default/Echo/Bucket Brigade.wav" },      // last unit to first
        { &ModuleDelayDefaultComponent::previousUnit, "Default/Reflection/Clean.wav" },     // first unit to last
        { &ModuleDelayDefaultComponent::previousUnit, "Default/Echo/Bucket Brigade.wav" },
    };

    auto& undo = processor->getUndoHandler();
    for (const auto& step : steps)
    {
        const auto before = undo.getNumSteps();
        (panel.*step.action)();
        settle();
        EXPECT_EQ (model(), step.expected);
        EXPECT_EQ (undo.getNumSteps(), before + 1) << step.expected;
    }

    // Undo restores the path; the display follows within four ticks.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (model(), "Default/Reflection/Clean.wav");
    panel.refreshState();
    EXPECT_EQ (panel.typeValue.getText(), "Clean");

    // A pick that names no item (nothing selected) writes nothing.
    const auto before = undo.getNumSteps();
    panel.modelMenu.setSelectedId (0, juce::dontSendNotification);
    panel.comboBoxChanged (&panel.modelMenu);
    EXPECT_EQ (model(), "Default/Reflection/Clean.wav");
    EXPECT_EQ (undo.getNumSteps(), before);
}
} // namespace
