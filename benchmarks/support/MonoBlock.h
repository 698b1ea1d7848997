#pragma once

// A mono block of seeded noise to process, the loop that processes it once per iteration, and JUCE's views of it
// with a cascade of JUCE's sections run over them.

#include "BenchSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrune::bench
{
/** Uniform noise in [-1, 1), drawn in double, and a destination of the same length, with JUCE's views of both.
    Source and destination differ, so repeated runs never feed back. The views point into the block, so it stays
    where it was made. */
template <typename T>
struct MonoBlock
{
    MonoBlock (int length, unsigned seed)
        : input (seededNoise<T, double> ((std::size_t) length, seed))
        , output ((std::size_t) length)
    {
    }

    MonoBlock (const MonoBlock&) = delete;
    MonoBlock& operator= (const MonoBlock&) = delete;

    /** Calls process once per iteration, keeps its output from being optimised away, and counts the samples. */
    template <typename Process>
    void run (benchmark::State& state, Process&& process)
    {
        for (auto _ : state)
        {
            process();
            benchmark::DoNotOptimize (output.data());
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * (std::int64_t) output.size());
    }

    std::vector<T> input, output;
    T* inputChannels[1] = { input.data() };
    T* outputChannels[1] = { output.data() };
    juce::dsp::AudioBlock<T> source { inputChannels, 1, input.size() };
    juce::dsp::AudioBlock<T> destination { outputChannels, 1, output.size() };
};

/** JUCE's sections in a row over the block: the first from source to destination, the rest in place. */
template <typename T>
void processJuceCascade (std::vector<juce::dsp::IIR::Filter<T>>& filters, MonoBlock<T>& block)
{
    filters[0].process (juce::dsp::ProcessContextNonReplacing<T> (block.source, block.destination));

    for (std::size_t k = 1; k < filters.size(); ++k)
        filters[k].process (juce::dsp::ProcessContextReplacing<T> (block.destination));
}
} // namespace kestrune::bench
