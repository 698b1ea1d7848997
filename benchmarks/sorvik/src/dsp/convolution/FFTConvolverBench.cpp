// Zero-latency convolution of noise, call by call as a host would drive it.
//
// - FFTConvolver (float, uniform partitions) beside JUCE's dsp::Convolution at zero latency and a plain
//   direct-form FIR loop, for the 129-tap resampling filters and a 4096-sample kernel, at block 128.
// - FFTConvolverDualBlock (head 64, tail 2048) with a 2 s reverb kernel in 64-sample calls, beside JUCE's
//   non-uniform dsp::Convolution with a 64-sample head and our own FFTConvolver at block 64. Here the work
//   per call is uneven (the tail's long blocks are spread over the calls, but in steps of one long transform or
//   one partition, and the short-block stages work at head-block boundaries), so the worst call counts as much
//   as the mean.
// - longResponse/<seconds>/<block>: 1 s, 3 s and 6 s kernels at 48 kHz in calls of 32 to 1024 samples. Six
//   contenders take the same call: FFTConvolver at the call's block size; JUCE's default dsp::Convolution
//   (uniform, zero latency, partitions of the call's size), its peer; FFTConvolverDualBlock with head block =
//   the call and tail block 2048; JUCE's dsp::Convolution (NonUniform { 2048 }), its peer, which convolves the
//   first 2048 samples in the call's blocks and the rest in blocks of 2048, the same long block as ours;
//   FFTConvolverNonUniform with head block = the call (the reverb's convolver; "nonuniform_vs_dual" is the
//   reverb's old convolver against its new one); and the direct FIR. Each runs a fixed stretch of audio, so
//   every one meets the same number of tail-block boundaries, and reports its mean and worst call in ns and
//   as a fraction of the call's real-time length.
//
// - chainConvolvers/<compare>/cacheDisturbed:<0|1>: the chain's four long convolvers (the reverb's and the delay
//   colour engine's channels, right ones staggered) in 64-sample calls, built two ways and run side by side,
//   each set of four timed as one. compare:pages puts one set's spectra in large pages and the other's in
//   ordinary ones ("large_vs_ordinary"); compare:products runs one set's partition products in AVX-512 registers
//   and the other's in AVX2 ("wide_vs_narrow"; 1 where the CPU has no AVX-512). With cacheDisturbed:1, 4 MB of
//   other data is read before each set, as the rest of a chain does between the convolvers' calls.
//
// Every contender processes the same call in the same loop iteration; "ratio_vs_*" (in longResponse
// "<ours>_vs_<peer>") is our mean time per call over the peer's, and the "worst" ratios the same for the worst
// call (below 1 is faster). JUCE's convolution runs on JUCE's own FFT, as JUCE builds it by default on Linux
// (neither IPP nor FFTW enabled).

#include "dsp/convolution/FFTConvolver.h"
#include "dsp/convolution/FFTConvolverDualBlock.h"
#include "dsp/convolution/FFTConvolverNonUniform.h"
#include "dsp/convolution/LargePageArena.h"

#include "BenchSignals.h"
#include "BlockTimer.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Convolver = Sorvik::FFTConvolver<float, Sorvik::InstructionSet::Vector128>;
using DualBlock = Sorvik::FFTConvolverDualBlock<float, Sorvik::InstructionSet::Vector128>;
using NonUniform = Sorvik::FFTConvolverNonUniform<float, Sorvik::InstructionSet::Vector128>;
using kestrune::bench::BlockTimer;
using kestrune::bench::seededNoise;

constexpr double sampleRate = 48000.0;

std::vector<float> makeKernel (std::size_t length)
{
    auto kernel = seededNoise<float> (length, 7);

    for (std::size_t j = 0; j < length; ++j)
        kernel[j] *= 0.1f * std::exp (-6.0f * (float) j / (float) length);

    return kernel;
}

/** JUCE's convolution builds its engine for a new kernel on its own loader thread and takes it up inside
    process(). Run silent blocks until the engine in use has the kernel's length, then check with an impulse that
    it convolves with the kernel, and start the timed calls from a clean history. */
