// The compressor slots and the clipper in the editor's real window while a hot signal plays: both slots in each
// view at the smallest, default and largest size, the model menu open as the screen shows it, and the clipper
// clipping with its output meters red. Screenshots land in the build folder's "panel-screenshots" and are
// checked for size and drawn pixels. Skipped without a display.

#include "kr_player/editor/WindowTestSupport.h"
#include "kr_player/editor/panels/PanelWindowSupport.h"

#include "editor/panels/dynamics/ModuleClipper.h"
#include "editor/panels/dynamics/ModuleCompressors.h"
#include "presets/ProgramBankManagerStore.h"

#include <cmath>

namespace
{
using namespace kestrune::test;

/** A 1.4 kHz sine peaking at 1.4, a fifth as loud for a tenth of a second in every half second. */
AudioThreadWitness::Signal hotSine()
{
    return [] (juce::AudioBuffer<float>& buffer, std::uint64_t sample)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++sample)
        {
            const auto level = sample % 24000 < 4800 ? 0.28 : 1.4;
            const auto s =
                level * std::sin (2.0 * juce::MathConstants<double>::pi * 1400.0 * (double) sample / 48000.0);
            buffer.setSample (0, i, (float) s);
            buffer.setSample (1, i, (float) (0.7 * s));
        }
    };
}

TEST (CompressorPanelsRealWindow, BothSlotsInEachViewTheModelMenuAndTheClipperClipping)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makePreparedProcessor (48000.0, 256);
    // Clipper, compressor and second compressor in the chain, all on and working hard.
    setChainPositions (*processor, { 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 3, 0, 0, 0 });
    const std::pair<int, float> settings[] = {
        { 3, 1.0f },   { 168, 1.0f }, { 140, 1.0f }, { 43, 0.2f }, { 170, 0.2f }, // on; thresholds -32 dB
        { 141, 0.5f }, { 143, 1.0f },                                             // clip at -18 dB, +36 dB after
    };
    for (const auto& [index, value] : settings)
        processor->getParameters()[index]->setValueNotifyingHost (value);
    processor->flushParameterChanges();
    processor->setProgramAttribute ("CaptraCompressorDescription", "Raw|1|1|1|1|1");
    processor->setProgramAttribute ("CaptraCompressor2Description", "Raw|1|1|1|1|1");
    auto& saved = processor->getProgramBankStore().getFamily (ProgramBankManagerStore::compressorPresets);
    Sorvik::Program capture ("Bus Glue", processor->getPrototypeProgram());
    capture.setMetadataValue ("CaptraPresetType", saved.getAcceptedPresetType());
    ASSERT_TRUE (saved.addProgram ("Drums", "Bus Glue", capture));

    AudioThreadWitness audio (*processor, 256, hotSine());
    auto editor = openEditor (*processor);
    // A temporary window is left alone by the window manager, so it takes each size it is given.
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);
    auto& strip = editor->modulesComponent.moduleStrip;
    const auto tick = [&] (int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            audio.runBlocks (4);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            editor->timerCallback();
        }
    };
    auto& first = dynamic_cast<ModuleCompressors&> (*strip.panels[3]);
    auto& second = dynamic_cast<ModuleCompressors&> (*strip.panels[11]);
    auto& clipper = dynamic_cast<ModuleClipper&> (*strip.panels[9]);

    struct Size
    {
        int width;
        const char* name;
    };
    struct Model
    {
        const char* value;
        const char* name;
    };
    for (const auto& size : { Size { 800, "smallest" }, Size { 1600, "default" }, Size { 2400, "largest" } })
    {
        editor->setSize (size.width, size.width * 952 / 1600);
        editor->modulesComponent.resizeStripToChain();

        for (const auto& model : { Model { "1176", "fet" }, Model { "SSL", "vca" }, Model { "Captra", "captra" } })
        {
            processor->setProgramAttribute ("CompressorModel", model.value);
            processor->setProgramAttribute ("Compressor2Model", model.value);
            tick (8);

            for (auto* panel : { &first, &second })
            {
                const auto slot = panel == &first ? "1" : "2";
                SCOPED_TRACE (juce::String (size.name) + " " + model.name + " " + slot);
                ASSERT_TRUE (panel->isShowing());
                ModuleCompressorView* shown =
                    std::string (model.value) == "1176"  ? (ModuleCompressorView*) &panel->fetView
                    : std::string (model.value) == "SSL" ? (ModuleCompressorView*) &panel->vcaView
                                                         : (ModuleCompressorView*) &panel->captraView;
                EXPECT_TRUE (shown->isShowing());
                EXPECT_EQ (panel->modelChooser.button.findColour (juce::TextButton::textColourOffId),
                           juce::Colour (ModuleCompressors::chooserColour));
                EXPECT_GT (shown->meters[0].getLevel(), 0.0f) << "the compressor reduces";

                const auto shot = panel->createComponentSnapshot (panel->getLocalBounds());
                savePanelShot (shot, juce::String ("compressor") + slot + "-" + model.name + "-" + size.name + ".png");
                EXPECT_NEAR (shot.getWidth(), 229.0 * editor->modulesComponent.ResizeHelper->getScale(), 1.0);
                EXPECT_GT (drawnPixels (shot), shot.getWidth() * shot.getHeight() / 40);
            }
        }

        // The clipper clipping the hot sine: its output meters go over range and draw red.
        const auto shot = clipper.createComponentSnapshot (clipper.getLocalBounds());
        savePanelShot (shot, juce::String ("clipper-clipping-") + size.name + ".png");
        EXPECT_GT (drawnPixels (shot), shot.getWidth() * shot.getHeight() / 40);
        for (const size_t output : { 2u, 3u })
        {
            EXPECT_GT (clipper.meters[output].getLevel(), 1.0f) << size.name;
            const auto probe = clipper.meters[output].getBounds().getCentre();
            EXPECT_EQ (shot.getPixelAt (probe.x, probe.y), juce::Colours::red) << size.name << " meter " << output;
        }
        EXPECT_GT (clipper.meters[0].getLevel(), 0.0f) << "the clipper reduces";
    }

    // The model menu open, as the screen shows it.
    editor->setSize (1600, 952);
    editor->modulesComponent.resizeStripToChain();
    processor->setProgramAttribute ("CompressorModel", "SSL");
    tick (8);
    first.modelChooser.button.triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_TRUE (pumpUntil ([menu] { return menu->isShowing() && menu->getHeight() > 40; }));
    EXPECT_EQ (first.modelChooser.comboBox.getNumItems(), 4) << "FET, VCA, Captra and the browser";
    const auto menuArea = menu->getScreenBounds();
    const auto area = first.getScreenBounds().getUnion (menuArea);
    juce::Image screen;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            screen = grabAfterRepaint (*menu);
            return screen.isValid() && drawnPixels (screen) > screen.getWidth() * screen.getHeight() / 50;
        }));
    const auto shot = grab (area);
    savePanelShot (shot, "compressor-model-menu.png");
    EXPECT_EQ (shot.getWidth(), area.getWidth());
    EXPECT_GT (drawnPixels (shot), shot.getWidth() * shot.getHeight() / 20);

    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    audio.stop();
    editor->removeFromDesktop();
}
} // namespace
