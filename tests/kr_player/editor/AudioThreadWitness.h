#pragma once

#include "AllocationCounter.h"
#include "MutexLockCounter.h"
#include "PluginProcessor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace kestrune::test
{
/**
    An audio thread for real-time tests: it processes blocks of a signal (seeded noise at the amplitude given
    unless the test brings its own), settles for 64 blocks, then counts the locks it takes and its heap
    operations until it is stopped. The constructor returns once counting has begun.
*/
class AudioThreadWitness
{
public:
    /** Writes one block of both channels; the second argument counts the samples written before it. */
    using Signal = std::function<void (juce::AudioBuffer<float>&, std::uint64_t)>;

    AudioThreadWitness (KestruneProfilerAudioProcessor& processorToUse, int blockSizeToUse, float amplitudeToUse = 0.2f)
        : AudioThreadWitness (processorToUse, blockSizeToUse, noise (amplitudeToUse))
    {
    }

    AudioThreadWitness (KestruneProfilerAudioProcessor& processorToUse, int blockSizeToUse, Signal signalToUse)
        : processor (processorToUse)
        , blockSize (blockSizeToUse)
        , signal (std::move (signalToUse))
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
    static Signal noise (float amplitude)
    {
        return [amplitude, seed = std::uint32_t { 1 }] (juce::AudioBuffer<float>& buffer, std::uint64_t) mutable
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    seed = seed * 1664525u + 1013904223u;
                    buffer.setSample (channel, i, 2.0f * amplitude * ((float) (seed >> 8) / 16777216.0f - 0.5f));
                }
        };
    }

    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::uint64_t written = 0;

        const auto fill = [&]
        {
            signal (buffer, written);
            written += (std::uint64_t) blockSize;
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
    const Signal signal;
    std::atomic<bool> running { true };
    std::atomic<bool> counting { false };
    std::atomic<int> countedBlocks { 0 };
    std::thread thread;
};
} // namespace kestrune::test
