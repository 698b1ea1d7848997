// Applying a gain to a block: JUCE's vectorised routine against a plain loop,
// the reference later block-processing benchmarks can be read against.
// Source and destination differ so that repeated runs never decay the signal
// into denormals.

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr float gain = 0.708f; // -3 dB

std::vector<float> makeBlock (int size)
{
    std::vector<float> block ((size_t) size);
    juce::Random random (0x4b52);

    for (auto& sample : block)
        sample = 2.0f * random.nextFloat() - 1.0f;

    return block;
}

void plainGainLoop (benchmark::State& state)
{
    const auto input = makeBlock ((int) state.range (0));
    std::vector<float> output (input.size());

    for (auto _ : state)
    {
        for (size_t i = 0; i < input.size(); ++i)
            output[i] = input[i] * gain;

        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}

void juceVectorGain (benchmark::State& state)
{
    const auto input = makeBlock ((int) state.range (0));
    std::vector<float> output (input.size());

    for (auto _ : state)
    {
        juce::FloatVectorOperations::multiply (output.data(), input.data(), gain, (int) input.size());

        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}
} // namespace

BENCHMARK (plainGainLoop)->Arg (64)->Arg (512);
BENCHMARK (juceVectorGain)->Arg (64)->Arg (512);
