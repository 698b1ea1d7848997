// The menus the panels open over the editor's real window while audio plays: the preamp's model chooser over its
// stock and its captured view, and the delay's model menu. Each is shot as the screen shows it, the panel and the
// open menu together, into the build folder's "panel-screenshots", and checked for size and drawn pixels. Skipped
// without a display.

#include "PanelWindowSupport.h"
#include "kr_player/editor/WindowTestSupport.h"

#include "editor/panels/ModulePreamps.h"
#include "editor/panels/effects/ModuleDelayDefaultComponent.h"
#include "presets/ProgramBankManagerStore.h"

namespace
{
using namespace kestrune::test;

/** Clicks the button with the X pointer, as a user does, shoots the panel with the menu it opens as the screen shows
    them, and closes the menu. */
void shootOpenMenu (juce::Component& panel, juce::Component& button, const juce::String& name)
{
    SCOPED_TRACE (name);
    const auto at = button.getScreenBounds().getCentre();
    ASSERT_TRUE (XDisplayAccess::clickPointer (at.x, at.y));
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_TRUE (pumpUntil ([menu] { return menu->isShowing() && menu->getHeight() > 20; }));

    juce::Image screen;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            screen = grabAfterRepaint (*menu);
            return screen.isValid() && drawnPixels (screen) > screen.getWidth() * screen.getHeight() / 50;
        }));
    const auto area = panel.getScreenBounds().getUnion (menu->getScreenBounds());
    const auto shot = grab (area);
    savePanelShot (shot, name + ".png");
    EXPECT_EQ (shot.getWidth(), area.getWidth());
    EXPECT_EQ (shot.getHeight(), area.getHeight());
    EXPECT_GT (drawnPixels (shot), shot.getWidth() * shot.getHeight() / 20);

    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
}

TEST (ChooserMenusRealWindow, ThePreampChooserOverBothViewsAndTheDelayModelMenu)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makePreparedProcessor (48000.0, 256);
    // The preamp, then the delay.
    setChainPositions (*processor, { 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0 });
    // A captured preamp and a saved model, so the chooser lists every kind of item.
    processor->setProgramAttribute ("CaptraSaturationDescription", std::string ("{}"));
    auto& models = processor->getProgramBankStore().getFamily (ProgramBankManagerStore::modelPresets);
    Sorvik::Program capture ("Amp", processor->getPrototypeProgram());
    capture.setMetadataValue ("CaptraPresetType", models.getAcceptedPresetType());
    ASSERT_TRUE (models.addProgram ("Pack", "Amp", capture));

    AudioThreadWitness audio (*processor, 256, 0.5f);
    auto editor = openEditor (*processor);
    // A temporary window is left alone by the window manager, so it keeps the size it is given.
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);
    editor->setSize (1600, 952);
    editor->modulesComponent.resizeStripToChain();
    const auto tick = [&]
    {
        for (int i = 0; i < 8; ++i)
        {
            audio.runBlocks (4);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            editor->timerCallback();
        }
    };

    auto& strip = editor->modulesComponent.moduleStrip;
    auto& preamp = dynamic_cast<ModulePreamps&> (*strip.panels[1]);
    auto& delay = dynamic_cast<ModuleDelayDefaultComponent&> (*strip.panels[6]);

    struct View
    {
        const char* model;
        const char* name;
    };
    for (const auto& view : { View { "Default", "stock" }, View { "Captra", "captured" } })
    {
        processor->setProgramAttribute ("SaturationModel", view.model);
        tick();
        ASSERT_TRUE (preamp.isShowing());
        EXPECT_TRUE ((std::string (view.model) == "Default" ? (juce::Component&) preamp.defaultView
                                                            : (juce::Component&) preamp.captraView)
                         .isShowing())
            << view.name;
        EXPECT_EQ (preamp.modelChooser.button.getButtonText(), view.model);
        preamp.rebuildChooserItems();
        EXPECT_EQ (preamp.modelChooser.comboBox.getNumItems(), 3) << "Default, Captra and the browser";
        shootOpenMenu (preamp, preamp.modelChooser.button, juce::String ("preamp-") + view.name + "-chooser");
    }

    tick();
    ASSERT_TRUE (delay.isShowing());
    delay.rebuildModelMenu();
    if (delay.modelMenu.getNumItems() == 0)
        GTEST_SKIP() << "the generated Delay.rsc is not in this process's resources folder (run from the build folder)";
    shootOpenMenu (delay, delay.unitMenuButton, "delay-model-menu");

    audio.stop();
    editor->removeFromDesktop();
}
} // namespace
