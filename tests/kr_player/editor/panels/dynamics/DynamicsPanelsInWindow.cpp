// The dynamics panels in the editor's real window while audio runs: the strip at the smallest, default and
// largest size, meters that move with the audio, and the de-esser listening. Screenshots land in the build
// folder's "panel-screenshots" and are checked for size and drawn pixels. Skipped without a display.

#include "EditorFixture.h"
#include "kr_player/editor/panels/PanelWindowSupport.h"

#include "editor/panels/dynamics/ModuleDeesser.h"
#include "editor/panels/dynamics/ModuleLimiterComponent.h"

#include <atomic>
#include <thread>

namespace
{
using namespace kestrune::test;

/** Audio on its own thread: a sine whose level steps every 200 ms, so two shots 200 ms apart differ. */
struct RunningAudio
{
    explicit RunningAudio (KestruneProfilerAudioProcessor& processorToUse)
        : processor (processorToUse)
        , thread ([this] { run(); })
    {
    }
    ~RunningAudio()
    {
        running = false;
        thread.join();
    }
    /** Returns once the audio thread has processed this many more samples. */
    void waitForSamples (std::int64_t count) const
    {
        const auto target = processed.load() + count;
        while (processed.load() < target)
            std::this_thread::yield();
    }

    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        std::int64_t n = 0;
        while (running.load())
        {
            for (int i = 0; i < 256; ++i, ++n)
            {
                const auto level = (n / 9600) % 2 == 0 ? 1.4f : 0.08f;
                const auto s = level * std::sin (0.07f * (float) n);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, 0.7f * s);
            }
            processor.processBlock (buffer, midi);
            processed += 256;
        }
    }

    KestruneProfilerAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<std::int64_t> processed { 0 };
    std::thread thread;
};

TEST (DynamicsPanelsRealWindow, TheStripAtEveryScaleMetersThatMoveAndTheListeningDeesser)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makePreparedProcessor (48000.0, 256);
    // Shaper, de-esser, clipper, gate, limiter in the chain, all on; the limiter last.
    setChainPositions (*processor, { 0, 0, 1, 0, 2, 0, 0, 0, 5, 3, 0, 0, 0, 0, 4 });
    for (const auto index : { 4, 5, 12, 140, 226 })
        processor->getParameters()[index]->setValueNotifyingHost (1.0f);
    processor->getParameters()[ModuleLimiterComponent::thresholdParameter]->setValueNotifyingHost (0.5f);
    processor->getParameters()[55]->setValueNotifyingHost (1.0f); // shaper attack: its meters move
    processor->getParameters()[62]->setValueNotifyingHost (0.3f); // de-esser threshold: it reduces
    processor->flushParameterChanges();

    RunningAudio audio (*processor);
    auto editor = openEditor (*processor);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    auto& strip = editor->modulesComponent.moduleStrip;

    const auto tick = [&]
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        editor->timerCallback();
    };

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
            tick();

        const auto shot = strip.createComponentSnapshot (strip.getLocalBounds());
        savePanelShot (shot, juce::String ("dynamics-strip-") + size.name + ".png");
        EXPECT_EQ (shot.getWidth(), strip.getWidth());
        for (const auto type : { 2, 4, 8, 9, 14 })
        {
            auto& panel = *strip.panels[(size_t) type];
            ASSERT_TRUE (panel.isShowing()) << type;
            EXPECT_NEAR (panel.getWidth(), 229.0 * editor->modulesComponent.ResizeHelper->getScale(), 1.0) << type;
            const auto panelShot = panel.createComponentSnapshot (panel.getLocalBounds());
            EXPECT_GT (drawnPixels (panelShot), panelShot.getWidth() * panelShot.getHeight() / 40) << type;
        }
    }

    // Two shots 200 ms of audio apart: the meter areas differ.
    auto& limiter = dynamic_cast<ModuleLimiterComponent&> (*strip.panels[8]);
    const auto meterArea = limiter.meters[0].getBounds().getUnion (limiter.meters[5].getBounds());
    // The followers hold their peaks for a while: look at up to five pairs, each 200 ms of audio apart.
    juce::Image first, second;
    int differing = 0;
    for (int pair = 0; pair < 5 && differing == 0; ++pair)
    {
        tick();
        first = limiter.createComponentSnapshot (meterArea);
        audio.waitForSamples (9600);
        tick();
        second = limiter.createComponentSnapshot (meterArea);
        for (int y = 0; y < first.getHeight(); ++y)
            for (int x = 0; x < first.getWidth(); ++x)
                differing += first.getPixelAt (x, y) != second.getPixelAt (x, y) ? 1 : 0;
    }
    savePanelShot (first, "dynamics-limiter-meters-1.png");
    savePanelShot (second, "dynamics-limiter-meters-2.png");
    EXPECT_GT (differing, 0) << "the meters move with the audio";

    // The de-esser listening: darker than before outside its windows.
    auto& deesser = dynamic_cast<ModuleDeesser&> (*strip.panels[4]);
    const auto before = deesser.createComponentSnapshot (deesser.getLocalBounds());
    deesser.listenButton.triggerClick();
    tick();
    const auto listening = deesser.createComponentSnapshot (deesser.getLocalBounds());
    savePanelShot (listening, "dynamics-deesser-listening.png");
    EXPECT_EQ (processor->getParameters()[ModuleDeesser::listenParameter]->getValue(), 1.0f);
    const auto probe = deesser.mixKnob.getBoundsInParent().getCentre().translated (0, -30);
    EXPECT_LT (listening.getPixelAt (probe.x, probe.y).getBrightness(),
               before.getPixelAt (probe.x, probe.y).getBrightness());

    editor->removeFromDesktop();
}
} // namespace
