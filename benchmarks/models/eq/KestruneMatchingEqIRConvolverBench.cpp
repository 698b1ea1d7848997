// The matching-EQ convolvers at 96 kHz on stereo blocks of 64 and 512 samples, one per channel as the chain runs
// them, beside JUCE's dsp::Convolution (stereo, no latency) holding the same 4096-sample kernel, on the same float
// blocks in the same loop. The kernel is a decaying, uneven curve like a measured matching EQ. Reported in ns per
// stereo frame ("ours_ns_per_sample", "juce_ns_per_sample") with ours over JUCE's as "ratio_mean" and
// "ratio_worst" (below 1 is faster).

#include "models/eq/KestruneMatchingEqIRConvolver.h"

#include "StereoBlocks.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
using kestrune::bench::runBesideJuce;
using kestrune::bench::StereoBlocks;

constexpr double sampleRate = 96000.0;
constexpr int kernelLength = 4096;

std::vector<float> matchingCurve()
{
    std::vector<float> curve (kernelLength);
    for (int i = 0; i < kernelLength; ++i)
        curve[(std::size_t) i] = (float) ((i == 0 ? 0.9 : 0.0) + 0.05 * std::exp (-0.002 * i) * std::cos (0.05 * i));
    return curve;
}

/** Processes silent blocks until JUCE's background loader has installed the kernel: an impulse then comes out as
    the kernel's first sample. */
void waitForKernel (juce::dsp::Convolution& convolution, int blockSize, float firstSample)
{
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int attempt = 0; attempt < 100000; ++attempt)
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        juce::dsp::AudioBlock<float> block (buffer);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));

        if (std::abs (buffer.getSample (0, 0) - firstSample) < 1.0e-3f)
            return;

        std::this_thread::yield();
    }
}

void matchingEqBesideJuce (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto curve = matchingCurve();

    using Convolver = Sorvik::KestruneMatchingEqIRConvolver<float>;
    Convolver left, right;

    for (auto* convolver : { &left, &right })
    {
        convolver->setSampleRate ((float) sampleRate);
        convolver->setMaximumBlockSize (blockSize);
        convolver->loadCurve (curve.data(), kernelLength, (float) sampleRate);
    }

    juce::dsp::Convolution peer;
    peer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    juce::AudioBuffer<float> kernel (2, kernelLength);
    for (int c = 0; c < 2; ++c)
        kernel.copyFrom (c, 0, curve.data(), kernelLength);
    peer.loadImpulseResponse (std::move (kernel), sampleRate, juce::dsp::Convolution::Stereo::yes,
                              juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    waitForKernel (peer, blockSize, curve[0]);

    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.1);
    std::vector<float> inL (blocks.inL.begin(), blocks.inL.end()), inR (blocks.inR.begin(), blocks.inR.end());
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    in.copyFrom (0, 0, inL.data(), blockSize);
    in.copyFrom (1, 0, inR.data(), blockSize);
    std::vector<float> outL ((std::size_t) blockSize), outR ((std::size_t) blockSize);
    juce::dsp::AudioBlock<float> inBlock (in), outBlock (out);

    runBesideJuce (
        state, blocks,
        [&]
        {
            left.runMono (inL.data(), outL.data(), blockSize);
            right.runMono (inR.data(), outR.data(), blockSize);
            benchmark::DoNotOptimize (outL.data());
        },
        [&]
        {
            peer.process (juce::dsp::ProcessContextNonReplacing<float> (inBlock, outBlock));
            benchmark::DoNotOptimize (out.getReadPointer (0));
        });
}

BENCHMARK (matchingEqBesideJuce)->Arg (64)->Arg (512);
} // namespace
