/*
 * Builds a stereo impulse response: a unit impulse with a few weaker, randomly placed copies
 * behind it, then band-limited, faded out and normalised. Each channel draws from its own noise
 * generator, so the two differ slightly. Work stays in double precision until the samples are
 * written to the buffer. The scaling has to come last, since the filters and the fade change the
 * peak.
 */
#include "DelayColour.h"

#include "Biquad.h"
#include "SeededNoise.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace DelayColour
{
namespace
{
// One over the square root of two, which gives a second-order section its flattest pass band, 3 dB
// down at the cutoff.
constexpr double butterworthQ = 0.7071067811865476;
constexpr double peakLevel = 0.8912509381337456; // -1 dBFS
} // namespace

juce::AudioBuffer<float> render (const Design& design)
{
    const auto rate = design.sampleRate;
    const auto numSamples = static_cast<int> (std::lround (design.seconds * rate));
    std::vector<std::vector<double>> channels;

    for (int channel = 0; channel < 2; ++channel)
    {
        // The multiplier keeps neighbouring seeds apart once the channel is added: seed 1 gives
        // 104729 and 104730, seed 2 starts at 209458.
        SeededNoise random (design.seed * 104729u + static_cast<std::uint64_t> (channel));
        std::vector<double> signal (static_cast<std::size_t> (numSamples), 0.0);
        signal[0] = 1.0;

        // The smear differs slightly between the channels, as two tape tracks would.
        for (int k = 0; k < design.smearTaps; ++k)
        {
            // A draw between -1 and 1 becomes 0 to 1, placing copy k somewhere inside its own slot
            // of the smear. With six taps, k = 2 and a draw of 0, position is 2.5 / 6, about
            // 0.417.
            const auto position = (k + 0.5 * (random.nextUniform() + 1.0)) / std::max (1, design.smearTaps);
            // The added 1.0 keeps copies off the main tap at index 0. At 48 kHz and 1 ms, a
            // position of 0.417 gives index 21.
            const auto index = static_cast<std::size_t> (std::lround (1.0 + position * design.smearMs * 0.001 * rate));
            // Later copies are weaker, and a second draw varies each one. Position 0.417, level
            // 0.25 and a draw of 0 give 0.25 * 0.667 * 0.75 = 0.125.
            const auto gain = design.smearLevel * (1.0 - 0.8 * position) * (0.75 + 0.25 * random.nextUniform());

            // Copies beyond the end of a short response are dropped.
            if (index < signal.size())
                signal[index] += gain;
        }

        Biquad::highPass (design.highPassHz, butterworthQ, rate).process (signal);

        // The cap holds the cutoff below half the sample rate, at 21600 Hz for 48 kHz. The
        // sections run in series, so their slopes add up, and so does their loss at the cutoff.
        for (int section = 0; section < design.lowPassSections; ++section)
            Biquad::lowPass (std::min (design.lowPassHz, 0.45 * rate), butterworthQ, rate).process (signal);

        // The high-pass rings for a while; fade its tail to nothing at the end of the file.
        const auto fadeLength = numSamples / 4;

        // Counts back from the end: the last sample is multiplied by 0 and the factor rises
        // towards 1 a quarter of the length earlier. Below four samples fadeLength is 0 and the
        // loop, with its division, doesn't run.
        for (int i = 0; i < fadeLength; ++i)
            signal[static_cast<std::size_t> (numSamples - 1 - i)] *= static_cast<double> (i) / fadeLength;

        channels.push_back (std::move (signal));
    }

    // One peak for both channels, so a single gain applies and their relative level is kept.
    double peak = 0.0;

    for (const auto& signal : channels)
        for (const auto sample : signal)
            peak = std::max (peak, std::abs (sample));

    juce::AudioBuffer<float> result (2, numSamples);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            result.setSample (channel, i,
                              static_cast<float> (channels[(std::size_t) channel][(std::size_t) i] * peakLevel / peak));

    return result;
}
} // namespace DelayColour
