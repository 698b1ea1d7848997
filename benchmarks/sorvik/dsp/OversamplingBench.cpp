// 2x oversampling around a trivial stereo processor (a gain), stereo double blocks of 128 and 512 samples.
//
// - FFTConvolutionFIROversamplerWrapper at factor 2 with DefaultFIRFilterSettings (129-tap Kaiser half-bands
//   applied by zero-latency FFT convolvers), its processor on the true-stereo route;
// - juce::dsp::Oversampling<double>, 2x, filterHalfBandFIREquiripple, maximum quality, with the same gain
//   applied to its oversampled block;
// - the same processor called bare at the host rate, which is what the wrapper adds its cost to.
//
// All three process the same block in the same loop iteration. "ratio_vs_juce" is the wrapper's mean time per
// block over JUCE's (below 1 is faster); "overhead_vs_bare" is the wrapper's time over the bare call.

#include "dsp/FFTConvolutionFIROversamplerWrapper.h"

#include "BenchSignals.h"
#include "BlockTimer.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using kestrune::bench::BlockTimer;
using kestrune::bench::seededNoise;

constexpr double hostRate = 48000.0;

class Gain : public Sorvik::SpecializedAudioProcessor<double>
{
public:
    Gain()
        : Sorvik::SpecializedAudioProcessor<double> (96000.0f)
    {
    }

protected:
    using Sorvik::AudioProcessor::processStereo;

    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            outL[i] = 0.5 * inL[i];
            outR[i] = 0.5 * inR[i];
        }
    }
};

void BM_OversamplingStereoDouble (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));

    Sorvik::FFTConvolutionFIROversamplerWrapper wrapper (Sorvik::DefaultFIRFilterSettings, 96000.0f);
    auto* wrapped = new Gain();
    wrapper.getProcessors().add (wrapped);
    wrapper.selectRoutes (*wrapped);
    wrapper.setSampleRate (static_cast<float> (hostRate));
    wrapper.setMaximumBlockSize (blockSize);

    Gain bare;
    bare.setSampleRate (static_cast<float> (hostRate));
    bare.setMaximumBlockSize (blockSize);

    juce::dsp::Oversampling<double> juceOversampling (
        2, 1, juce::dsp::Oversampling<double>::filterHalfBandFIREquiripple, true);
    juceOversampling.initProcessing (static_cast<std::size_t> (blockSize));

    const auto sourceL = seededNoise<double> ((std::size_t) blockSize, 1);
    const auto sourceR = seededNoise<double> ((std::size_t) blockSize, 2);
    std::vector<double> left ((std::size_t) blockSize), right ((std::size_t) blockSize);
    double* channels[] = { left.data(), right.data() };

    BlockTimer ours, juceTimer, bareTimer;

    for (auto _ : state)
    {
        left = sourceL;
        right = sourceR;
        ours.time ([&] { wrapper.runStereo (left.data(), right.data(), left.data(), right.data(), blockSize); });
        benchmark::DoNotOptimize (left.data());

        left = sourceL;
        right = sourceR;
        juceTimer.time (
            [&]
            {
                juce::dsp::AudioBlock<double> block (channels, 2, (std::size_t) blockSize);
                auto up = juceOversampling.processSamplesUp (block);
                up.multiplyBy (0.5);
                juceOversampling.processSamplesDown (block);
            });
        benchmark::DoNotOptimize (left.data());

        left = sourceL;
        right = sourceR;
        bareTimer.time ([&] { bare.runStereo (left.data(), right.data(), left.data(), right.data(), blockSize); });
        benchmark::DoNotOptimize (left.data());
    }

    state.counters["ours_ns"] = ours.mean();
    state.counters["juce_ns"] = juceTimer.mean();
    state.counters["bare_ns"] = bareTimer.mean();
    state.counters["ratio_vs_juce"] = ours.mean() / juceTimer.mean();
    state.counters["overhead_vs_bare"] = ours.mean() / bareTimer.mean();
}

BENCHMARK (BM_OversamplingStereoDouble)->Arg (128)->Arg (512);
} // namespace
