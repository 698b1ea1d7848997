#pragma once

// A stereo block of a sine and seeded noise on each channel, and the loop that runs ours beside JUCE's on it.

#include "BenchSignals.h"
#include "BlockTimer.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace kestrune::bench
{
/** 440 Hz on the left and 660 Hz on the right at sineLevel, plus seeded noise in [-noiseLevel, noiseLevel) (seeds 1
    and 2), and destinations of the same length, with JUCE's views of both. The views point into the block, so it
    stays where it was made. */
struct StereoBlocks
{
    StereoBlocks (int length, double rate, double sineLevel, double noiseLevel)
        : sampleRate (rate)
        , blockSize (length)
        , inL (sinePlusNoise (length, rate, 440.0, sineLevel, noiseLevel, 1))
        , inR (sinePlusNoise (length, rate, 660.0, sineLevel, noiseLevel, 2))
        , outL ((std::size_t) length)
        , outR ((std::size_t) length)
    {
    }

    StereoBlocks (const StereoBlocks&) = delete;
    StereoBlocks& operator= (const StereoBlocks&) = delete;

    const double sampleRate;
    const int blockSize;
    std::vector<double> inL, inR, outL, outR;
    const double* inputs[2] = { inL.data(), inR.data() };
    double* outputs[2] = { outL.data(), outR.data() };
    juce::dsp::AudioBlock<const double> in { inputs, 2, (std::size_t) blockSize };
    juce::dsp::AudioBlock<double> out { outputs, 2, (std::size_t) blockSize };
};

/** Runs ours and JUCE's on the blocks for a second of audio to settle, then times each call of both in the same
    loop and publishes them with reportBesideJuce. */
template <typename Ours, typename Juce>
void runBesideJuce (benchmark::State& state, StereoBlocks& blocks, Ours&& runOurs, Juce&& runJuce)
{
    for (int done = 0; done < (int) blocks.sampleRate; done += blocks.blockSize)
    {
        runOurs();
        runJuce();
    }

    BlockTimer ours, juce;

    for (auto _ : state)
    {
        ours.time (runOurs);
        benchmark::DoNotOptimize (blocks.outL.data());
        benchmark::ClobberMemory();

        juce.time (runJuce);
        benchmark::DoNotOptimize (blocks.outL.data());
        benchmark::ClobberMemory();
    }

    reportBesideJuce (state, ours, juce, blocks.blockSize);
}
} // namespace kestrune::bench
