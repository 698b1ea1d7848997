// The effect modules and the stock preamp at 96 kHz (the rate the chain runs at inside the 2x oversampler), stereo
// blocks of 512 samples, at their defaults and at their most costly settings, each beside a JUCE processor run on the
// same blocks in the same loop. The counters give the mean in ns per stereo sample frame for ours and JUCE's and our
// time over JUCE's ("ratio_mean", "ratio_worst"; below 1 is faster).
//
// The peers are cost yardsticks, not equivalents: JUCE's dsp::Compressor (an envelope follower and a gain per
// sample) beside the transient designer and the lo-fi; a tanh wave shaper (one tanh per sample and channel) beside
// the cassette, whose hysteresis takes four tanh per sample and channel, and beside the tube-and-tape preamp, whose
// two triode stages are solved by Newton iteration (mean and worst iterations per sample are reported). The preamp
// is mono: a pair of them runs the two channels, as in the chain.
//
// The reverb and delay modules run beside JUCE's algorithmic dsp::Reverb (the reverb's convolution and the delay's
// colour convolution are the bulk of their work). Last, the whole chain at 96 kHz with every module placed and on,
// beside a plain loop copying the same blocks with a gain (KestruneCoreBench measures the chain at 48 kHz across block
// sizes).

#include "models/chain/KestruneCore.h"
#include "models/chain/KestruneCoreLayout.h"
#include "models/character/KestruneCassetteProcessor.h"
#include "models/character/KestruneLofiProcessor.h"
#include "models/dynamics/KestruneTransientDesignerProcessor.h"
#include "models/preamp/TubeAndTapePreampModel.h"
#include "models/preamp/TubeAndTapeStereoPair.h"
#include "models/time/KestruneConvolutionReverbProcessor.h"
#include "models/time/KestruneDelayProcessor.h"

#include "ReferenceRuns.h"
#include "StereoBlocks.h"

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace
{
using kestrune::bench::runBesideJuce;
using kestrune::bench::StereoBlocks;

constexpr double sampleRate = 96000.0;
constexpr int blockSize = 512;
using Settings = std::initializer_list<std::pair<int, float>>;

template <typename Module>
void prepare (Module& module, Settings settings)
{
    module.setSampleRate ((float) sampleRate);
    module.setMaximumBlockSize (blockSize);

    for (const auto& [index, value] : settings)
        module.setParameterValue (index, value);

    module.reset();
}

struct CompressorPeer
{
    CompressorPeer()
    {
        peer.setThreshold (-20.0f);
        peer.setRatio (4.0f);
        peer.setAttack (1.0f);
        peer.setRelease (100.0f);
        peer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    }

    juce::dsp::Compressor<double> peer;
};

double tanhOf (double x)
{
    return std::tanh (x);
}

struct TanhPeer
{
    juce::dsp::WaveShaper<double, double (*) (double)> peer { tanhOf };
};

template <typename Module>
void moduleBesideCompressor (benchmark::State& state, Settings settings)
{
    Module module;
    prepare (module, settings);
    CompressorPeer compressor;
    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.2);
    runBesideJuce (
        state, blocks,
        [&]
        { module.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); },
        [&] { compressor.peer.process (juce::dsp::ProcessContextNonReplacing<double> (blocks.in, blocks.out)); });
}

void transientDesigner (benchmark::State& state, Settings settings)
{
    moduleBesideCompressor<Sorvik::KestruneTransientDesignerProcessor> (state, settings);
}

