// The editor beside running audio: opening and closing it again and again while another thread processes
// blocks takes no lock and allocates nothing on that thread, and leaves nothing behind.

#include "EditorFixture.h"

#include "AudioThreadWitness.h"
#include "KestrunePrototypeProgram.h"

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
