#pragma once

#include "ggml/ggml.h"
#include "training/Conv1dGGML.h"
#include "training/TrainingWrapper.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace kestrune::test
{
/** A layer-array entry of a training configuration document. */
inline nlohmann::json layerArray (int inputSize, int conditionSize, int headSize, int channels, int kernelSize,
                                  std::vector<int> dilations, bool headBias)
{
    return { { "input_size", inputSize },   { "condition_size", conditionSize },
             { "head_size", headSize },     { "channels", channels },
             { "kernel_size", kernelSize }, { "dilations", dilations },
             { "activation", "Tanh" },      { "gated", false },
             { "head_bias", headBias } };
}

/** The tiny network the engine's tests train: 4 and 2 channels, dilations 1 and 2, optional filters. */
inline nlohmann::json tinyDocument (int preIr = 0, int postIr = 0)
{
    nlohmann::json config = {
        { "layers", { layerArray (1, 1, 2, 4, 3, { 1, 2 }, false), layerArray (4, 1, 1, 2, 3, { 1, 2 }, true) } },
        { "head_scale", 0.5 }
    };
    if (preIr != 0)
        config["pre_ir_size"] = preIr;
    if (postIr != 0)
        config["post_ir_size"] = postIr;
    return { { "config", config } };
}

/** The shipped standard configuration: two inputs, 16 and 8 channels, dilations 1 to 512 in both arrays. */
inline nlohmann::json standardDocument()
{
    const std::vector<int> dilations { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    return { { "config",
               { { "layers",
                   { layerArray (2, 2, 8, 16, 3, dilations, false), layerArray (16, 2, 1, 8, 3, dilations, true) } },
                 { "head_scale", 0.02 } } },
             { "samplerate", 48000 } };
}

/** Seeded start values in [-amplitude, amplitude] for every parameter: tests never depend on the process's rand(). */
inline nlohmann::json withWeights (nlohmann::json document, uint32_t seed, double amplitude = 0.6)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> values (-amplitude, amplitude);
    std::vector<double> weights (4000);
    for (double& w : weights)
        w = values (generator);
    document["weights"] = weights;
    return document;
}

/** The engine on the CPU back end, its memory line kept out of the test's output. */
inline std::unique_ptr<Sorvik::TrainingWrapper> makeEngine (const nlohmann::json& document, int64_t T, int64_t B)
{
    testing::internal::CaptureStdout();
    try
    {
        auto engine = std::make_unique<Sorvik::TrainingWrapper> (document, T, B, false);
        testing::internal::GetCapturedStdout();
        return engine;
    }
    catch (...)
    {
        testing::internal::GetCapturedStdout();
        throw;
    }
}

/** A tensor's values as doubles, indexed [((i3·ne2 + i2)·ne1 + i1)·ne0 + i0]. */
inline std::vector<double> valuesOf (const ggml_tensor* t)
{
    std::vector<double> values;
    for (int i3 = 0; i3 < t->ne[3]; ++i3)
        for (int i2 = 0; i2 < t->ne[2]; ++i2)
            for (int i1 = 0; i1 < t->ne[1]; ++i1)
                for (int i0 = 0; i0 < t->ne[0]; ++i0)
                    values.push_back (ggml_get_f32_nd (t, i0, i1, i2, i3));
    return values;
}
} // namespace kestrune::test