// The transient designer's paired shapers beside its scalar reference detector, on the same blocks in the same loop,
// at 48 kHz with the output limiter off (otherwise its logarithms are most of the time) and the amounts at 0, as the
// chain runs it by default; block size the argument.
void transientDesignerBesideReference (benchmark::State& state)
{
    const auto size = (int) state.range (0);
    Sorvik::KestruneTransientDesignerProcessor modules[2];

    for (auto& module : modules)
    {
        module.setSampleRate (48000.0f);
        module.setMaximumBlockSize (size);
        module.setParameterValue (6, 0.0f);
        module.reset();
    }

    modules[1].setUsesReferenceKernels (true);
    StereoBlocks blocks (size, 48000.0, 0.5, 0.2);
    const auto run = [&] (Sorvik::KestruneTransientDesignerProcessor& module)
    { module.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), size); };
    kestrune::bench::runBesideReference (
        state, blocks, [&] { run (modules[0]); }, [&] { run (modules[1]); }, nullptr);
}

void lofi (benchmark::State& state, Settings settings)
{
    moduleBesideCompressor<Sorvik::KestruneLofiProcessor> (state, settings);
}

// The lo-fi at the chain's settings (its defaults) on stereo blocks beside its mono road run once per channel (the
// per-sample reducer, mix and delay after the filter) and JUCE's compressor, in the same loop; block size the argument.
void lofiBesideMonoRoad (benchmark::State& state)
{
    const auto size = (int) state.range (0);
    Sorvik::KestruneLofiProcessor stereo, left, right;

    for (auto* module : { &stereo, &left, &right })
    {
        module->setSampleRate ((float) sampleRate);
        module->setMaximumBlockSize (size);
        module->reset();
    }

    CompressorPeer compressor;
    StereoBlocks blocks (size, sampleRate, 0.5, 0.2);
    kestrune::bench::runBesideReference (
        state, blocks,
        [&] { stereo.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), size); },
        [&]
        {
            left.runMono (blocks.inL.data(), blocks.outL.data(), size);
            right.runMono (blocks.inR.data(), blocks.outR.data(), size);
        },
        [&] { compressor.peer.process (juce::dsp::ProcessContextNonReplacing<double> (blocks.in, blocks.out)); });
}

void cassetteWith (benchmark::State& state, Settings settings, bool referenceKernels, bool fusedMultiplyAdd = true)
{
    Sorvik::KestruneCassetteProcessor module;
    module.setUsesReferenceKernels (referenceKernels);
    module.setUsesFusedMultiplyAdd (fusedMultiplyAdd);
    prepare (module, settings);
    TanhPeer shaper;
    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.2);
    runBesideJuce (
        state, blocks,
        [&]
        { module.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); },
        [&] { shaper.peer.process (juce::dsp::ProcessContextNonReplacing<double> (blocks.in, blocks.out)); });
}

void cassette (benchmark::State& state, Settings settings)
{
    cassetteWith (state, settings, false);
}

// The fast step's SSE2 build where the CPU would take the fused one.
void cassetteSse2 (benchmark::State& state, Settings settings)
{
    cassetteWith (state, settings, false, false);
}

// The hysteresis' reference step (bit for bit each channel's own `TapeHysteresis::process`), for the ratio.
void cassetteReference (benchmark::State& state, Settings settings)
{
    cassetteWith (state, settings, true);
}

// The cassette as the chain runs it (48 kHz, "Age" at 1, the rest at 0) beside its reference kernels, both in the same
// run; block size the argument, since the block's setup weighs most at the chain's 64 samples.
void cassetteBesideReference (benchmark::State& state)
{
    const auto size = (int) state.range (0);
    Sorvik::KestruneCassetteProcessor modules[2];

    for (auto& module : modules)
    {
        module.setSampleRate (48000.0f);
        module.setMaximumBlockSize (size);
        module.setParameterValue (6, 1.0f);
        module.reset();
    }

    modules[1].setUsesReferenceKernels (true);
    StereoBlocks blocks (size, 48000.0, 0.5, 0.2);
    const auto run = [&] (Sorvik::KestruneCassetteProcessor& module)
    { module.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), size); };
    kestrune::bench::runBesideReference (
        state, blocks, [&] { run (modules[0]); }, [&] { run (modules[1]); }, nullptr);
}

