// The de-esser at 96 kHz on stereo blocks of 64 and 512 samples beside a de-esser built from JUCE's dsp classes on
// the same blocks in the same loop: a Linkwitz-Riley split at the same frequency into a high band, compressed by
// dsp::Compressor<double> (ratio 4, 0.1 ms attack, 40 ms release), and the low band, summed back. Ours runs its
// complementary split, a linked 40 ms mean-square detector with a logarithm and a power of ten per sample and
// channel, and the all-passed dry mix. The signal (sines at 660 Hz and 7 kHz plus noise) sits above the -40 dB
// threshold so both reduce. Reported in ns per stereo frame ("ours_ns_per_sample", "juce_ns_per_sample") with ours
// over JUCE's as "ratio_mean" and "ratio_worst" (below 1 is faster).

#include "models/dynamics/DeesserEngine.h"
#include "models/dynamics/KestruneDeesserProcessor.h"

#include "ReferenceRuns.h"
#include "StereoBlocks.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

namespace
{
using kestrune::bench::runBesideJuce;
using kestrune::bench::StereoBlocks;

constexpr double sampleRate = 96000.0;
constexpr double splitHz = 5300.0;

/** A plain JUCE de-esser: band split, compressed high band, sum. */
struct JuceDeesser
{
    juce::dsp::LinkwitzRileyFilter<double> low, high;
    juce::dsp::Compressor<double> compressor;
    juce::AudioBuffer<double> band;

    void prepare (int blockSize)
    {
        const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 2 };
        low.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
        high.setType (juce::dsp::LinkwitzRileyFilterType::highpass);

        for (auto* filter : { &low, &high })
        {
            filter->setCutoffFrequency (splitHz);
            filter->prepare (spec);
        }

        compressor.setThreshold (-40.0);
        compressor.setRatio (4.0);
        compressor.setAttack (0.1);
        compressor.setRelease (40.0);
        compressor.prepare (spec);
        band.setSize (2, blockSize);
    }

    void process (const juce::dsp::AudioBlock<const double>& in, juce::dsp::AudioBlock<double>& out)
    {
        juce::dsp::AudioBlock<double> bandBlock (band);
        low.process (juce::dsp::ProcessContextNonReplacing<double> (in, out));
        high.process (juce::dsp::ProcessContextNonReplacing<double> (in, bandBlock));
        compressor.process (juce::dsp::ProcessContextReplacing<double> (bandBlock));
        out.add (bandBlock);
    }
};

void deesserBesideJuce (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);

    Sorvik::KestruneDeesserProcessor deesser;
    deesser.setSampleRate ((float) sampleRate);
    deesser.setMaximumBlockSize (blockSize);
    deesser.setParameterValue (3, 1.0f); // Mix
    deesser.setParameterValue (5, 0.0f); // Listen
    deesser.setParameterValue (6, 0.0f); // Wideband
    deesser.setParameterValue (7, 0.0f); // Band-pass split
    deesser.reset();

    JuceDeesser peer;
    peer.prepare (blockSize);

    StereoBlocks blocks (blockSize, sampleRate, 0.4, 0.2);

    // A sibilant partial on top of the blocks' own sines.
    for (int i = 0; i < blockSize; ++i)
    {
        const auto s = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 7000.0 * i / sampleRate);
        blocks.inL[(std::size_t) i] += s;
        blocks.inR[(std::size_t) i] -= s;
    }

    runBesideJuce (
        state, blocks,
        [&] {
            deesser.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize);
        },
        [&] { peer.process (blocks.in, blocks.out); });
}

BENCHMARK (deesserBesideJuce)->Arg (64)->Arg (512);

// The de-esser's stereo lanes beside its scalar reference (each channel in turn), on the same blocks in the same
// loop, at 48 kHz: resting under a 0 dB threshold (second argument 1), where the lanes skip the gain steps, and
// reducing sibilance under -40 dB (0), where they run them.
void deesserBesideReference (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const bool resting = state.range (1) != 0;
    const auto settings =
        Sorvik::DeesserEngine::design (48000.0, resting ? 0.0 : -40.0, 0.0, 1.0, 6500.0, false, false, false);
    Sorvik::DeesserEngine lanes, reference;
    reference.setUsesReferenceKernels (true);
    StereoBlocks blocks (blockSize, 48000.0, 0.4, 0.2);

    for (int i = 0; i < blockSize; ++i)
    {
        const auto s = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 7000.0 * i / 48000.0);
        blocks.inL[(std::size_t) i] += s;
        blocks.inR[(std::size_t) i] -= s;
    }

    const auto run = [&] (Sorvik::DeesserEngine& engine)
    {
        engine.processStereo (settings, blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(),
                              blockSize);
    };
    kestrune::bench::runBesideReference (
        state, blocks, [&] { run (lanes); }, [&] { run (reference); }, nullptr);
}

BENCHMARK (deesserBesideReference)->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
} // namespace
