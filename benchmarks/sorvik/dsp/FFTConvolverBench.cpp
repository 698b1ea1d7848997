// Zero-latency convolution of noise, call by call as a host would drive it.
//
// - FFTConvolver (float, uniform partitions) beside JUCE's dsp::Convolution at zero latency and a plain
//   direct-form FIR loop, for the 129-tap resampling filters and a 4096-sample kernel, at block 128.
// - FFTConvolverDualBlock (head 64, tail 2048) with a 2 s reverb kernel in 64-sample calls, beside JUCE's
//   non-uniform dsp::Convolution with a 64-sample head and our own FFTConvolver at block 64. Here the work
//   per call is uneven (the tail runs whole at each tail-block boundary), so the worst call counts as much
//   as the mean.
//
// Every contender processes the same call in the same loop iteration; "ratio_vs_*" is our mean time per
// call over the peer's (below 1 is faster).

#include "dsp/FFTConvolver.h"
#include "dsp/FFTConvolverDualBlock.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Convolver = Sorvik::FFTConvolver<float, Sorvik::InstructionSet::Vector128>;
using DualBlock = Sorvik::FFTConvolverDualBlock<float, Sorvik::InstructionSet::Vector128>;

constexpr double sampleRate = 48000.0;

std::vector<float> makeNoise (std::size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> signal (length);

    for (auto& sample : signal)
        sample = distribution (generator);

    return signal;
}

std::vector<float> makeKernel (std::size_t length)
{
    auto kernel = makeNoise (length, 7);

    for (std::size_t j = 0; j < length; ++j)
        kernel[j] *= 0.1f * std::exp (-6.0f * (float) j / (float) length);

    return kernel;
}

/** Mean and worst time per call of one contender. */
struct CallTimes
{
    template <typename Body>
    void time (Body&& body)
    {
        const auto start = Clock::now();
        body();
        const double ns = std::chrono::duration<double, std::nano> (Clock::now() - start).count();
        total += ns;
        worst = std::max (worst, ns);
        ++calls;
    }

    double mean() const
    {
        return calls > 0 ? total / (double) calls : 0.0;
    }

    double total = 0.0, worst = 0.0;
    long calls = 0;
};

/** JUCE's convolution loads its kernel on a background thread and takes it up inside process(); run silent
    blocks until an impulse comes back convolved, so the timed calls all use the kernel. */
