// The convolution reverb, call by call as a host drives it, beside JUCE's dsp::Convolution.
//
// - Steady state: seeded decaying stereo noise of 1 s and 6 s at 48 kHz, calls of 32 to 1024 samples. The
//   reverb runs its whole chain (pre-delay, loop, filters, modulated delay); JUCE's convolution runs stereo with
//   the same response in its default zero-latency setting, loaded and prepared before any call is timed. Each
//   call is timed on its own; the counters give the mean and the worst call as a fraction of the call's
//   real-time duration ("*_rt": 1 means the call took as long as the audio it produced), and our time over
//   JUCE's ("ratio_*", below 1 is faster). The reverb's tail work for each 2048-sample block is spread over the
//   calls of the next, in steps of one long transform or one partition, so the calls' cost still varies along a
//   tail block; enough audio runs for dozens of them.
// - Kernel swap: a 6 s response running, a new 6 s response loaded between two calls (ours) or handed to JUCE's
//   background loader while the calls go on. The worst call from the load until the new kernel is fully in place
//   (ours: every tail partition reshaped; JUCE: its 50 ms crossfade to the new engine finished) beside the worst
//   steady call before it.

#include "dsp/convolution/ConvolutionReverb.h"

#include "BenchSignals.h"
#include "BlockTimer.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Reverb = Sorvik::ConvolutionReverb<float, Sorvik::InstructionSet::Vector128>;
using kestrune::bench::BlockTimer;
using kestrune::bench::seededNoise;

constexpr double sampleRate = 48000.0;

/** Decaying to −60 dB over the length. */
std::vector<float> makeResponse (double seconds, unsigned seed)
{
    const auto length = (std::size_t) (seconds * sampleRate);
    auto response = seededNoise<float> (length, seed, 1.0f);

    for (std::size_t i = 0; i < length; ++i)
        response[i] *= (float) std::exp (-6.9 * (double) i / (double) length);

    return response;
}

struct StereoResponse
{
    std::vector<float> left, right;
};

StereoResponse makeStereoResponse (double seconds, unsigned seed)
{
    return { makeResponse (seconds, seed), makeResponse (seconds, seed + 1) };
}

std::unique_ptr<Reverb> makeReverb (const StereoResponse& response, int blockSize)
{
    auto reverb = std::make_unique<Reverb>();
    reverb->setSampleRate ((float) sampleRate);
    reverb->setMaximumBlockSize (blockSize);
    reverb->reset();
    reverb->loadKernel (response.left.data(), (int) response.left.size(), response.right.data(),
                        (int) response.right.size());
    return reverb;
}

/** Runs silent calls until the kernel is taken and reshaped to its last partition, then clears the history. */
void settle (Reverb& reverb, int blockSize)
{
    std::vector<float> silence ((std::size_t) blockSize), left ((std::size_t) blockSize),
        right ((std::size_t) blockSize);

    do
        reverb.runStereo (silence.data(), silence.data(), left.data(), right.data(), blockSize);
    while (reverb.getTailPartitionsToReshape (0) > 0 || reverb.getTailPartitionsToReshape (1) > 0);

    reverb.reset();
}

juce::AudioBuffer<float> toBuffer (const StereoResponse& response)
{
    juce::AudioBuffer<float> buffer (2, (int) response.left.size());
    buffer.copyFrom (0, 0, response.left.data(), (int) response.left.size());
    buffer.copyFrom (1, 0, response.right.data(), (int) response.right.size());
    return buffer;
}

/** Prepare runs JUCE's pending load on the calling thread, so the kernel is in place when it returns. An impulse
    confirms it. */