// The hysteresis step alone, both channels (sines with noise at full "Drive"): the reference (0), the fast step's SSE2
// build (1) or its fused build where the CPU has one (2); items are stereo frames.
void cassetteHysteresis (benchmark::State& state, int step)
{
    const auto reference = step == 0;
    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.2);
    Sorvik::TapeHysteresis left, right;

    for (auto* h : { &left, &right })
    {
        h->setSampleRate (sampleRate);
        h->a = 1.25 / 6.01;
    }

    for (auto _ : state)
    {
        blocks.outL = blocks.inL;
        blocks.outR = blocks.inR;

        if (reference)
            for (int i = 0; i < blockSize; ++i)
                Sorvik::TapeHysteresis::processPair (left, right, blocks.outL[(std::size_t) i],
                                                     blocks.outR[(std::size_t) i]);
        else
            Sorvik::TapeHysteresis::processPairs (left, right, blocks.outL.data(), blocks.outR.data(), blockSize,
                                                  step == 2);

        benchmark::DoNotOptimize (blocks.outL.data());
        benchmark::DoNotOptimize (blocks.outR.data());
    }

    state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations()) * blockSize);
}

/** The module as the colour slot holds it: a stereo pair of models whose four triode solves share one vector
    (`exactKernels`: the bit-exact lanes the reformulated ones replace, for the ratio of the two). The signal is the
    blocks' sines with noise, or (`noiseLevel` 0) the sines alone, as the plug-in's default program plays them. */
void tubeAndTape (benchmark::State& state, Settings settings, bool exactKernels = false, double noiseLevel = 0.2)
{
    Sorvik::TubeAndTapeStereoPair pair ((float) sampleRate);
    prepare (pair, settings);
    pair.setUsesReferenceKernels (exactKernels);
    TanhPeer shaper;
    StereoBlocks blocks (blockSize, sampleRate, 0.5, noiseLevel);
    runBesideJuce (
        state, blocks,
        [&]
        { pair.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); },
        [&] { shaper.peer.process (juce::dsp::ProcessContextNonReplacing<double> (blocks.in, blocks.out)); });

    std::uint64_t iterations = 0, samples = 0;
    int worst = 0;

    for (auto* side : { &pair.getLeft(), &pair.getRight() })
        for (int stage = 0; stage < 2; ++stage)
        {
            const auto& s = static_cast<Sorvik::TubeAndTapePreampModel*> (side)->getTubeStage (stage);
            iterations += s.totalIterations;
            worst = std::max (worst, s.mostIterations);
        }

    samples = (std::uint64_t) state.iterations() * blockSize * 4 + (std::uint64_t) sampleRate * 4;
    state.counters["newton_mean"] = (double) iterations / (double) samples;
    state.counters["newton_worst"] = worst;
}

enum class TubeOrder
{
    plainPerSample,  // the two stages solved one after the other per sample, each channel on its own
    monoModels,      // two mono models: each model's two stages in the two lanes of one SSE2 vector
    stereoPairSse2,  // the stereo pair, both channels' four solves in two SSE2 vectors
    stereoPairExact, // the stereo pair, the four exact solves in one 256-bit vector where the CPU has AVX2
    stereoPair       // the stereo pair as the chain runs it: the reformulated solves where the CPU has FMA
};

