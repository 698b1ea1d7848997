// The studio limiter at 48 kHz on stereo blocks of 64 and 512 samples, beside JUCE's dsp::Limiter<double> run on the
// same blocks in the same loop. Both are driven 6 dB into their limit by a sine and seeded noise near 0 dBFS, so the
// gain computers work on every sample; ours with a 3 ms look-ahead and half stereo link. Every call is timed on its
// own; the counters give the mean in ns per stereo sample frame for ours and JUCE's, and our time over JUCE's
// ("ratio_mean", "ratio_worst"; below 1 is faster). Source and destination differ, so runs never feed back.
//
// The two do different work: ours runs a look-ahead line and a compensation line per channel, a logarithm and a
// power of ten per sample and channel while limiting, a safety clip and four level meters; JUCE's runs two
// compressor stages without look-ahead. Allocations per call are checked by StudioLimiterModelTest (zero), not here.

#include "models/orvanta/Kestrune/StudioLimiterModel.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;

std::vector<double> sinePlusNoise (int length, double frequency, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> noise (-0.2, 0.2);
    std::vector<double> signal ((std::size_t) length);

    for (int n = 0; n < length; ++n)
        signal[(std::size_t) n] = 0.8 * std::sin (2.0 * 3.14159265358979 * frequency * n / sampleRate) + noise (random);

    return signal;
}

struct CallTimes
{
    template <typename Body>
    void time (Body&& body)
    {
        const auto start = Clock::now();
        body();
        const double ns = std::chrono::duration<double, std::nano> (Clock::now() - start).count();
        total += ns;
        worst = std::max (worst, ns);
        ++calls;
    }

    double mean() const
    {
        return calls > 0 ? total / (double) calls : 0.0;
    }

    double total = 0.0, worst = 0.0;
    long calls = 0;
};

void limiterBesideJuce (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);

    Sorvik::StudioLimiterModel limiter ((float) sampleRate);
    limiter.setSampleRate ((float) sampleRate);
    limiter.setMaximumBlockSize (blockSize);
    limiter.setParameterPlainValue (1, -6.0f);  // Threshold
    limiter.setParameterPlainValue (2, 100.0f); // Release
    limiter.setParameterPlainValue (3, 3.0f);   // Look Ahead
    limiter.setParameterPlainValue (4, -0.3f);  // Ceiling
    limiter.setParameterValue (5, 0.5f);        // Stereo Link
    limiter.reset();

    juce::dsp::Limiter<double> peer;
    peer.setThreshold (-6.0f);
    peer.setRelease (100.0f);
    peer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    const auto inL = sinePlusNoise (blockSize, 440.0, 1);
    const auto inR = sinePlusNoise (blockSize, 660.0, 2);
    std::vector<double> outL ((std::size_t) blockSize), outR ((std::size_t) blockSize);
    const double* inputs[] = { inL.data(), inR.data() };
    double* outputs[] = { outL.data(), outR.data() };
    juce::dsp::AudioBlock<const double> in (inputs, 2, (size_t) blockSize);
    juce::dsp::AudioBlock<double> out (outputs, 2, (size_t) blockSize);

    for (int done = 0; done < (int) sampleRate; done += blockSize)
    {
        limiter.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
        peer.process (juce::dsp::ProcessContextNonReplacing<double> (in, out));
    }

    CallTimes ours, juce;

    for (auto _ : state)
    {
        ours.time ([&] { limiter.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize); });
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();

        juce.time ([&] { peer.process (juce::dsp::ProcessContextNonReplacing<double> (in, out)); });
        benchmark::DoNotOptimize (outL.data());
        benchmark::ClobberMemory();
    }

    state.counters["ours_ns_per_sample"] = ours.mean() / blockSize;
    state.counters["juce_ns_per_sample"] = juce.mean() / blockSize;
    state.counters["ratio_mean"] = ours.mean() / juce.mean();
    state.counters["ratio_worst"] = ours.worst / juce.worst;
    state.SetItemsProcessed (ours.calls * blockSize);
}

BENCHMARK (limiterBesideJuce)->Arg (64)->Arg (512);
} // namespace
