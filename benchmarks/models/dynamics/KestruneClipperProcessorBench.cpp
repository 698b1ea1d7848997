// The clipper at 96 kHz on stereo blocks of 64 and 512 samples, one clipper per channel as the chain runs them,
// beside a plain loop of the same soft-knee law (a logarithm and two powers of ten per sample, no meters, no
// display buffers) in the same run. The signal is a sine at -2 dBFS plus noise against a -6 dB ceiling with a 6 dB
// knee, so most samples are reduced. Reported in ns per stereo frame ("ours_ns_per_sample", and the plain loop's
// under "juce_ns_per_sample") with ours over the loop as "ratio_mean" and "ratio_worst" (below 1 is faster).

#include "models/dynamics/KestruneClipperProcessor.h"

#include "ReferenceRuns.h"
#include "StereoBlocks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace
{
using kestrune::bench::runBesideJuce;
using kestrune::bench::runBesideReference;
using kestrune::bench::StereoBlocks;

constexpr double sampleRate = 96000.0;
constexpr float ceilingValue = 5.0f / 6.0f; // -6 dB
constexpr float softnessValue = 0.5f;       // 6 dB knee
constexpr float outputGainValue = 0.25f;    // 0 dB

/** The clipper's law written plainly, every sample through the logarithm and both powers. */
void plainSoftClip (const double* in, double* out, int n)
{
    const float c = 36.0f * ceilingValue - 36.0f;
    const float k = -2.0f * softnessValue * c;
    const float g = 48.0f * outputGainValue - 12.0f;

    for (int i = 0; i < n; ++i)
    {
        const float level = 20.0f * std::log10 (std::max ((float) std::abs (in[i]), 1.0e-10f));
        float e = std::min (c - level, 0.0f);

        if (k > 0.02f && level > c - k / 2.0f && level < c + k / 2.0f)
            e = -(level - c + k / 2.0f) * (level - c + k / 2.0f) / (2.0f * k);

        benchmark::DoNotOptimize (std::min (std::pow (10.0, e / 20.0), 1.0));
        out[i] = std::pow (10.0f, (e + g) / 20.0f) * in[i];
    }
}

void clipperBesidePlainLoop (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    Sorvik::KestruneClipperProcessor left, right;

    for (auto* clipper : { &left, &right })
    {
        clipper->setSampleRate ((float) sampleRate);
        clipper->setMaximumBlockSize (blockSize);
        clipper->setParameterValue (1, ceilingValue);
        clipper->setParameterValue (2, softnessValue);
        clipper->setParameterValue (3, outputGainValue);
        clipper->reset();
    }

    StereoBlocks blocks (blockSize, sampleRate, 0.8, 0.2);
    runBesideJuce (
        state, blocks,
        [&]
        {
            left.runMono (blocks.inL.data(), blocks.outL.data(), blockSize);
            right.runMono (blocks.inR.data(), blocks.outR.data(), blockSize);
        },
        [&]
        {
            plainSoftClip (blocks.inL.data(), blocks.outL.data(), blockSize);
            plainSoftClip (blocks.inR.data(), blocks.outR.data(), blockSize);
        });
}

BENCHMARK (clipperBesidePlainLoop)->Arg (64)->Arg (512);

// The chain's case: the default law (0 dB ceiling, no knee) on music that stays below it, where most samples
// pass untouched. The pair of clippers beside the same pair held to the per-sample law (the reference road) and
// the plain loop above.
void clipperBelowTheKneeBesideReference (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    Sorvik::KestruneClipperProcessor clippers[4];

    for (auto& clipper : clippers)
    {
        clipper.setSampleRate ((float) sampleRate);
        clipper.setMaximumBlockSize (blockSize);
        clipper.reset();
    }

    clippers[2].setUsesReferenceKernels (true);
    clippers[3].setUsesReferenceKernels (true);

    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.1);
    const auto runPair = [&] (int first)
    {
        clippers[first].runMono (blocks.inL.data(), blocks.outL.data(), blockSize);
        clippers[first + 1].runMono (blocks.inR.data(), blocks.outR.data(), blockSize);
    };
    runBesideReference (
        state, blocks, [&] { runPair (0); }, [&] { runPair (2); },
        [&]
        {
            plainSoftClip (blocks.inL.data(), blocks.outL.data(), blockSize);
            plainSoftClip (blocks.inR.data(), blocks.outR.data(), blockSize);
        });
}

BENCHMARK (clipperBelowTheKneeBesideReference)->Arg (64)->Arg (512);
} // namespace
