// The editor beside running audio: opening and closing it again and again while another thread processes
// blocks takes no lock and allocates nothing on that thread, and leaves nothing behind.

#include "EditorFixture.h"

#include "AllocationCounter.h"
#include "MutexLockCounter.h"

#include <atomic>
#include <thread>

namespace
{
using namespace kestrune::test;

TEST (KestruneProfilerAudioProcessorEditorRealTime, AHundredOpensAndClosesWhileAudioRunsTakeNoLockOnTheAudioThread)
{
    constexpr int blockSize = 256;
    auto processor = makePreparedProcessor (48000.0, blockSize);

    std::atomic<bool> running { true };
    std::atomic<bool> counting { false };
    std::atomic<int> countedBlocks { 0 };
    std::size_t locks = 0, allocations = 0;

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            std::uint32_t seed = 1;

            const auto fill = [&]
            {
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        seed = seed * 1664525u + 1013904223u;
                        buffer.setSample (channel, i, 0.1f * ((float) (seed >> 8) / 16777216.0f - 0.5f));
                    }
            };

            // Settle first: the first blocks after preparing may still adopt what the loaders handed over.
            for (int i = 0; i < 64; ++i)
            {
                fill();
                processor->processBlock (buffer, midi);
            }

            counting = true;
            MutexLockCounter lockCounter;
            AllocationCounter allocationCounter;

            while (running.load())
            {
                fill();
                processor->processBlock (buffer, midi);
                ++countedBlocks;
            }

            locks = lockCounter.locks();
            allocations = allocationCounter.total();
        });

    while (! counting.load())
        std::this_thread::yield();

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
    const auto target = countedBlocks.load() + 16;

    while (countedBlocks.load() < target)
        std::this_thread::yield();

    running = false;
    audio.join();

    EXPECT_GT (countedBlocks.load(), 16);
    EXPECT_EQ (locks, 0u) << "locks taken on the audio thread";
    EXPECT_EQ (allocations, 0u) << "heap operations on the audio thread";
    EXPECT_EQ (processor->getSessionMetadata ("PackBrowserVisible"), false) << "the last close stored its state";
}
} // namespace
