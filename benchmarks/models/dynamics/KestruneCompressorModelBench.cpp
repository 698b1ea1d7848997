// The three compressor models at 48 kHz on stereo blocks of 64 and 512 samples, each beside JUCE's
// dsp::Compressor<double> run on the same blocks in the same loop. The signal (a sine and seeded noise near 0 dBFS)
// sits well above every threshold, so each gain computer works on every sample. Every call is timed on its own;
// the counters give the mean in ns per stereo sample frame for ours and JUCE's, and our time over JUCE's
// ("ratio_mean", "ratio_worst"; below 1 is faster). Source and destination differ, so runs never feed back.
//
// The models do more per sample than JUCE's compressor: input gain, a side-chain high-pass, stereo link, makeup and
// a dry/wet sum around the gain computer, and a float power of ten per sample and channel (the bus and captured
// models a logarithm as well). Allocations per call are checked by KestruneCompressorModelTest (zero), not here.

#include "models/dynamics/Compressor1176Model.h"
#include "models/dynamics/CompressorCaptraModel.h"
#include "models/dynamics/CompressorSSLModel.h"
#include "models/dynamics/MatchedBiquad.h"

#include "ReferenceRuns.h"
#include "StereoBlocks.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using kestrune::bench::runBesideJuce;
using kestrune::bench::StereoBlocks;
using Model = Sorvik::KestruneCompressorModel;

constexpr double sampleRate = 48000.0;

enum class Kind
{
    fet,
    bus,
    captured
};

std::unique_ptr<Model> makeModel (Kind kind, int blockSize)
{
    std::unique_ptr<Model> model;

    if (kind == Kind::fet)
        model = std::make_unique<Sorvik::Compressor1176Model>();
    else if (kind == Kind::bus)
        model = std::make_unique<Sorvik::CompressorSSLModel>();
    else
        model = std::make_unique<Sorvik::CompressorCaptraModel>();

    model->setSampleRate ((float) sampleRate);
    model->setMaximumBlockSize (blockSize);

    // Settings a user might pick: -20 dB, 4:1, a few ms of attack, 100 ms of release, some link and a little dry.
    model->setParameterPlainValue (2, -20.0f);
    if (kind == Kind::fet)
        model->setParameterPlainValue (3, 4.0f);
    else
        model->setParameterValue (3, 0.375f);

    model->setParameterPlainValue (4, 2.0f);
    model->setParameterPlainValue (5, 100.0f);
    model->setParameterPlainValue (6, 3.0f);
    model->setParameterPlainValue (7, 60.0f);
    model->setParameterValue (12, 0.5f);
    model->setParameterValue (13, 1.0f);
    model->setParameterValue (Model::dryLevelIndex, 0.1f);
    model->setParameterValue (Model::wetLevelIndex, 0.9f);

    if (kind == Kind::bus)
        model->setParameterValue (8, 0.0f);

    if (kind == Kind::captured)
    {
        model->setParameterPlainValue (15, 5.0f);
        model->setParameterValue (17, 0.5f);
        model->setParameterValue (19, 0.5f);
    }

    return model;
}

void modelBesideJuce (benchmark::State& state, Kind kind)
{
    const auto blockSize = (int) state.range (0);
    auto model = makeModel (kind, blockSize);

    juce::dsp::Compressor<double> peer;
    peer.setThreshold (-20.0);
    peer.setRatio (4.0);
    peer.setAttack (2.0);
    peer.setRelease (100.0);
    peer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    StereoBlocks blocks (blockSize, sampleRate, 0.7, 0.2);
    runBesideJuce (
        state, blocks,
        [&]
        { model->runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); },
        [&] { peer.process (juce::dsp::ProcessContextNonReplacing<double> (blocks.in, blocks.out)); });
}

// The FET as it runs (the fused law where the CPU has FMA) beside the plain gain law raising the library's power on
// every sample, on the same blocks in the same loop: compressing (second argument 0), where the exponent moves on
// every sample, and at rest under a 0 dB threshold (1), where it stays 0.
void fetBesideReference (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    auto ours = makeModel (Kind::fet, blockSize);
    auto reference = makeModel (Kind::fet, blockSize);
    static_cast<Sorvik::Compressor1176Model&> (*reference).setUsesReferenceKernels (true);

    if (state.range (1) != 0)
        for (auto* model : { ours.get(), reference.get() })
            model->setParameterPlainValue (2, 0.0f);

    StereoBlocks blocks (blockSize, sampleRate, 0.7, 0.2);
    const auto run = [&] (Model& model)
    { model.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); };
    kestrune::bench::runBesideReference (
        state, blocks, [&] { run (*ours); }, [&] { run (*reference); }, nullptr);
}

// The FET's gain loop as the chain runs it (unlinked, compressing, a 10 Hz side-chain high-pass) with the sections
// inside the loop, beside the sections' pass over the block followed by the loop (the road before), on the same
// blocks in the same loop.
void fetSidechainInGainLoop (benchmark::State& state)
{
    namespace Kernels = Sorvik::Compressor1176Kernels;
    const auto blockSize = (int) state.range (0);

    if (! Kernels::cpuHasFma())
    {
        state.SkipWithError ("no FMA on this CPU");
        return;
    }

    const Kernels::Coefficients c {
        0.1f, -7.1f, (float) (1.0 / (0.002 * sampleRate)), (float) (1.0 / (0.1024 * sampleRate)), 0.0f, 0.0f, 0.0f
    };
    Sorvik::MatchedBiquad sections[2][2];

    for (auto& pair : sections)
    {
        for (auto& section : pair)
        {
            section.type = Sorvik::MatchedBiquadType::HighPass;
            section.sampleRate = (float) sampleRate;
            section.frequency = 10.0f;
            Sorvik::computeMatchedBiquad (section);
        }
    }

    Kernels::ChannelState states[2][2];
    StereoBlocks blocks (blockSize, sampleRate, 0.7, 0.2);
    std::vector<double> detectors[2] = { std::vector<double> ((std::size_t) blockSize),
                                         std::vector<double> ((std::size_t) blockSize) };
    const auto load = [&]
    {
        std::copy (blocks.inL.begin(), blocks.inL.end(), blocks.outL.begin());
        std::copy (blocks.inR.begin(), blocks.inR.end(), blocks.outR.begin());
    };

    kestrune::bench::runBesideReference (
        state, blocks,
        [&]
        {
            load();
            Kernels::runFusedStereoFiltering (c, states[0][0], states[0][1], sections[0][0], sections[0][1],
                                              blocks.outputs, blockSize);
        },
        [&]
        {
            load();
            Sorvik::runMatchedBiquadMixedPair (sections[1][0], blocks.outL.data(), detectors[0].data(), sections[1][1],
                                               blocks.outR.data(), detectors[1].data(), blockSize);
            const double* detected[] = { detectors[0].data(), detectors[1].data() };
            Kernels::runFusedStereo (c, states[1][0], states[1][1], detected, blocks.outputs, blockSize);
        },
        nullptr);
}

BENCHMARK_CAPTURE (modelBesideJuce, fet, Kind::fet)->Arg (64)->Arg (512);
BENCHMARK (fetSidechainInGainLoop)->Arg (64)->Arg (512);
BENCHMARK (fetBesideReference)->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
BENCHMARK_CAPTURE (modelBesideJuce, bus, Kind::bus)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (modelBesideJuce, captured, Kind::captured)->Arg (64)->Arg (512);
} // namespace
