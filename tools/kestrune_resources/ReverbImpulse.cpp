#include "ReverbImpulse.h"

#include "Biquad.h"
#include "SeededNoise.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ReverbImpulse
{
namespace
{
constexpr double crossoverLowHz = 500.0;
constexpr double crossoverHighHz = 4000.0;
constexpr double butterworthQ = 0.7071067811865476;
constexpr double peakLevel = 0.8912509381337456; // -1 dBFS

/** exp (-ln (1000) / (rt60 * rate)): one sample's step of a decay that falls 60 dB in rt60 seconds. */
double decayStep (double rt60, double sampleRate)
{
    return std::exp (-6.907755278982137 / (rt60 * sampleRate));
}

/** Noise for one band of one channel: a sequence shared by both channels mixed with the channel's own,
    in the proportion that gives the design's coherence. */
std::vector<double> bandNoise (const Design& design, int numSamples, int channel, int band)
{
    SeededNoise shared (design.seed * 1000003u + static_cast<std::uint64_t> (band));
    SeededNoise own (design.seed * 1000003u + 16u * static_cast<std::uint64_t> (channel + 1)
                     + static_cast<std::uint64_t> (band));
    const auto ownWeight = std::sqrt (1.0 - design.coherence * design.coherence);
    std::vector<double> noise (static_cast<std::size_t> (numSamples));

    for (auto& sample : noise)
        sample = design.coherence * shared.nextGaussian() + ownWeight * own.nextGaussian();

    return noise;
}

std::vector<double> diffuseTail (const Design& design, int numSamples, int channel)
{
    // Each band gets noise of its own. Butterworth low- and high-passes at one corner are power
    // complementary, so with uncorrelated noise the three bands add up to a flat spectrum at the start.
    const auto rate = design.sampleRate;
    auto low = bandNoise (design, numSamples, channel, 0);
    auto mid = bandNoise (design, numSamples, channel, 1);
    auto high = bandNoise (design, numSamples, channel, 2);
    Biquad::lowPass (crossoverLowHz, butterworthQ, rate).process (low);
    Biquad::highPass (crossoverLowHz, butterworthQ, rate).process (mid);
    Biquad::highPass (crossoverLowHz, butterworthQ, rate).process (high);
    Biquad::lowPass (crossoverHighHz, butterworthQ, rate).process (mid);
    Biquad::highPass (crossoverHighHz, butterworthQ, rate).process (high);

    const auto lowStep = decayStep (design.decaySeconds * design.lowDecayRatio, rate);
    const auto midStep = decayStep (design.decaySeconds, rate);
    const auto highStep = decayStep (design.decaySeconds * design.highDecayRatio, rate);
    const auto buildUpStep = std::exp (-1.0 / (design.buildUpMs * 0.001 * rate));
    const auto start = static_cast<std::size_t> (std::lround (design.preDelayMs * 0.001 * rate));

    double lowGain = 1.0, midGain = 1.0, highGain = 1.0, notYetBuilt = 1.0;
    std::vector<double> tail (low.size(), 0.0);

    for (auto i = start; i < tail.size(); ++i)
    {
        tail[i] = (1.0 - notYetBuilt) * (lowGain * low[i] + midGain * mid[i] + highGain * high[i]);
        lowGain *= lowStep;
        midGain *= midStep;
        highGain *= highStep;
        notYetBuilt *= buildUpStep;
    }

    return tail;
}

/** Sparse taps that get weaker and duller as they arrive later; their times differ per channel. */
std::vector<double> earlyReflections (const Design& design, int numSamples, int channel)
{
    SeededNoise random (design.seed * 7919u + static_cast<std::uint64_t> (channel) + 101u);
    std::vector<double> taps (static_cast<std::size_t> (numSamples), 0.0);
    const auto rate = design.sampleRate;

    for (int k = 0; k < design.earlyReflections; ++k)
    {
        const auto position = (random.nextUniform() + 1.0) * 0.5;
        const auto timeMs = design.preDelayMs + design.earlySpreadMs * position;
        const auto index = static_cast<std::size_t> (std::lround (timeMs * 0.001 * rate));
        const auto sign = random.nextUniform() < 0.0 ? -1.0 : 1.0;
        const auto gain = 4.0 * (1.0 - 0.7 * position) * (0.6 + 0.4 * (random.nextUniform() + 1.0) * 0.5);

        if (index < taps.size())
            taps[index] += sign * gain;
    }

    // Wall absorption: each reflection loses its top end.
    Biquad::lowPass (std::min (9000.0, 0.4 * rate), butterworthQ, rate).process (taps);
    return taps;
}
} // namespace

juce::AudioBuffer<float> render (const Design& design)
{
    const auto numSamples = static_cast<int> (std::lround (design.seconds * design.sampleRate));
    const auto fadeLength = std::min (numSamples, static_cast<int> (std::lround (0.03 * design.sampleRate)));
    std::vector<std::vector<double>> channels;

    for (int channel = 0; channel < 2; ++channel)
    {
        auto signal = diffuseTail (design, numSamples, channel);
        const auto taps = earlyReflections (design, numSamples, channel);

        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] += taps[i];

        Biquad::lowPass (std::min (design.airHz, 0.45 * design.sampleRate), butterworthQ, design.sampleRate)
            .process (signal);
        Biquad::highPass (20.0, butterworthQ, design.sampleRate).process (signal);

        // The tail is far down by the end; the fade only keeps the cut from clicking.
        for (int i = 0; i < fadeLength; ++i)
            signal[static_cast<std::size_t> (numSamples - 1 - i)] *= static_cast<double> (i) / fadeLength;

        channels.push_back (std::move (signal));
    }

    double peak = 0.0;

    for (const auto& signal : channels)
        for (const auto sample : signal)
            peak = std::max (peak, std::abs (sample));

    const auto scale = peak > 0.0 ? peakLevel / peak : 0.0;
    juce::AudioBuffer<float> result (2, numSamples);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            result.setSample (channel, i,
                              static_cast<float> (channels[(std::size_t) channel][(std::size_t) i] * scale));

    return result;
}
} // namespace ReverbImpulse
