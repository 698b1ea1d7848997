#pragma once

// Runtime models made from the test configurations, and small helpers shared by the runtime's tests and benchmark.

#include "ModelDocuments.h"

#include "runtime/WaveNetModel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::test
{
inline std::vector<LayerArrayParams> toParams (const ModelConfig& config)
{
    std::vector<LayerArrayParams> params;

    for (const auto& a : config.arrays)
        params.push_back (
            { a.inputSize, a.conditionSize, a.headSize, a.channels, a.kernelSize, a.dilations, a.headBias });

    return params;
}

inline std::vector<float> toFloats (const std::vector<double>& values)
{
    return std::vector<float> (values.begin(), values.end());
}

inline std::unique_ptr<WaveNetModel> buildModel (const ModelConfig& config, const std::vector<double>& weights,
                                                 float sampleRate = 48000.0f)
{
    return WaveNetModel::build (toParams (config), config.postIrSize, toFloats (weights), config.preIrSize,
                                config.precomp, 1.0f, sampleRate);
}

/** The text of the std::exception the action throws, or "" when it throws nothing. */
inline std::string errorOf (const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }

    return {};
}

/** Runs the whole input through the model in blocks of blockSize (sized first), out of place, with both fades
    heading for 1 as in WaveNetModel::process. */
inline std::vector<float> runInBlocks (WaveNetModel& model, const std::vector<float>& input,
                                       const std::vector<float>* condition, std::size_t blockSize)
{
    model.setMaximumBlockSize (blockSize);
    model.setGainTargets (1.0f, 1.0f);
    std::vector<float> output (input.size(), 0.0f);

    for (std::size_t done = 0; done < input.size(); done += blockSize)
    {
        const auto n = std::min (blockSize, input.size() - done);
        model.processBlock (input.data() + done, condition != nullptr ? condition->data() + done : nullptr,
                            output.data() + done, n);
    }

    return output;
}

/** A test signal: a rising sine sweep under seeded noise, at the given peak level. */
inline std::vector<float> makeSignal (std::size_t length, double sampleRate, unsigned seed, double level = 0.5)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<float> signal (length);
    double phase = 0.0;

    for (std::size_t j = 0; j < length; ++j)
    {
        const double frequency = 40.0 * std::pow (200.0, double (j) / double (length)); // 40 Hz to 8 kHz
        phase += 2.0 * std::numbers::pi * frequency / sampleRate;
        signal[j] = static_cast<float> (level * (0.8 * std::sin (phase) + 0.2 * noise (generator)));
    }

    return signal;
}
} // namespace kestrune::test
