// The panels in the editor's real window while audio runs: screenshots of the strip's panels and of the
// meters strip at the smallest, default and largest size, and of the lo-fi and cassette displays 200 ms apart,
// land in the build folder and are checked for size and drawn pixels. Skipped without a display
// (scripts/run-tests.sh provides one).

#include "EditorFixture.h"
#include "PanelWindowSupport.h"

#include <atomic>
#include <thread>

namespace
{
using namespace kestrune::test;

TEST (ModulePanelsRealWindow, StripPanelsAndMetersAtEveryScaleWithAHotSignal)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makePreparedProcessor (48000.0, 256);
    // EQ1, preamp, EQ2, delay, reverb, EQ3, lo-fi, cassette in the chain.
    setChainPositions (*processor, { 1, 2, 0, 0, 0, 3, 4, 5, 0, 0, 6, 0, 7, 8, 0 });
    processor->setSessionMetadata ("ShowGlobalControls", true);
    for (const auto index : { 10, 11, 211, 218, 221, 222, 223 })
        processor->getParameters()[index]->setValueNotifyingHost (1.0f);

    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            float phase = 0.0f;
            while (running.load())
            {
                for (int i = 0; i < 256; ++i, phase += 0.06f)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, 1.6f * std::sin (phase)); // hot: the clip lights come on
                processor->processBlock (buffer, midi);
            }
        });

    auto editor = openEditor (*processor);
    // A temporary window is left alone by the window manager, so it takes each size it is given.
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);

    struct Size
    {
        int width;
        const char* name;
    };
    for (const auto& size : { Size { 800, "smallest" }, Size { 1600, "default" }, Size { 2400, "largest" } })
    {
        editor->setSize (size.width, size.width * 952 / 1600);
        editor->modulesComponent.resizeStripToChain();
        for (int i = 0; i < 8; ++i)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            editor->timerCallback();
        }

        auto& strip = editor->modulesComponent.moduleStrip;
        const auto stripShot = strip.createComponentSnapshot (strip.getLocalBounds());
        savePanelShot (stripShot, juce::String ("strip-panels-") + size.name + ".png");
        EXPECT_EQ (stripShot.getWidth(), strip.getWidth());

        for (const auto type : { 0, 1, 5, 6, 7, 10, 12, 13 })
        {
            auto& panel = *strip.panels[(size_t) type];
            ASSERT_TRUE (panel.isShowing()) << type;
            const auto shot = panel.createComponentSnapshot (panel.getLocalBounds());
            EXPECT_GT (drawnPixels (shot), shot.getWidth() * shot.getHeight() / 40) << type << size.name;
        }

        auto& meters = editor->modulesComponent.metersAndLevels;
        const auto metersShot = meters.createComponentSnapshot (meters.getLocalBounds());
        savePanelShot (metersShot, juce::String ("meters-") + size.name + ".png");
        EXPECT_TRUE (meters.clipLights[ModuleMetersAndLevels::input1].lit) << size.name;
        EXPECT_TRUE (meters.mixKnob.isShowing());
        EXPECT_GT (drawnPixels (metersShot), 100);
    }

    // The meters with the global controls hidden.
    processor->setSessionMetadata ("ShowGlobalControls", false);
    editor->timerCallback();
    for (int i = 0; i < 4; ++i)
        editor->timerCallback();
    auto& meters = editor->modulesComponent.metersAndLevels;
    savePanelShot (meters.createComponentSnapshot (meters.getLocalBounds()), "meters-hidden-controls.png");
    EXPECT_FALSE (meters.mixKnob.isVisible());

    // The lo-fi and cassette displays 200 ms apart: each paint steps a display by one 33 ms frame, so the second
    // shot is six paints after the first.
    processor->getParameters()[214]->setValueNotifyingHost (0.0f);
    processor->getParameters()[215]->setValueNotifyingHost (1.0f);
    for (const auto& [type, name] : { std::pair { 12, "lofi" }, { 13, "cassette" } })
    {
        auto& panel = *editor->modulesComponent.moduleStrip.panels[(size_t) type];
        const auto paint = [&panel] { return panel.createComponentSnapshot (panel.getLocalBounds()); };
        const auto before = paint();
        for (int i = 0; i < 5; ++i)
            paint();
        const auto after = paint();
        savePanelShot (before, juce::String (name) + "-display-0ms.png");
        savePanelShot (after, juce::String (name) + "-display-200ms.png");
        int differing = 0;
        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
                differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (differing, 0) << name << ": the animation moves";
    }

    running = false;
    audio.join();
    editor->removeFromDesktop();
}
} // namespace
