/*
 * Finds how many samples a captured model lags its input. A value stored in the document wins.
 * Otherwise a fresh model plays a short test tone repeatedly, and the index of the loudest output
 * sample is compared with that of the tone's peak.
 */
#include "runtime/WaveNetDelay.h"

#include "runtime/WaveNetModelReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

double measureWaveNetDelay (const nlohmann::json& document)
{
    double rate = 48000.0;

    if (document.is_object() && document.contains ("samplerate"))
        rate = document["samplerate"].get<double>();

    auto model = loadWaveNetModel (document);

    const auto length = static_cast<std::size_t> (rate);
    const auto halfPeriod = static_cast<std::size_t> (rate / 2000.0);
    constexpr double amplitude = 0.015848931924611134; // -36 dB
    constexpr double frequency = 1000.0;

    // Every call reads and writes 4096 samples, so the buffers never get shorter than that, even for a model rate
    // below 4096 Hz.
    const std::size_t bufferLength = std::max (length, WaveNetModel::processBlockLength);
    std::vector<float> test (bufferLength, 0.0f);
    std::vector<float> output (bufferLength, 0.0f);

    for (std::size_t i = 0; i < 2 * halfPeriod && i < bufferLength; ++i)
    {
        // Unequal halves leave one clear peak, since the search below ignores sign.
        const double scale = i < halfPeriod ? amplitude : amplitude / 4.0;
        test[i] =
            static_cast<float> (std::sin (2.0 * std::numbers::pi * frequency * static_cast<double> (i) / rate) * scale);
    }

    const std::size_t calls =
        std::max<std::size_t> (1, (length + WaveNetModel::processBlockLength - 1) / WaveNetModel::processBlockLength);

    // Each call replays the same test block and overwrites output, so only the last response is
    // searched.
    for (std::size_t call = 0; call < calls; ++call)
        model->process (test.data(), nullptr, output.data());

    std::size_t peak = 0;
    float largest = 0.0f;

    for (std::size_t i = 0; i < output.size(); ++i)
    {
        // The strict comparison keeps the earliest of equal peaks; silent output leaves index 0.
        if (std::abs (output[i]) > largest)
        {
            largest = std::abs (output[i]);
            peak = i;
        }
    }

    // At 48000 Hz halfPeriod is 24 and the tone peaks at index 12, so an output peak at 20 gives
    // 8. Converting before subtracting allows negative results.
    return static_cast<double> (peak) - static_cast<double> (halfPeriod / 2);
}

double waveNetDelayCompensation (const nlohmann::json& document)
{
    if (document.is_object() && document.contains ("delay_compensation"))
        return document["delay_compensation"].get<double>();

    return measureWaveNetDelay (document);
}
