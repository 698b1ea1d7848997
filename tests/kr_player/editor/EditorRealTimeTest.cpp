// The editor beside running audio: opening and closing it again and again while another thread processes
// blocks takes no lock and allocates nothing on that thread, and leaves nothing behind.

#include "EditorFixture.h"

#include "AudioThreadWitness.h"
#include "program/KestrunePrototypeProgram.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
using namespace kestrune::test;

TEST (KestruneProfilerAudioProcessorEditorRealTime, AHundredOpensAndClosesWhileAudioRunsTakeNoLockOnTheAudioThread)
{
    constexpr int blockSize = 256;
    auto processor = makePreparedProcessor (48000.0, blockSize);

    AudioThreadWitness audio (*processor, blockSize, 0.05f);

    for (int cycle = 0; cycle < 100; ++cycle)
    {
        auto editor = openEditor (*processor);
        ASSERT_NE (editor, nullptr);
        editor->refreshMeters();
        editor->refreshState();
        editor->packBrowser.setVisible (cycle % 2 == 0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        editor.reset();
        EXPECT_FALSE (processor->editorOpen.load());
    }

    // Let the audio thread run some blocks after the last close as well.
    audio.runBlocks (16);
    audio.stop();

    EXPECT_GT (audio.blocks(), 16);
    EXPECT_EQ (audio.locks, 0u) << "locks taken on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
    EXPECT_EQ (processor->getSessionMetadata ("PackBrowserVisible"), false) << "the last close stored its state";
}

// The editor closed a hundred times in the middle of a drag on the analyser's EQ layer, a band's popup still
// waiting to open: the view takes its waiting call with it (the sanitizer run would catch a call reaching a closed
// editor in a later cycle's message loop), no gesture stays open, and the audio thread takes no lock.
TEST (KestruneProfilerAudioProcessorEditorRealTime, AHundredClosesMidDragWithTheBandPopupWaitingLeaveNoGestureOpen)
{
    constexpr int blockSize = 256;
    auto processor = makePreparedProcessor (48000.0, blockSize);
    processor->getHostParameter (1)->setValueNotifyingHost (1.0f); // EQ 1 on, in the chain by default
    processor->setSessionMetadata ("ShowSpectrum", true);
    processor->setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
    GestureLog gestures (*processor);

    AudioThreadWitness audio (*processor, blockSize, 0.05f);

    for (int cycle = 0; cycle < 100; ++cycle)
    {
        auto editor = openEditor (*processor);
        ASSERT_NE (editor, nullptr);
        auto& view = editor->analyzer.spectrumView;
        ASSERT_EQ (view.model.getBands().size(), 5u) << cycle;

        const auto band = (std::size_t) (cycle % 5);
        const auto& b = *view.model.getBands()[band];
        const juce::Point<int> handle { juce::roundToInt (view.frequencyToX (b.getFrequency())),
                                        juce::roundToInt (view.getControlPointY (&b, band)) };
        const auto left = juce::ModifierKeys::leftButtonModifier;
        view.mouseMove (mouseEventOn (view, handle));
        view.mouseDown (mouseEventOn (view, handle, cycle % 2 == 0 ? left : juce::ModifierKeys::rightButtonModifier));
        view.mouseDrag (mouseDragOn (view, handle, handle + juce::Point<int> { 25, -15 }, left));
        ASSERT_TRUE (view.draggedBand) << cycle;
        ASSERT_TRUE (view.popupTimer.isPending()) << cycle;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        editor.reset();
    }

    audio.runBlocks (16);
    audio.stop();

    const auto log = gestures.take();
    EXPECT_FALSE (log.empty());
    EXPECT_TRUE (gesturesPairUp (log)) << log;
    EXPECT_GT (audio.blocks(), 16);
    EXPECT_EQ (audio.locks, 0u) << "locks taken on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
}
} // namespace

namespace
{
/** Editor cycles the host race test runs: ten per second of KESTRUNE_STRESS_SECONDS (the sanitizer script sets 30:
    300 cycles, some minutes under ThreadSanitizer), else 20. */
int hostRaceCycles()
{
    if (const char* text = std::getenv ("KESTRUNE_STRESS_SECONDS"))
        if (const auto seconds = std::atof (text); seconds > 0.0)
            return (int) (10.0 * seconds);

    return 20;
}
} // namespace

// What a host does at once: automation arrives with the audio on one thread, another saves and restores the state
// (some hosts restore off the message thread), and the editor opens, reads its flags and positions and closes on
// the message thread. Under ThreadSanitizer every read of the program and the session values, and every
// attachment's flag, is checked for races.
TEST (KestruneProfilerAudioProcessorEditorRealTime, EditorCyclesBesideAutomationAndStateRestoresOnHostThreads)
{
    constexpr int blockSize = 256;
    auto processor = makePreparedProcessor (48000.0, blockSize);
    std::atomic<bool> running { true };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            std::uint32_t seed = 3;

            while (running.load())
            {
                seed = seed * 1664525u + 1013904223u;
                const auto index = (int) (seed >> 8) % KestrunePrototypeProgram::numSlots;

                if (auto* parameter = processor->getHostParameter (index); parameter->isAutomatable())
                    parameter->setValueNotifyingHost ((float) (seed & 0xff) / 255.0f);

                buffer.clear();
                buffer.setSample (0, 0, 0.1f);
                processor->processBlock (buffer, midi);
            }
        });

    std::thread restores (
        [&]
        {
            while (running.load())
            {
                juce::MemoryBlock state;
                processor->getStateInformation (state);
                processor->setStateInformation (state.getData(), (int) state.getSize());
            }
        });

    for (int cycle = 0, cycles = hostRaceCycles(); cycle < cycles; ++cycle)
    {
        auto editor = openEditor (*processor);
        ASSERT_NE (editor, nullptr);
        editor->refreshMeters();
        editor->refreshState();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        editor.reset();
    }

    running = false;
    audio.join();
    restores.join();
    EXPECT_FALSE (processor->editorOpen.load());
}