/**
    The tube path alone ("Tape Mix" 0), +36 dB drive, in each order the stages can be run in. Every order but the
    last gives the same output bit for bit (the reformulated solves agree with them within the solver's accuracy);
    plainPerSample is the reference the others are measured against, stereoPairExact the kernel stereoPair replaces.
    Both channels, ns per stereo frame.
*/
void tubePath (benchmark::State& state, TubeOrder order)
{
    const Settings settings { { 1, 1.0f }, { 5, 1.0f }, { 6, 0.0f } };
    Sorvik::TubeAndTapeStereoPair pair ((float) sampleRate);
    prepare (pair, settings);
    pair.setUsesWideVectors (order == TubeOrder::stereoPairExact || order == TubeOrder::stereoPair);
    pair.setUsesReferenceKernels (order != TubeOrder::stereoPair);
    auto& left = static_cast<Sorvik::TubeAndTapePreampModel&> (pair.getLeft());
    auto& right = static_cast<Sorvik::TubeAndTapePreampModel&> (pair.getRight());
    Sorvik::TriodeStage stages[2][2] { { left.getTubeStage (0), left.getTubeStage (1) },
                                       { right.getTubeStage (0), right.getTubeStage (1) } };
    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.2);
    const double* inputs[2] { blocks.inL.data(), blocks.inR.data() };
    double* outputs[2] { blocks.outL.data(), blocks.outR.data() };
    constexpr double drive = 63.09573444801933;

    for (auto _ : state)
    {
        if (order == TubeOrder::plainPerSample)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    outputs[c][i] = stages[c][1].process (stages[c][0].process (inputs[c][i] * drive) * 0.0468);
        }
        else if (order == TubeOrder::monoModels)
        {
            left.runMono (blocks.inL.data(), blocks.outL.data(), blockSize);
            right.runMono (blocks.inR.data(), blocks.outR.data(), blockSize);
        }
        else
        {
            pair.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize);
        }

        benchmark::DoNotOptimize (blocks.outL.data());
        benchmark::DoNotOptimize (blocks.outR.data());
    }

    state.SetItemsProcessed ((std::int64_t) state.iterations() * blockSize);
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The generated archives of the build tree hold the impulse responses and the hiss. */
void useGeneratedArchives()
{
    const auto buildTree = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory();

    if (buildTree.getFileName() == "build")
        buildTree.setAsCurrentWorkingDirectory();
}

template <typename Module>
void moduleBesideJuceReverb (benchmark::State& state, Settings settings)
{
    useGeneratedArchives();
    Module module;
    prepare (module, settings);
    juce::dsp::Reverb peer;
    peer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.2);
    std::vector<float> peerL ((std::size_t) blockSize), peerR ((std::size_t) blockSize);
    float* peerChannels[2] = { peerL.data(), peerR.data() };
    juce::dsp::AudioBlock<float> peerBlock (peerChannels, 2, (std::size_t) blockSize);
    runBesideJuce (
        state, blocks,
        [&]
        { module.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); },
        [&]
        {
            for (int i = 0; i < blockSize; ++i)
            {
                peerL[(std::size_t) i] = (float) blocks.inL[(std::size_t) i];
                peerR[(std::size_t) i] = (float) blocks.inR[(std::size_t) i];
            }

            peer.process (juce::dsp::ProcessContextReplacing<float> (peerBlock));
        });
}

void reverb (benchmark::State& state, Settings settings)
{
    moduleBesideJuceReverb<Sorvik::KestruneConvolutionReverbProcessor> (state, settings);
}

void delay (benchmark::State& state, Settings settings)
{
    moduleBesideJuceReverb<Sorvik::KestruneDelayProcessor> (state, settings);
}

void wholeChainEveryModuleOn (benchmark::State& state)
{
    useGeneratedArchives();

    Sorvik::KestruneCore core;
    core.setSampleRate ((float) sampleRate);
    core.setMaximumBlockSize (blockSize);

    for (int module = 0; module < Sorvik::KestruneChainOrder::numModules; ++module)
        core.setMetadataValue (Sorvik::KestruneCoreLayout::positionKey (module), module + 1);

    for (const int status : { 1, 2, 3, 4, 5, 6, 105, 106, 124, 130, 134, 158, 207, 214, 222 })
        core.setParameterValue (status, 1.0f);

    core.reset();
    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.1);
    const double gain = 0.5;
    runBesideJuce (
        state, blocks,
        [&]
        { core.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); },
        [&]
        {
            // The plain loop in the peer's place: the least any chain does per block.
            for (int i = 0; i < blockSize; ++i)
            {
                blocks.outL[(std::size_t) i] = gain * blocks.inL[(std::size_t) i];
                blocks.outR[(std::size_t) i] = gain * blocks.inR[(std::size_t) i];
            }
        });
}