bool loadIntoJuce (juce::dsp::Convolution& convolution, const std::vector<float>& kernel, int blockSize)
{
    convolution.prepare ({ sampleRate, (juce::uint32) blockSize, 1 });

    juce::AudioBuffer<float> buffer (1, (int) kernel.size());
    buffer.copyFrom (0, 0, kernel.data(), (int) kernel.size());
    convolution.loadImpulseResponse (std::move (buffer), sampleRate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

    juce::AudioBuffer<float> block (1, blockSize);

    bool loaded = false;

    for (int attempt = 0; attempt < 5000 && ! loaded; ++attempt)
    {
        // Each probe starts from silence, so no earlier probe's tail adds to sample 0.
        convolution.reset();
        block.clear();
        block.setSample (0, 0, 1.0f);
        juce::dsp::AudioBlock<float> audio (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
        loaded = std::abs (block.getSample (0, 0) - kernel[0]) < 1.0e-6f;

        if (! loaded)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Let the crossfade from the empty kernel finish and clear the history.
    for (int i = 0; i < (int) (sampleRate / blockSize); ++i)
    {
        block.clear();
        juce::dsp::AudioBlock<float> audio (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    convolution.reset();
    return loaded;
}

void processJuce (juce::dsp::Convolution& convolution, const float* input, float* output, int count)
{
    const float* inputs[] = { input };
    float* outputs[] = { output };
    juce::dsp::AudioBlock<const float> in (inputs, 1, (size_t) count);
    juce::dsp::AudioBlock<float> out (outputs, 1, (size_t) count);
    convolution.process (juce::dsp::ProcessContextNonReplacing<float> (in, out));
}

/** y[i] = sum h[j] x[i - j], keeping the last taps - 1 input samples between calls. */
struct DirectFir
{
    explicit DirectFir (const std::vector<float>& taps, int blockSize)
        : kernel (taps)
        , history (taps.size() - 1 + (std::size_t) blockSize, 0.0f)
    {
    }

    void process (const float* input, float* output, int count)
    {
        const auto keep = kernel.size() - 1;
        std::copy (input, input + count, history.begin() + (long) keep);

        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            const float* newest = history.data() + keep + (std::size_t) i;

            for (std::size_t j = 0; j < kernel.size(); ++j)
                sum += kernel[j] * newest[-(long) j];

            output[i] = sum;
        }

        std::copy (history.begin() + count, history.begin() + count + (long) keep, history.begin());
    }

    std::vector<float> kernel, history;
};

void uniformConvolution (benchmark::State& state)
{
    constexpr int blockSize = 128;
    const auto kernel = makeKernel ((std::size_t) state.range (0));
    const auto input = makeNoise (48000, 3);
    std::vector<float> output (blockSize);

    Convolver ours;
    ours.init (kernel.data(), (int) kernel.size(), blockSize, 0.0f);
    juce::dsp::Convolution juceConvolution;
    if (! loadIntoJuce (juceConvolution, kernel, blockSize))
    {
        state.SkipWithError ("JUCE's convolution never took up the kernel");
        return;
    }

    DirectFir direct (kernel, blockSize);

    CallTimes oursTimes, juceTimes, directTimes;
    std::size_t position = 0;

    for (auto _ : state)
    {
        const float* block = input.data() + position;
        oursTimes.time ([&] { ours.process (block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        juceTimes.time ([&] { processJuce (juceConvolution, block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        directTimes.time ([&] { direct.process (block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        position = (position + blockSize) % (input.size() - blockSize);
    }

    state.counters["ours_ns"] = oursTimes.mean();
    state.counters["juce_ns"] = juceTimes.mean();
    state.counters["direct_ns"] = directTimes.mean();
    state.counters["ratio_vs_juce"] = oursTimes.mean() / juceTimes.mean();
    state.counters["ratio_vs_direct"] = oursTimes.mean() / directTimes.mean();
}

void dualBlockReverb (benchmark::State& state)
{
    constexpr int callSize = 64;
    const auto kernel = makeKernel ((std::size_t) (2.0 * sampleRate));
    const auto input = makeNoise (4 * 48000, 5);
    std::vector<float> output (callSize);

    DualBlock ours;
    ours.init (callSize, 2048, kernel.data(), (int) kernel.size());
    juce::dsp::Convolution juceConvolution (juce::dsp::Convolution::NonUniform { callSize });
    if (! loadIntoJuce (juceConvolution, kernel, callSize))
    {
        state.SkipWithError ("JUCE's convolution never took up the kernel");
        return;
    }

    Convolver uniform;
    uniform.init (kernel.data(), (int) kernel.size(), callSize, 0.0f);

    CallTimes oursTimes, juceTimes, uniformTimes;
    std::size_t position = 0;

    for (auto _ : state)
    {
        const float* block = input.data() + position;
        oursTimes.time ([&] { ours.process (block, output.data(), callSize); });
        benchmark::DoNotOptimize (output.data());
        juceTimes.time ([&] { processJuce (juceConvolution, block, output.data(), callSize); });
        benchmark::DoNotOptimize (output.data());
        uniformTimes.time ([&] { uniform.process (block, output.data(), callSize); });
        benchmark::DoNotOptimize (output.data());
        position = (position + callSize) % (input.size() - callSize);
    }

    state.counters["ours_ns"] = oursTimes.mean();
    state.counters["ours_worst_ns"] = oursTimes.worst;
    state.counters["juce_ns"] = juceTimes.mean();
    state.counters["juce_worst_ns"] = juceTimes.worst;
    state.counters["uniform_ns"] = uniformTimes.mean();
    state.counters["uniform_worst_ns"] = uniformTimes.worst;
    state.counters["ratio_vs_juce"] = oursTimes.mean() / juceTimes.mean();
    state.counters["worst_ratio_vs_juce"] = oursTimes.worst / juceTimes.worst;
    state.counters["ratio_vs_uniform"] = oursTimes.mean() / uniformTimes.mean();
}
} // namespace

BENCHMARK (uniformConvolution)->Arg (129)->Arg (4096);
// At least a few hundred tail-block boundaries per run, so the worst call is a boundary call.
BENCHMARK (dualBlockReverb)->MinTime (1.0);
