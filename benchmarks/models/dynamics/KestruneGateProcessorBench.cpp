// The gate at 96 kHz on stereo blocks of 64 and 512 samples beside JUCE's dsp::NoiseGate<double> on the same blocks
// in the same loop. Both are set to open and close around the signal (a sine at -2 dBFS plus noise against a -6 dB
// threshold), ours with its side-chain high-pass at about 50 Hz. Reported in ns per stereo frame
// ("ours_ns_per_sample", "juce_ns_per_sample") with ours over JUCE's as "ratio_mean" and "ratio_worst" (below 1 is
// faster). Ours also keeps copies of each block and an output peak follower per channel; JUCE's gate runs a
// ballistics filter and a gain computer per sample.

#include "models/dynamics/KestruneGateProcessor.h"

#include "models/dynamics/GateChannel.h"

#include "ReferenceRuns.h"
#include "StereoBlocks.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

namespace
{
using kestrune::bench::runBesideJuce;
using kestrune::bench::StereoBlocks;

constexpr double sampleRate = 96000.0;

void gateBesideJuce (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);

    Sorvik::KestruneGateProcessor gate;
    gate.setSampleRate ((float) sampleRate);
    gate.setMaximumBlockSize (blockSize);
    gate.setParameterValue (0, 1.0f);        // Status
    gate.setParameterPlainValue (1, 1.0f);   // Attack, ms
    gate.setParameterPlainValue (3, 100.0f); // Release, ms
    gate.setParameterPlainValue (4, -6.0f);  // Threshold, dB
    gate.setParameterPlainValue (6, 50.0f);  // side-chain high-pass, Hz
    gate.reset();

    juce::dsp::NoiseGate<double> peer;
    peer.setThreshold (-6.0);
    peer.setRatio (10.0);
    peer.setAttack (1.0);
    peer.setRelease (100.0);
    peer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    StereoBlocks blocks (blockSize, sampleRate, 0.8, 0.2);
    runBesideJuce (
        state, blocks,
        [&]
        { gate.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); },
        [&] { peer.process (juce::dsp::ProcessContextNonReplacing<double> (blocks.in, blocks.out)); });
}

// The gate at its defaults (as the chain runs it: the quickest attack, -20 dB, a full range, no side-chain filter) on
// sine and noise that cross the threshold, the stereo pair beside its reference road (each channel's own run) and
// JUCE's gate, in the same loop.
void gateAtDefaultsBesideReference (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    Sorvik::KestruneGateProcessor defaults;
    defaults.setSampleRate ((float) sampleRate);
    const auto settings = Sorvik::GateChannel::designSettings (
        (float) sampleRate, defaults.getParameterPlainValue (1), defaults.getParameterPlainValue (2),
        defaults.getParameterPlainValue (3), defaults.getParameterPlainValue (4), defaults.getParameterPlainValue (5),
        defaults.getParameterPlainValue (6));

    Sorvik::GateChannel pair[2], single[2];

    for (auto* channel : { pair, pair + 1, single, single + 1 })
    {
        channel->setSampleRate (sampleRate);
        channel->setMaximumBlockSize (blockSize);
    }

    juce::dsp::NoiseGate<double> peer;
    peer.setThreshold (-20.0);
    peer.setRatio (10.0);
    peer.setAttack (0.01);
    peer.setRelease (defaults.getParameterPlainValue (3));
    peer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.2);
    kestrune::bench::runBesideReference (
        state, blocks,
        [&]
        {
            Sorvik::GateChannel::processPair (settings, pair[0], pair[1], blocks.inL.data(), blocks.inR.data(),
                                              blocks.outL.data(), blocks.outR.data(), blockSize);
        },
        [&]
        {
            single[0].process (settings, blocks.inL.data(), blocks.outL.data(), blockSize);
            single[1].process (settings, blocks.inR.data(), blocks.outR.data(), blockSize);
        },
        [&] { peer.process (juce::dsp::ProcessContextNonReplacing<double> (blocks.in, blocks.out)); });
}

BENCHMARK (gateBesideJuce)->Arg (64)->Arg (512);
BENCHMARK (gateAtDefaultsBesideReference)->Arg (64)->Arg (512);
} // namespace
