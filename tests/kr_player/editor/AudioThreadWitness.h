#pragma once

#include "AllocationCounter.h"
#include "MutexLockCounter.h"
#include "PluginProcessor.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace kestrune::test
{
/**
    An audio thread for real-time tests: it processes blocks of seeded noise at the amplitude given, settles for
    64 blocks, then counts the locks it takes and its heap operations until it is stopped. The constructor
    returns once counting has begun.
*/
class AudioThreadWitness
{
public:
    AudioThreadWitness (KestruneProfilerAudioProcessor& processorToUse, int blockSizeToUse, float amplitudeToUse = 0.2f)
        : processor (processorToUse)
        , blockSize (blockSizeToUse)
        , amplitude (amplitudeToUse)
        , thread ([this] { run(); })
    {
        while (! counting.load())
            std::this_thread::yield();
    }

    ~AudioThreadWitness()
    {
        stop();
    }

    /** Lets the thread process at least this many more blocks. */
    void runBlocks (int count)
    {
        const auto target = countedBlocks.load() + count;
        while (countedBlocks.load() < target)
            std::this_thread::yield();
    }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    int blocks() const
    {
        return countedBlocks.load();
    }
    std::size_t locks = 0, allocations = 0;

private:
    void run()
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
                    buffer.setSample (channel, i, 2.0f * amplitude * ((float) (seed >> 8) / 16777216.0f - 0.5f));
                }
        };

        // Settle first: the first blocks after preparing may still adopt what the loaders handed over.
        for (int i = 0; i < 64; ++i)
        {
            fill();
            processor.processBlock (buffer, midi);
        }

        MutexLockCounter lockCounter;
        AllocationCounter allocationCounter;
        counting = true;

        while (running.load())
        {
            fill();
            processor.processBlock (buffer, midi);
            ++countedBlocks;
        }

        locks = lockCounter.locks();
        allocations = allocationCounter.total();
    }

    KestruneProfilerAudioProcessor& processor;
    const int blockSize;
    const float amplitude;
    std::atomic<bool> running { true };
    std::atomic<bool> counting { false };
    std::atomic<int> countedBlocks { 0 };
    std::thread thread;
};
} // namespace kestrune::test
