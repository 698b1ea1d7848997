/*
 * Builds the JSON network description from which both training benchmarks construct their engine,
 * so they time the same network.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

namespace kestrune::bench
{
/** The shipped standard capture configuration: two arrays of ten dilated layers, 16 and 8 channels, kernel 3. */
inline nlohmann::json standardConfiguration()
{
    // With kernel 3 each array looks back 2 * 1023 = 2046 samples.
    const std::vector<int> dilations { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    auto array = [&] (int input, int head, int channels, bool headBias)
    {
        return nlohmann::json { { "input_size", input },  { "condition_size", 2 }, { "head_size", head },
                                { "channels", channels }, { "kernel_size", 3 },    { "dilations", dilations },
                                { "activation", "Tanh" }, { "gated", false },      { "head_bias", headBias } };
    };
    // The arrays chain: the second's input size 16 is the first's channel count, and the first's
    // head size 8 the second's.
    return { { "config",
               { { "layers", { array (2, 8, 16, false), array (16, 1, 8, true) } }, { "head_scale", 0.02 } } } };
}
} // namespace kestrune::bench