bool loadIntoJuce (juce::dsp::Convolution& convolution, const std::vector<float>& kernel, int blockSize)
{
    convolution.prepare ({ sampleRate, (juce::uint32) blockSize, 1 });

    juce::AudioBuffer<float> buffer (1, (int) kernel.size());
    buffer.copyFrom (0, 0, kernel.data(), (int) kernel.size());
    convolution.loadImpulseResponse (std::move (buffer), sampleRate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

    juce::AudioBuffer<float> block (1, blockSize);
    auto process = [&]
    {
        juce::dsp::AudioBlock<float> audio (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
    };

    // Only a guard against a loader that never finishes; the waiting itself is done by processing.
    const auto deadline = Clock::now() + std::chrono::minutes (2);

    while (convolution.getCurrentIRSize() != (int) kernel.size())
    {
        if (Clock::now() > deadline)
            return false;

        block.clear();
        process();
    }

    // Ends the crossfade from the previous engine as well.
    convolution.reset();
    block.clear();
    block.setSample (0, 0, 1.0f);
    process();
    bool matches = true;

    for (int i = 0; i < std::min (blockSize, (int) kernel.size()); ++i)
        matches = matches && std::abs (block.getSample (0, i) - kernel[(std::size_t) i]) < 1.0e-5f;

    convolution.reset();
    return matches;
}

void processJuce (juce::dsp::Convolution& convolution, const float* input, float* output, int count)
{
    const float* inputs[] = { input };
    float* outputs[] = { output };
    juce::dsp::AudioBlock<const float> in (inputs, 1, (size_t) count);
    juce::dsp::AudioBlock<float> out (outputs, 1, (size_t) count);
    convolution.process (juce::dsp::ProcessContextNonReplacing<float> (in, out));
}

/** y[i] = sum h[j] x[i - j], tap by tap over the whole call so the inner loop runs along the call and
    vectorises; each output still sums its taps in order. The input history lives in a buffer many calls long
    and moves back to its start only when full, so keeping it costs little beside the taps. */
struct DirectFir
{
    explicit DirectFir (const std::vector<float>& taps, int blockSize)
        : kernel (taps)
        , history (taps.size() - 1 + 64 * (std::size_t) blockSize, 0.0f)
        , write (taps.size() - 1)
    {
    }

    void process (const float* input, float* output, int count)
    {
        const auto keep = kernel.size() - 1;

        if (write + (std::size_t) count > history.size())
        {
            std::copy (history.end() - (long) keep, history.end(), history.begin());
            write = keep;
        }

        std::copy (input, input + count, history.begin() + (long) write);
        std::fill (output, output + count, 0.0f);
        const float* newest = history.data() + write;

        for (std::size_t j = 0; j < kernel.size(); ++j)
        {
            const float tap = kernel[j];
            const float* source = newest - j;

            for (int i = 0; i < count; ++i)
                output[i] += tap * source[i];
        }

        write += (std::size_t) count;
    }

    std::vector<float> kernel, history;
    std::size_t write;
};

void uniformConvolution (benchmark::State& state)
{
    constexpr int blockSize = 128;
    const auto kernel = makeKernel ((std::size_t) state.range (0));
    const auto input = seededNoise<float> (48000, 3);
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

    BlockTimer oursTimes, juceTimes, directTimes;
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
    const auto input = seededNoise<float> (4 * 48000, 5);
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

    BlockTimer oursTimes, juceTimes, uniformTimes;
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

/** Publishes one contender's mean and worst call, in ns and as a fraction of the call's duration. */
void reportTimes (benchmark::State& state, const std::string& name, const BlockTimer& times, int blockSize)
{
    const double blockNs = 1.0e9 * blockSize / sampleRate;
    state.counters[name + "_ns"] = times.mean();
    state.counters[name + "_worst_ns"] = times.worst;
    state.counters[name + "_rt"] = times.mean() / blockNs;
    state.counters[name + "_worst_rt"] = times.worst / blockNs;
}

/** "<ours>_vs_<peer>": our mean call over the peer's, and the same for the worst calls. */
void reportRatios (benchmark::State& state, const std::string& name, const BlockTimer& ours, const BlockTimer& peer)
{
    state.counters[name] = ours.mean() / peer.mean();
    state.counters[name + "_worst"] = ours.worst / peer.worst;
}

constexpr int longTailBlock = 2048;

/** Our three zero-latency convolvers on one long response, each with its head (or only) block at the call size. */
struct OurLongConvolvers
{
    OurLongConvolvers (const std::vector<float>& kernel, int blockSize)
    {
        const auto length = (int) kernel.size();
        uniform.init (kernel.data(), length, blockSize, 0.0f);
        dual.init (blockSize, longTailBlock, kernel.data(), length);
        nonUniform.init (blockSize, kernel.data(), length);
    }

    Convolver uniform;
    DualBlock dual;
    NonUniform nonUniform;
};

void longResponse (benchmark::State& state, int seconds, int blockSize)
{
    const auto kernel = makeKernel ((std::size_t) (seconds * sampleRate));
    const auto input = seededNoise<float> (4 * 48000, 9);
    std::vector<float> output ((std::size_t) blockSize);

    OurLongConvolvers ours (kernel, blockSize);
    auto& [uniform, dual, nonUniform] = ours;
    DirectFir direct (kernel, blockSize);

    juce::dsp::Convolution juceUniform;
    juce::dsp::Convolution juceNonUniform (juce::dsp::Convolution::NonUniform { longTailBlock });

    if (! loadIntoJuce (juceUniform, kernel, blockSize) || ! loadIntoJuce (juceNonUniform, kernel, blockSize))
    {
        state.SkipWithError ("JUCE's convolution never took up the kernel");
        return;
    }

    BlockTimer uniformTimes, dualTimes, nonUniformTimes, juceUniformTimes, juceNonUniformTimes, directTimes;
    std::size_t position = 0;

    for (auto _ : state)
    {
        const float* block = input.data() + position;
        uniformTimes.time ([&] { uniform.process (block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        juceUniformTimes.time ([&] { processJuce (juceUniform, block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        dualTimes.time ([&] { dual.process (block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        juceNonUniformTimes.time ([&] { processJuce (juceNonUniform, block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        nonUniformTimes.time ([&] { nonUniform.process (block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        directTimes.time ([&] { direct.process (block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        position = (position + (std::size_t) blockSize) % (input.size() - (std::size_t) blockSize);
    }

    reportTimes (state, "uniform", uniformTimes, blockSize);
    reportTimes (state, "juce_uniform", juceUniformTimes, blockSize);
    reportTimes (state, "dual", dualTimes, blockSize);
    reportTimes (state, "juce_nonuniform", juceNonUniformTimes, blockSize);
    reportTimes (state, "nonuniform", nonUniformTimes, blockSize);
    reportTimes (state, "direct", directTimes, blockSize);
    reportRatios (state, "uniform_vs_juce", uniformTimes, juceUniformTimes);
    reportRatios (state, "uniform_vs_direct", uniformTimes, directTimes);
    reportRatios (state, "dual_vs_juce", dualTimes, juceNonUniformTimes);
    reportRatios (state, "dual_vs_direct", dualTimes, directTimes);
    reportRatios (state, "nonuniform_vs_dual", nonUniformTimes, dualTimes);
    reportRatios (state, "nonuniform_vs_juce", nonUniformTimes, juceNonUniformTimes);
    reportRatios (state, "nonuniform_vs_uniform", nonUniformTimes, uniformTimes);
}

/** The reverb's convolver, old and new, on one response: FFTConvolverDualBlock (head = the call, tail 2048)
    beside FFTConvolverNonUniform (head = the call), and FFTConvolver at the call's block size as the plain
    reference. Only these three run, interleaved call by call over 8 s of noise, so their ratios come from the
    same moments of a shared machine: "nonuniform_vs_dual" is the new convolver's mean call over the old one's. */
void reverbConvolver (benchmark::State& state, int seconds, int blockSize)
{
    const auto kernel = makeKernel ((std::size_t) (seconds * sampleRate));
    const auto input = seededNoise<float> (8 * 48000, 9);
    std::vector<float> output ((std::size_t) blockSize);

    OurLongConvolvers ours (kernel, blockSize);
    auto& [uniform, dual, nonUniform] = ours;

    BlockTimer uniformTimes, dualTimes, nonUniformTimes;
    std::size_t position = 0;

    for (auto _ : state)
    {
        const float* block = input.data() + position;
        dualTimes.time ([&] { dual.process (block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        nonUniformTimes.time ([&] { nonUniform.process (block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        uniformTimes.time ([&] { uniform.process (block, output.data(), blockSize); });
        benchmark::DoNotOptimize (output.data());
        position = (position + (std::size_t) blockSize) % (input.size() - (std::size_t) blockSize);
    }

    reportTimes (state, "dual", dualTimes, blockSize);
    reportTimes (state, "nonuniform", nonUniformTimes, blockSize);
    reportTimes (state, "uniform", uniformTimes, blockSize);
    reportRatios (state, "nonuniform_vs_dual", nonUniformTimes, dualTimes);
    reportRatios (state, "nonuniform_vs_uniform", nonUniformTimes, uniformTimes);
    state.counters["stages"] = nonUniform.getStageCount();
}

/** The chain's four long convolvers: two channels each of a reverb response and a delay colour response. */
struct ChainConvolvers
{
    ChainConvolvers (const std::vector<float>& reverb, const std::vector<float>& colour, bool wideProducts)
    {
        for (int i = 0; i < 4; ++i)
        {
            const auto& kernel = i < 2 ? reverb : colour;
            convolvers[(std::size_t) i] = std::make_unique<NonUniform>();
            convolvers[(std::size_t) i]->init (64, kernel.data(), (int) kernel.size(), i % 2 == 1);
            convolvers[(std::size_t) i]->setUsesWideVectors (wideProducts);
        }
    }

    void process (const float* input, float* output)
    {
        for (auto& convolver : convolvers)
            convolver->process (input, output, 64);
    }

    std::array<std::unique_ptr<NonUniform>, 4> convolvers;
};

enum class ChainComparison
{
    pages,
    products
};

void chainConvolvers (benchmark::State& state, ChainComparison comparison, bool disturbed)
{
    const auto reverb = makeKernel (76800);
    const auto colour = makeKernel (70560);
    const auto input = seededNoise<float> (4 * 48000, 9);
    std::vector<float> output (64);
    std::vector<float> other (1 << 20, 1.0f);

    // The reference set first: ordinary pages, or narrow products in large pages.
    auto& arena = Sorvik::LargePageArena::getShared();
    const bool pages = comparison == ChainComparison::pages;
    arena.setOffersLargePages (! pages);
    ChainConvolvers reference (reverb, colour, pages);
    arena.setOffersLargePages (true);
    ChainConvolvers ours (reverb, colour, true);

    auto disturb = [&other, disturbed]
    {
        if (! disturbed)
            return;

        float sum = 0.0f;

        for (std::size_t i = 0; i < other.size(); i += 16)
            sum += other[i];

        benchmark::DoNotOptimize (sum);
    };

    BlockTimer referenceTimes, ourTimes;
    std::size_t position = 0;

    for (auto _ : state)
    {
        const float* block = input.data() + position;
        disturb();
        referenceTimes.time ([&] { reference.process (block, output.data()); });
        benchmark::DoNotOptimize (output.data());
        disturb();
        ourTimes.time ([&] { ours.process (block, output.data()); });
        benchmark::DoNotOptimize (output.data());
        position = (position + 64) % (input.size() - 64);
    }

    const std::string ourName = pages ? "large" : "wide";
    const std::string referenceName = pages ? "ordinary" : "narrow";
    reportTimes (state, ourName, ourTimes, 64);
    reportTimes (state, referenceName, referenceTimes, 64);
    reportRatios (state, ourName + "_vs_" + referenceName, ourTimes, referenceTimes);
}

const bool chainConvolversRegistered = []
{
    for (const auto comparison : { ChainComparison::pages, ChainComparison::products })
    {
        for (const bool disturbed : { false, true })
        {
            const auto name = std::string ("chainConvolvers/compare:")
                              + (comparison == ChainComparison::pages ? "pages" : "products")
                              + "/cacheDisturbed:" + (disturbed ? "1" : "0");
            benchmark::RegisterBenchmark (name.c_str(), chainConvolvers, comparison, disturbed)
                ->Iterations (4 * 48000 / 64)
                ->Repetitions (5);
        }
    }

    return true;
}();

const bool reverbConvolverRegistered = []
{
    for (const int seconds : { 2, 3, 4 })
    {
        for (const int blockSize : { 64, 512 })
        {
            const auto name =
                "reverbConvolver/seconds:" + std::to_string (seconds) + "/block:" + std::to_string (blockSize);
            benchmark::RegisterBenchmark (name.c_str(), reverbConvolver, seconds, blockSize)
                ->Iterations ((benchmark::IterationCount) (8 * 48000 / blockSize))
                ->Repetitions (3);
        }
    }

    return true;
}();

// The same stretch of audio for every call size, 2 s or 46 tail-block boundaries, so the worst calls of all
// sizes are drawn from the same audio.
const bool longResponseRegistered = []
{
    for (const int seconds : { 1, 3, 6 })
    {
        for (int blockSize = 32; blockSize <= 1024; blockSize *= 2)
        {
            const auto name =
                "longResponse/seconds:" + std::to_string (seconds) + "/block:" + std::to_string (blockSize);
            benchmark::RegisterBenchmark (name.c_str(), longResponse, seconds, blockSize)
                ->Iterations ((benchmark::IterationCount) (2 * 48000 / blockSize));
        }
    }

    return true;
}();
} // namespace

BENCHMARK (uniformConvolution)->Arg (129)->Arg (4096);
// At least a few hundred tail blocks per run, so the costliest place in a tail block is met many times.
BENCHMARK (dualBlockReverb)->MinTime (1.0);
