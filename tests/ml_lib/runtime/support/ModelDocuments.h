#pragma once

// Captured-model documents made by our own code: configurations, seeded weights in the training's order, and the
// JSON document around them. Shared by the runtime's tests and its benchmark.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kestrune::test
{
struct ArrayConfig
{
    std::uint64_t inputSize = 1;
    std::uint64_t conditionSize = 1;
    std::uint64_t headSize = 1;
    std::uint64_t channels = 1;
    std::uint64_t kernelSize = 1;
    std::vector<std::uint64_t> dilations;
    bool headBias = false;
};

struct ModelConfig
{
    std::vector<ArrayConfig> arrays;
    std::uint64_t preIrSize = 0;
    std::uint64_t postIrSize = 0;
    bool precomp = false;
};

inline std::uint64_t receptiveField (const ArrayConfig& array)
{
    std::uint64_t field = 0;

    for (const auto d : array.dilations)
        field += d * (array.kernelSize - 1);

    return field;
}

/** The weight count written out term by term. */
inline std::size_t weightCount (const ModelConfig& config)
{
    std::size_t total = config.preIrSize;

    for (const auto& a : config.arrays)
    {
        const auto C = a.channels;
        total += C * a.inputSize;
        total += a.dilations.size() * (C * C * a.kernelSize + C + C * a.conditionSize + C * C + C);
        total += a.headSize * C + (a.headBias ? a.headSize : 0);
    }

    return total + 1 + config.postIrSize;
}

/** The example configuration of two arrays (8 channels to 4 heads, then 4 channels): 2000 + 1025 + 1 = 3026
    weights without filters. */
inline ModelConfig exampleConfig()
{
    ModelConfig config;
    config.arrays.push_back ({ 1, 1, 4, 8, 3, { 1, 2, 4, 8, 16, 32, 64 }, false });
    config.arrays.push_back ({ 8, 1, 1, 4, 3, { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1, 2, 4 }, true });
    return config;
}

/** A 16-channel model whose every product takes an unrolled kernel: 16 -> 8 heads, then an 8-channel array. */
inline ModelConfig sixteenChannelConfig()
{
    const std::vector<std::uint64_t> dilations { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    ModelConfig config;
    config.arrays.push_back ({ 1, 1, 8, 16, 3, dilations, false });
    config.arrays.push_back ({ 16, 1, 1, 8, 3, dilations, true });
    return config;
}

/** Two conditioning rows, odd channel counts (every product on the general matrix kernel) and both filters. */
inline ModelConfig conditionedConfig (bool precomp)
{
    ModelConfig config;
    config.arrays.push_back ({ 2, 2, 3, 5, 2, { 1, 3, 9 }, true });
    config.arrays.push_back ({ 5, 2, 1, 3, 4, { 2, 7 }, false });
    config.preIrSize = 9;
    config.postIrSize = 33;
    config.precomp = precomp;
    return config;
}

/** The smallest useful model: one array of two channels. */
inline ModelConfig tinyConfig()
{
    ModelConfig config;
    config.arrays.push_back ({ 1, 1, 1, 2, 2, { 1, 2 }, true });
    return config;
}

/**
    Seeded weights in the training's order, each tensor scaled by its fan-in so that the network stays in the
    useful range of its tanh. The filters are short decaying responses whose newest-sample tap (the last) is 1.
*/
inline std::vector<double> seededWeights (const ModelConfig& config, unsigned seed, double headScale = 0.75)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> w;

    const auto append = [&] (std::uint64_t count, double scale)
    {
        for (std::uint64_t n = 0; n < count; ++n)
            w.push_back (uniform (generator) * scale);
    };
    const auto appendFilter = [&] (std::uint64_t taps)
    {
        for (std::uint64_t k = 0; k < taps; ++k)
        {
            const double age = static_cast<double> (taps - 1 - k);
            w.push_back (k + 1 == taps ? 1.0 : 0.3 * uniform (generator) * std::exp (-age / 4.0));
        }
    };

    appendFilter (config.preIrSize);

    for (const auto& a : config.arrays)
    {
        const auto C = a.channels;
        append (C * a.inputSize, 1.0 / std::sqrt (double (a.inputSize)));

        for (std::size_t l = 0; l < a.dilations.size(); ++l)
        {
            append (C * C * a.kernelSize, 1.5 / std::sqrt (double (C * a.kernelSize)));
            append (C, 0.1);
            append (C * a.conditionSize, 0.5 / std::sqrt (double (a.conditionSize)));
            append (C * C, 0.5 / std::sqrt (double (C)));
            append (C, 0.05);
        }

        append (a.headSize * C, 1.0 / std::sqrt (double (C * a.dilations.size())));

        if (a.headBias)
            append (a.headSize, 0.05);
    }

    w.push_back (headScale);
    appendFilter (config.postIrSize);
    return w;
}

/** The document the training writes for the configuration and weights, with the keys the reader reads. */
inline nlohmann::json makeDocument (const ModelConfig& config, const std::vector<double>& weights,
                                    double sampleRate = 48000.0, const std::string& version = "0.5.1")
{
    nlohmann::json layers = nlohmann::json::array();

    for (const auto& a : config.arrays)
        layers.push_back ({ { "input_size", a.inputSize },
                            { "condition_size", a.conditionSize },
                            { "head_size", a.headSize },
                            { "channels", a.channels },
                            { "kernel_size", a.kernelSize },
                            { "dilations", a.dilations },
                            { "activation", "Tanh" },
                            { "gated", false },
                            { "head_bias", a.headBias } });

    // The training writes its head scale into the configuration too; the reader takes the weights' value.
    const double headScale = weights.size() > config.postIrSize ? weights[weights.size() - 1 - config.postIrSize] : 1.0;
    nlohmann::json configuration = {
        { "head", nullptr }, { "head_scale", headScale }, { "layers", layers }, { "precomp", config.precomp }
    };

    if (config.postIrSize > 0)
        configuration["post_ir_size"] = config.postIrSize;

    if (config.preIrSize > 0)
        configuration["pre_ir_size"] = config.preIrSize;

    nlohmann::json weightsJson = nlohmann::json::array();

    // The training widens single-precision values.
    for (const auto v : weights)
        weightsJson.push_back (static_cast<double> (static_cast<float> (v)));

    return { { "version", version },       { "architecture", "WaveNet" }, { "config", configuration },
             { "weights", weightsJson },   { "samplerate", sampleRate },  { "epochs", 70 },
             { "validation_loss", 0.0123 } };
}

/** The weights as the runtime holds them: single precision. */
inline std::vector<double> asStored (const std::vector<double>& weights)
{
    std::vector<double> stored;

    for (const auto v : weights)
        stored.push_back (static_cast<double> (static_cast<float> (v)));

    return stored;
}
} // namespace kestrune::test
