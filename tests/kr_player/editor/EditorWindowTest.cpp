// The editor on a real display: what only a showing window does. The timer's ticks reach the showing
// screens at their dividers, the scale reaches the session on the fourth tick, the save button follows
// the modified flag, and a running capture asks before a preset replaces it. Skipped without a display
// (scripts/run-tests.sh provides one).

#include "EditorFixture.h"

#include "presets/PresetType.h"
#include "presets/ProgramBankManagerStore.h"

namespace
{
using namespace kestrune::test;

// Runs the editor in a real window, with timer ticks given by hand so that tick counts are exact.
// Each test asks for a display first and skips without one, then builds a ShownEditor, which makes
// the processor, opens the editor on it and puts it on the desktop. From there the tests change
// some state, give ticks and read what the screens or the session hold. The capture question is
// the exception: it is opened and answered through the message loop, not through ticks.
struct ShownEditor
{
    ShownEditor()
    {
        processor = makePreparedProcessor();
        editor = openEditor (*processor);
        editor->stopTimer(); // ticks are given by hand
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    // The destructor body runs before the members are destroyed, so the window leaves the desktop
    // while editor and processor both still exist.
    ~ShownEditor()
    {
        editor->removeFromDesktop();
    }

    // Calls the timer callback directly on this thread, so all the work of a tick is done when
    // this returns and no message loop has to run.
    void ticks (int count)
    {
        for (int i = 0; i < count; ++i)
            editor->timerCallback();
    }

    // Declared before the editor because members are destroyed in reverse order: the editor works
    // on this processor and has to go first.
    std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
};

TEST (KestruneProfilerAudioProcessorEditorWindow, TicksReachOnlyShowingScreensAndTheScaleReachesTheSessionOnTheFourth)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    ShownEditor shown;
    auto& editor = *shown.editor;
    ASSERT_TRUE (editor.isShowing());

    editor.setSize (800, 476);
    // Three ticks after the resize the session still holds the earlier 0.75; the fourth writes 0.5
    // for the width of 800. This pins the divider: writing on each tick would fail the first
    // check.
    shown.ticks (3);
    EXPECT_DOUBLE_EQ (shown.processor->getSessionMetadata ("GUIScalingFactor").get<double>(), 0.75);
    shown.ticks (1);
    EXPECT_DOUBLE_EQ (shown.processor->getSessionMetadata ("GUIScalingFactor").get<double>(), 0.5);

    EXPECT_EQ (editor.tickCount, 4u);
    EXPECT_EQ (editor.modulesComponent.tickCount, 4u);
    EXPECT_EQ (editor.analyzer.tickCount, 4u);
    EXPECT_EQ (editor.header.tickCount, 4u);
    EXPECT_EQ (editor.packBrowser.tickCount, 0u) << "hidden screens do no refresh work";

    // The browser starts counting from here. It ends at 2 and not at 6, so the four ticks it
    // missed while hidden are not made up for.
    editor.packBrowser.setVisible (true);
    shown.ticks (2);
    EXPECT_EQ (editor.packBrowser.tickCount, 2u);
}

TEST (KestruneProfilerAudioProcessorEditorWindow, ScreensAskWhetherTheyShowOncePerTickAndAnswerAsIsShowing)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    ShownEditor shown;
    auto& editor = *shown.editor;
    using Sorvik::juce_ext::AudioApplicationEditor;

    // Compares the answer given for the current tick with JUCE's own isShowing() for seven
    // components, nested ones included. Call it only after a tick that follows the last visibility
    // change, since the answer belongs to a tick.
    const auto compare = [&editor]
    {
        for (juce::Component* screen : std::initializer_list<juce::Component*> {
                 &editor, &editor.header, &editor.analyzer, &editor.modulesComponent,
                 &editor.modulesComponent.moduleStrip, &editor.packBrowser, &editor.header.settingsPopup })
            EXPECT_EQ (AudioApplicationEditor::isShowingOnThisTick (*screen), screen->isShowing()) << screen->getName();
    };

    shown.ticks (1);
    compare();
    EXPECT_FALSE (AudioApplicationEditor::isShowingOnThisTick (editor.packBrowser)) << "hidden";

    editor.packBrowser.setVisible (true);
    shown.ticks (1);
    compare();
    EXPECT_TRUE (AudioApplicationEditor::isShowingOnThisTick (editor.packBrowser));

    // Off the desktop nothing shows, whatever was answered before.
    editor.removeFromDesktop();
    shown.ticks (1);
    compare();
    EXPECT_FALSE (AudioApplicationEditor::isShowingOnThisTick (editor));
    // Back on the desktop, as the constructor left it, before the destructor takes it off again.
    editor.addToDesktop (0);
}

TEST (KestruneProfilerAudioProcessorEditorWindow, TheSaveButtonOfAShowingPageStaysEnabledWhateverTheModifiedFlag)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    ShownEditor shown;
    auto& editor = *shown.editor;
    // The page has to be showing before the tick, because hidden screens do no refresh work and
    // the button's state would then prove nothing.
    editor.presetTabs.setVisible (true);
    editor.presetTabs.setCurrentTabIndex (0);
    ASSERT_TRUE (editor.presetTabs.mMyPresetsView.isShowing());

    // "Save current preset" asks for a new name when there is no stored copy to write over, so it never greys.
    shown.ticks (1);
    EXPECT_TRUE (editor.presetTabs.mMyPresetsView.saveButton.isEnabled());

    // Changes a parameter as a host would; the flush then hands the change to the program, so the
    // second tick sees it as modified.
    shown.processor->getHostParameter (0)->setValueNotifyingHost (0.3f);
    shown.processor->flushParameterChanges();
    shown.ticks (1);
    EXPECT_TRUE (editor.presetTabs.mMyPresetsView.saveButton.isEnabled());
}

TEST (KestruneProfilerAudioProcessorEditorWindow, AnUnsavedCaptureAsksFirstAndNoLeavesTheProgramAlone)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    ShownEditor shown;
    auto& processor = *shown.processor;
    Sorvik::Program program ("Vocal", processor.getPrototypeProgram());
    program.setMetadataValue ("CaptraPresetType", "UserPreset");
    ASSERT_TRUE (processor.getProgramBankStore()
                     .getFamily (ProgramBankManagerStore::userPresets)
                     .addProgram ("Mine", "Vocal", program));
    const auto folder = *findPresetTypeFolder (UserPresetType);

    // This session flag alone makes the processor look as if a capture were running; no audio is
    // needed for the question to appear.
    processor.setSessionMetadata ("CaptraInRefineMode", true);

    // Pairs of the answer and whether the preset is loaded: 0 is no, 1 is yes. The order matters,
    // since no leaves the old program in place and the second round can again check that nothing
    // loads early.
    for (const auto& [answer, loaded] : { std::pair { 0, false }, { 1, true } })
    {
        shown.editor->loadPreset (folder, "Mine", "Vocal", false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        // The cast also gives null when no component is modal, so a missing question ends the test
        // at the assertion below.
        auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (question, nullptr) << "the question is open";
        EXPECT_EQ (question->getName(), "Warning");
        EXPECT_NE (processor.getCurrentProgramObject().getName(), "Vocal") << "nothing loads before the answer";

        // Ending the modal state only queues the answer's callback; the program can change no
        // sooner than the message loop runs again.
        question->exitModalState (answer);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (processor.getCurrentProgramObject().getName() == "Vocal", loaded) << answer;
    }
}
} // namespace