bool loadIntoJuce (juce::dsp::Convolution& convolution, const StereoResponse& response, int blockSize)
{
    convolution.loadImpulseResponse (toBuffer (response), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    convolution.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    juce::AudioBuffer<float> probe (2, blockSize);
    probe.clear();
    probe.setSample (0, 0, 1.0f);
    probe.setSample (1, 0, 1.0f);
    juce::dsp::AudioBlock<float> block (probe);
    convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    const bool loaded = std::abs (probe.getSample (0, 1) - response.left[1]) < 1.0e-5f
                        && std::abs (probe.getSample (1, 1) - response.right[1]) < 1.0e-5f
                        && convolution.getCurrentIRSize() == (int) response.left.size();
    convolution.reset();
    return loaded;
}

void processJuce (juce::dsp::Convolution& convolution, const float* inL, const float* inR, float* outL, float* outR,
                  int count)
{
    const float* inputs[] = { inL, inR };
    float* outputs[] = { outL, outR };
    juce::dsp::AudioBlock<const float> in (inputs, 2, (size_t) count);
    juce::dsp::AudioBlock<float> out (outputs, 2, (size_t) count);
    convolution.process (juce::dsp::ProcessContextNonReplacing<float> (in, out));
}

void reportRealTime (benchmark::State& state, const BlockTimer& ours, const BlockTimer& juce, int blockSize)
{
    const double blockNs = 1.0e9 * blockSize / sampleRate;
    state.counters["ours_mean_rt"] = ours.mean() / blockNs;
    state.counters["ours_worst_rt"] = ours.worst / blockNs;
    state.counters["juce_mean_rt"] = juce.mean() / blockNs;
    state.counters["juce_worst_rt"] = juce.worst / blockNs;
    state.counters["ratio_mean"] = ours.mean() / juce.mean();
    state.counters["ratio_worst"] = ours.worst / juce.worst;
}

//==============================================================================
void steadyState (benchmark::State& state, double seconds, int blockSize)
{
    const auto response = makeStereoResponse (seconds, 7);
    auto reverb = makeReverb (response, blockSize);
    settle (*reverb, blockSize);

    juce::dsp::Convolution juceConvolution;

    if (! loadIntoJuce (juceConvolution, response, blockSize))
    {
        state.SkipWithError ("JUCE's convolution did not take up the response");
        return;
    }

    const auto inL = seededNoise<float> (1 << 18, 3, 0.5f), inR = seededNoise<float> (1 << 18, 4, 0.5f);
    std::vector<float> outL ((std::size_t) blockSize), outR ((std::size_t) blockSize);
    BlockTimer ours, juce;
    std::size_t position = 0;

    for (auto _ : state)
    {
        const float* l = inL.data() + position;
        const float* r = inR.data() + position;
        ours.time ([&] { reverb->runStereo (l, r, outL.data(), outR.data(), blockSize); });
        benchmark::DoNotOptimize (outL.data());
        juce.time ([&] { processJuce (juceConvolution, l, r, outL.data(), outR.data(), blockSize); });
        benchmark::DoNotOptimize (outL.data());
        position = (position + (std::size_t) blockSize) % (inL.size() - (std::size_t) blockSize);
    }

    reportRealTime (state, ours, juce, blockSize);
}

//==============================================================================
void kernelSwap (benchmark::State& state, int blockSize)
{
    const StereoResponse responses[] = { makeStereoResponse (6.0, 7), makeStereoResponse (5.5, 17) };
    const auto inL = seededNoise<float> (1 << 18, 3, 0.5f), inR = seededNoise<float> (1 << 18, 4, 0.5f);
    std::vector<float> outL ((std::size_t) blockSize), outR ((std::size_t) blockSize);
    const int steadyCalls = (int) sampleRate / blockSize;
    const int settleCalls = (int) (0.1 * sampleRate) / blockSize + 1;
    std::size_t position = 0;

    auto next = [&]
    {
        const auto start = position;
        position = (position + (std::size_t) blockSize) % (inL.size() - (std::size_t) blockSize);
        return start;
    };

    auto reverb = makeReverb (responses[0], blockSize);
    settle (*reverb, blockSize);

    juce::dsp::Convolution juceConvolution;

    if (! loadIntoJuce (juceConvolution, responses[0], blockSize))
    {
        state.SkipWithError ("JUCE's convolution did not take up the response");
        return;
    }

    BlockTimer oursSteady, oursSwap, juceSteady, juceSwap;
    int swaps = 0;

    for (auto _ : state)
    {
        const auto& incoming = responses[(std::size_t) ((swaps + 1) % 2)];

        for (int call = 0; call < steadyCalls; ++call)
        {
            const auto at = next();
            oursSteady.time (
                [&] { reverb->runStereo (inL.data() + at, inR.data() + at, outL.data(), outR.data(), blockSize); });
            juceSteady.time (
                [&] {
                    processJuce (juceConvolution, inL.data() + at, inR.data() + at, outL.data(), outR.data(),
                                 blockSize);
                });
        }

        // Ours: loaded between two calls, taken by the next; timed until every partition is reshaped.
        reverb->loadKernel (incoming.left.data(), (int) incoming.left.size(), incoming.right.data(),
                            (int) incoming.right.size());

        do
        {
            const auto at = next();
            oursSwap.time (
                [&] { reverb->runStereo (inL.data() + at, inR.data() + at, outL.data(), outR.data(), blockSize); });
        } while (reverb->getTailPartitionsToReshape (0) > 0 || reverb->getTailPartitionsToReshape (1) > 0);

        // JUCE: its loader thread builds the engine while the calls go on; timed until the new engine is in and
        // its crossfade (50 ms) is over.
        juceConvolution.loadImpulseResponse (toBuffer (incoming), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                             juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        int calls = 0;
        const int limit = (int) (30.0 * sampleRate) / blockSize;

        while (juceConvolution.getCurrentIRSize() != (int) incoming.left.size() && calls++ < limit)
        {
            const auto at = next();
            juceSwap.time (
                [&] {
                    processJuce (juceConvolution, inL.data() + at, inR.data() + at, outL.data(), outR.data(),
                                 blockSize);
                });
        }

        if (calls >= limit)
        {
            state.SkipWithError ("JUCE's convolution did not take up the new response");
            return;
        }

        for (int call = 0; call < settleCalls; ++call)
        {
            const auto at = next();
            juceSwap.time (
                [&] {
                    processJuce (juceConvolution, inL.data() + at, inR.data() + at, outL.data(), outR.data(),
                                 blockSize);
                });
        }

        ++swaps;
    }

    const double blockNs = 1.0e9 * blockSize / sampleRate;
    state.counters["ours_steady_worst_rt"] = oursSteady.worst / blockNs;
    state.counters["ours_swap_worst_rt"] = oursSwap.worst / blockNs;
    state.counters["ours_swap_mean_rt"] = oursSwap.mean() / blockNs;
    state.counters["juce_steady_worst_rt"] = juceSteady.worst / blockNs;
    state.counters["juce_swap_worst_rt"] = juceSwap.worst / blockNs;
    state.counters["juce_swap_mean_rt"] = juceSwap.mean() / blockNs;
    state.counters["ratio_swap_worst"] = oursSwap.worst / juceSwap.worst;
    state.counters["ours_swap_over_steady"] = oursSwap.worst / oursSteady.worst;
}

//==============================================================================
// Each case runs a fixed stretch of audio: 4 s in the steady state (over 90 tail-block boundaries), and 3 swaps.
const bool registered = []
{
    for (const double seconds : { 1.0, 6.0 })
    {
        for (const int blockSize : { 32, 64, 128, 256, 512, 1024 })
        {
            const auto name =
                "reverbSteadyState/" + std::to_string ((int) seconds) + "s/block:" + std::to_string (blockSize);
            benchmark::RegisterBenchmark (name.c_str(), steadyState, seconds, blockSize)
                ->Iterations ((benchmark::IterationCount) (4.0 * sampleRate / blockSize))
                ->Unit (benchmark::kMicrosecond);
        }
    }

    for (const int blockSize : { 64, 256, 1024 })
    {
        const auto name = "reverbKernelSwap/6s/block:" + std::to_string (blockSize);
        benchmark::RegisterBenchmark (name.c_str(), kernelSwap, blockSize)
            ->Iterations (3)
            ->Unit (benchmark::kMillisecond);
    }

    return true;
}();
} // namespace
