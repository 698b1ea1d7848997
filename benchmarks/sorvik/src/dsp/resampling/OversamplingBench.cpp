// 2x oversampling around a trivial stereo processor (a gain), stereo double blocks of 64, 128 and 512 samples, and
// blocks of 64 in a wrapper prepared for 512 (as a host that announces 512 and calls with less).
//
// - FFTConvolutionFIROversamplerWrapper at factor 2 with DefaultFIRFilterSettings (129-tap Kaiser half-bands),
//   its processor on the true-stereo route, with its direct polyphase filters ("ours") and with its reference
//   zero-latency FFT convolvers ("reference"), and with the direct filters held to SSE2 ("sse2", what a CPU
//   without AVX2 and FMA runs);
// - juce::dsp::Oversampling<double>, 2x, filterHalfBandFIREquiripple, maximum quality, with the same gain
//   applied to its oversampled block;
// - the same processor called bare at the host rate, which is what the wrapper adds its cost to.
//
// All five process the same block in the same loop iteration. "ratio_vs_juce" and "ratio_vs_reference" are the
// wrapper's mean time per block over JUCE's and over the reference filters' (below 1 is faster);
// "overhead_vs_bare" is the wrapper's time over the bare call.
//
// BM_UndersamplingStereoFloat: the float undersampler at factor 2 around a gain, as the chain holds its matching
// EQ at 96 kHz (blocks of 128 in a wrapper prepared for 1024), direct filters over the reference convolvers.

#include "dsp/resampling/FFTConvolutionFIROversamplerWrapper.h"
#include "dsp/resampling/FFTConvolutionFIRUndersamplerWrapper.h"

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

template <typename T>
class Gain : public Sorvik::SpecializedAudioProcessor<T>
{
public:
    Gain()
        : Sorvik::SpecializedAudioProcessor<T> (96000.0f)
    {
    }

protected:
    using Sorvik::AudioProcessor::processStereo;

    void processStereo (const T* inL, const T* inR, T* outL, T* outR, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            outL[i] = T (0.5) * inL[i];
            outR[i] = T (0.5) * inR[i];
        }
    }
};

template <typename Wrapper, typename Processor>
void prepare (Wrapper& wrapper, float rate, int maximumBlockSize, bool reference)
{
    auto* wrapped = new Processor();
    wrapper.getProcessors().add (wrapped);
    wrapper.selectRoutes (*wrapped);
    wrapper.setSampleRate (rate);
    wrapper.setMaximumBlockSize (maximumBlockSize);
    wrapper.setUsesReferenceFilters (reference);
}

void BM_OversamplingStereoDouble (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const auto maximumBlockSize = static_cast<int> (state.range (1));

    Sorvik::FFTConvolutionFIROversamplerWrapper wrapper (Sorvik::DefaultFIRFilterSettings, 96000.0f);
    Sorvik::FFTConvolutionFIROversamplerWrapper reference (Sorvik::DefaultFIRFilterSettings, 96000.0f);
    Sorvik::FFTConvolutionFIROversamplerWrapper baseline (Sorvik::DefaultFIRFilterSettings, 96000.0f);
    prepare<decltype (wrapper), Gain<double>> (wrapper, (float) hostRate, maximumBlockSize, false);
    prepare<decltype (wrapper), Gain<double>> (reference, (float) hostRate, maximumBlockSize, true);
    prepare<decltype (wrapper), Gain<double>> (baseline, (float) hostRate, maximumBlockSize, false);
    baseline.setUsesWideVectors (false);

    Gain<double> bare;
    bare.setSampleRate (static_cast<float> (hostRate));
    bare.setMaximumBlockSize (blockSize);

    juce::dsp::Oversampling<double> juceOversampling (
        2, 1, juce::dsp::Oversampling<double>::filterHalfBandFIREquiripple, true);
    juceOversampling.initProcessing (static_cast<std::size_t> (blockSize));

    const auto sourceL = seededNoise<double> ((std::size_t) blockSize, 1);
    const auto sourceR = seededNoise<double> ((std::size_t) blockSize, 2);
    std::vector<double> left ((std::size_t) blockSize), right ((std::size_t) blockSize);
    double* channels[] = { left.data(), right.data() };

    BlockTimer ours, referenceTimer, baselineTimer, juceTimer, bareTimer;

    for (auto _ : state)
    {
        left = sourceL;
        right = sourceR;
        ours.time ([&] { wrapper.runStereo (left.data(), right.data(), left.data(), right.data(), blockSize); });
        benchmark::DoNotOptimize (left.data());

        left = sourceL;
        right = sourceR;
        referenceTimer.time (
            [&] { reference.runStereo (left.data(), right.data(), left.data(), right.data(), blockSize); });
        benchmark::DoNotOptimize (left.data());

        left = sourceL;
        right = sourceR;
        baselineTimer.time ([&]
                            { baseline.runStereo (left.data(), right.data(), left.data(), right.data(), blockSize); });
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
    state.counters["reference_ns"] = referenceTimer.mean();
    state.counters["sse2_ns"] = baselineTimer.mean();
    state.counters["juce_ns"] = juceTimer.mean();
    state.counters["bare_ns"] = bareTimer.mean();
    state.counters["ratio_vs_juce"] = ours.mean() / juceTimer.mean();
    state.counters["ratio_vs_reference"] = ours.mean() / referenceTimer.mean();
    state.counters["overhead_vs_bare"] = ours.mean() / bareTimer.mean();
}

BENCHMARK (BM_OversamplingStereoDouble)
    ->Args ({ 64, 64 })
    ->Args ({ 128, 128 })
    ->Args ({ 512, 512 })
    ->Args ({ 64, 512 });

void BM_UndersamplingStereoFloat (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const auto maximumBlockSize = static_cast<int> (state.range (1));

    Sorvik::FFTConvolutionFIRUndersamplerWrapper wrapper, reference;
    prepare<decltype (wrapper), Gain<float>> (wrapper, 96000.0f, maximumBlockSize, false);
    prepare<decltype (wrapper), Gain<float>> (reference, 96000.0f, maximumBlockSize, true);

    const auto sourceL = seededNoise<float> ((std::size_t) blockSize, 1);
    const auto sourceR = seededNoise<float> ((std::size_t) blockSize, 2);
    std::vector<float> left ((std::size_t) blockSize), right ((std::size_t) blockSize);
    BlockTimer ours, referenceTimer;

    for (auto _ : state)
    {
        left = sourceL;
        right = sourceR;
        ours.time ([&] { wrapper.runStereo (left.data(), right.data(), left.data(), right.data(), blockSize); });
        benchmark::DoNotOptimize (left.data());

        left = sourceL;
        right = sourceR;
        referenceTimer.time (
            [&] { reference.runStereo (left.data(), right.data(), left.data(), right.data(), blockSize); });
        benchmark::DoNotOptimize (left.data());
    }

    state.counters["ours_ns"] = ours.mean();
    state.counters["reference_ns"] = referenceTimer.mean();
    state.counters["ratio_vs_reference"] = ours.mean() / referenceTimer.mean();
}

BENCHMARK (BM_UndersamplingStereoFloat)->Args ({ 128, 1024 })->Args ({ 1024, 1024 });
} // namespace
