// The reverb panel: value texts at the ends, and the impulse chooser on the generated "Reverb.rsc" (Earth:
// Plate 1 {Medium}, Room 1 {Medium, Short}; Heaven: Chamber 1 {Long, Medium, Short}, Hall 1 {Long, Medium}).

#include "EditorFixture.h"

#include "editor/panels/effects/ModuleReverbDefaultComponent.h"
#include "models/resources/ResourceIndex.h"

namespace
{
using namespace kestrune::test;

void useBuildTreeArchives()
{
    juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().setAsCurrentWorkingDirectory();
}

TEST (ModuleReverbDefaultComponent, ValueLabelsAtTheEnds)
{
    auto processor = makePreparedProcessor();
    ModuleReverbDefaultComponent panel (*processor, false, "Modules");

    struct Case
    {
        int index;
        float value;
        Sorvik::juce_ext::KnobListeningValueLabel* label;
        const char* text;
    };
    const Case cases[] = { { 101, 0.5f, &panel.mixLabel, "50 %" },
                           { 103, 0.0f, &panel.lengthLabel, "50.0 %" },
                           { 104, 1.0f, &panel.hiPassLabel, "5000 Hz" },
                           { 105, 0.0f, &panel.loPassLabel, "0.5 KHz" } };

    for (const auto& c : cases)
    {
        processor->getParameters()[c.index]->setValueNotifyingHost (c.value);
        EXPECT_EQ (c.label->getText(), c.text) << c.index;
    }

    panel.setSize (458, 830);
    EXPECT_EQ (panel.title.getBounds(), juce::Rectangle<int> (70, 14, 320, 72));
    EXPECT_FLOAT_EQ (panel.unitValue.getFont().getHeight(), 36.0f);
    EXPECT_EQ (panel.mixLabel.getBounds(), juce::Rectangle<int> (58, 270, 64, 24));
}

TEST (ModuleReverbDefaultComponent, ChooserStepsWrapAndKeepTheVariant)
{
    // The impulse indexes are read from the build tree's archives when the process runs in the build folder;
    // ctest runs each case in a process of its own, so no index has been built before this.
    useBuildTreeArchives();
    auto processor = makePreparedProcessor();
    ModuleReverbDefaultComponent panel (*processor, false, "Modules");
    auto& undo = processor->getUndoHandler();
    const auto model = [&] { return processor->getProgramAttribute ("ReverbModel").get<std::string>(); };
    const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };

    if (panel.getModelIndex().categories.empty())
        GTEST_SKIP()
            << "the generated Reverb.rsc is not in this process's resources folder (run from the build folder)";
    ASSERT_EQ (model(), "Heaven/Chamber 1/Short.wav");
    EXPECT_EQ (panel.unitValue.getText(), "Heaven");
    EXPECT_EQ (panel.typeValue.getText(), "Chamber 1");
    EXPECT_EQ (panel.timeValue.getText(), "Short");
    EXPECT_EQ (panel.modelMenu.getSelectedId(), 2001);
    EXPECT_EQ (panel.modelPathById.at (1001), "Earth/Plate 1");
    EXPECT_EQ (panel.modelPathById.at (1002), "Earth/Room 1");

    struct Step
    {
        std::function<void()> action;
        const char* expected;
        float timeAlpha;
    };
    const Step steps[] = {
        { [&] { panel.stepModelVariant (true); }, "Heaven/Chamber 1/Long.wav", 1.0f }, // after the last, the first
        { [&] { panel.stepModelVariant (false); }, "Heaven/Chamber 1/Short.wav", 1.0f },
        { [&] { panel.stepType (true); }, "Heaven/Hall 1/Long.wav", 1.0f },    // no Short: the first variant
        { [&] { panel.stepType (true); }, "Heaven/Chamber 1/Long.wav", 1.0f }, // wraps, keeps Long
        { [&] { panel.nextUnit(); }, "Earth/Plate 1/Medium.wav", 0.6f },       // last unit to first
        { [&] { panel.stepType (false); }, "Earth/Room 1/Medium.wav", 1.0f },  // wraps back, keeps Medium
        { [&] { panel.previousUnit(); }, "Heaven/Chamber 1/Medium.wav", 1.0f },
    };

    for (const auto& step : steps)
    {
        const auto before = undo.getNumSteps();
        step.action();
        settle();
        EXPECT_EQ (model(), step.expected);
        EXPECT_EQ (undo.getNumSteps(), before + 1) << step.expected;
        EXPECT_FLOAT_EQ (panel.timeValue.getAlpha(), step.timeAlpha) << step.expected;
        EXPECT_EQ (panel.timeNext.isEnabled(), step.timeAlpha == 1.0f) << step.expected;
    }

    // Ticks: the stored impulse's item and its submenu, nothing else.
    panel.rebuildModelMenu();
    int ticked = 0;
    for (juce::PopupMenu::MenuItemIterator it (*panel.modelMenu.getRootMenu(), true); it.next();)
        if (it.getItem().isTicked)
            ++ticked;
    EXPECT_EQ (ticked, 2);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (model(), "Earth/Room 1/Medium.wav");
    panel.refreshState();
    EXPECT_EQ (panel.typeValue.getText(), "Room 1");
}
} // namespace