// Transient designer: defaults (limiter on); most costly: side-chain filter, both shapers and the limiter.
BENCHMARK_CAPTURE (transientDesigner, defaults, Settings {});
BENCHMARK_CAPTURE (transientDesigner, sidechainShapersLimiter, Settings { { 2, 0.9f }, { 3, 0.2f }, { 4, 1.0f } });
BENCHMARK (transientDesignerBesideReference)->Arg (64)->Arg (512);

// Lo-fi: defaults (16 bits, no noise); lowest quality: rate 1000 Hz, 2 bits, Gaussian-free difference noise.
BENCHMARK_CAPTURE (lofi, defaults, Settings {});
BENCHMARK_CAPTURE (lofi, lowestQuality, Settings { { 1, 0.0f }, { 3, 0.0f }, { 4, 1.0f }, { 5, 1.0f }, { 6, 0.5f } });
BENCHMARK (lofiBesideMonoRoad)->Arg (64)->Arg (512);

// Cassette: defaults; full age and warble, with wow, flutter, drive and hiss.
BENCHMARK_CAPTURE (cassette, defaults, Settings {});
BENCHMARK_CAPTURE (cassette, fullAgeAndWarble,
                   Settings { { 1, 1.0f }, { 3, 1.0f }, { 4, 1.0f }, { 5, 1.0f }, { 6, 1.0f }, { 7, 0.5f } });
BENCHMARK (cassetteBesideReference)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (cassetteHysteresis, fast, 2);
BENCHMARK_CAPTURE (cassetteHysteresis, fastSse2, 1);
BENCHMARK_CAPTURE (cassetteHysteresis, reference, 0);
BENCHMARK_CAPTURE (cassetteSse2, defaults, Settings {});
BENCHMARK_CAPTURE (cassetteReference, defaults, Settings {});
BENCHMARK_CAPTURE (cassetteReference, fullAgeAndWarble,
                   Settings { { 1, 1.0f }, { 3, 1.0f }, { 4, 1.0f }, { 5, 1.0f }, { 6, 1.0f }, { 7, 0.5f } });

// Tube-and-tape: defaults (0 dB drive); +36 dB drive.
BENCHMARK_CAPTURE (tubeAndTape, defaults, Settings {});
BENCHMARK_CAPTURE (tubeAndTape, drive36dB, Settings { { 1, 1.0f } });
BENCHMARK_CAPTURE (tubeAndTape, defaultsExactKernels, Settings {}, true);
BENCHMARK_CAPTURE (tubeAndTape, sines, Settings {}, false, 0.0);
BENCHMARK_CAPTURE (tubeAndTape, sinesExactKernels, Settings {}, true, 0.0);
BENCHMARK_CAPTURE (tubePath, plainPerSampleOrder, TubeOrder::plainPerSample);
BENCHMARK_CAPTURE (tubePath, monoModels, TubeOrder::monoModels);
BENCHMARK_CAPTURE (tubePath, stereoPairSse2, TubeOrder::stereoPairSse2);
BENCHMARK_CAPTURE (tubePath, stereoPairExact, TubeOrder::stereoPairExact);
BENCHMARK_CAPTURE (tubePath, stereoPair, TubeOrder::stereoPair);

// Reverb: defaults; shimmer, modulation and pre-delay on.
BENCHMARK_CAPTURE (reverb, defaults, Settings {});
BENCHMARK_CAPTURE (reverb, shimmerModulationPreDelay, Settings { { 2, 0.2f }, { 5, 0.5f }, { 8, 1.0f } });

// Delay: defaults; ping-pong with full modulation depth.
BENCHMARK_CAPTURE (delay, defaults, Settings {});
BENCHMARK_CAPTURE (delay, pingPongModulated, Settings { { 10, 1.0f }, { 12, 1.0f } });

BENCHMARK (wholeChainEveryModuleOn);
} // namespace
