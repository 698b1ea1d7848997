/*
 * Renders a stereo noise loop at a requested level. Each channel is generated a quarter of a
 * second too long, filtered, and folded back onto its own start; only then is the level measured,
 * over both channels together, and one gain applied to both. The filters must run before the fold,
 * so that the extra samples are a true continuation of the end.
 */
#include "TapeHissNoise.h"

#include "Biquad.h"
#include "SeededNoise.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace TapeHissNoise
{
juce::AudioBuffer<float> render (double sampleRate, double seconds, double rmsDecibels, std::uint64_t seed)
{
    const auto numSamples = static_cast<std::size_t> (std::lround (seconds * sampleRate));
    // At 96 kHz this is 24000 samples. The loop has to be at least this long for the fade to
    // finish inside it.
    const auto overlap = static_cast<std::size_t> (std::lround (0.25 * sampleRate));
    std::vector<std::vector<double>> channels;
    double sumOfSquares = 0.0;

    for (std::uint64_t channel = 0; channel < 2; ++channel)
    {
        SeededNoise noise (seed * 15485863u + channel);
        std::vector<double> signal (numSamples + overlap);

        for (auto& sample : signal)
            sample = noise.nextGaussian();

        Biquad::highPass (300.0, 0.7071067811865476, sampleRate).process (signal);
        Biquad::peak (7000.0, 0.8, 4.0, sampleRate).process (signal);
        // The 0.45 factor keeps the corner below half the sample rate: at 32 kHz it becomes 14400
        // Hz.
        Biquad::lowPass (std::min (16000.0, 0.45 * sampleRate), 0.7071067811865476, sampleRate).process (signal);

        // The samples past the end are blended into the start at equal power (the two stretches are
        // uncorrelated), so the last sample leads straight into the first.
        for (std::size_t i = 0; i < overlap; ++i)
        {
            // At i = 0 the result is signal[numSamples], the sample that followed the last one
            // kept. Halfway, both weights are 0.707, and their squares always add up to 1.
            const auto fadeIn = static_cast<double> (i) / static_cast<double> (overlap);
            signal[i] = std::sqrt (fadeIn) * signal[i] + std::sqrt (1.0 - fadeIn) * signal[numSamples + i];
        }

        signal.resize (numSamples);

        for (const auto sample : signal)
            sumOfSquares += sample * sample;

        channels.push_back (std::move (signal));
    }

    const auto rms = std::sqrt (sumOfSquares / static_cast<double> (2 * numSamples));
    // For -30 dB the target RMS is about 0.0316.
    const auto scale = std::pow (10.0, rmsDecibels / 20.0) / rms;
    juce::AudioBuffer<float> result (2, static_cast<int> (numSamples));

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < result.getNumSamples(); ++i)
            result.setSample (channel, i,
                              static_cast<float> (channels[(std::size_t) channel][(std::size_t) i] * scale));

    return result;
}
} // namespace TapeHissNoise
