#include "runtime/WaveNetModelReader.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using json = nlohmann::json;

// A member of an object, or null when it is missing (the const subscript of the JSON library has no answer for a
// missing key). A value that is neither an object nor null refuses the subscript as the library does.
const json& member (const json& object, const char* key)
{
    static const json missing;

    if (object.is_object())
    {
        const auto found = object.find (key);
        return found == object.end() ? missing : *found;
    }

    if (object.is_null())
        return missing;

    throw json::type_error::create (
        305, std::string ("cannot use operator[] with a string argument with ") + object.type_name(), &object);
}

// Entry i of "layers", which holds element count entries when it is an array; any other value that claims entries
// refuses the numeric subscript as the library does.
const json& entryOf (const json& layers, std::size_t index)
{
    if (layers.is_array())
        return layers[index];

    throw json::type_error::create (
        305, std::string ("cannot use operator[] with a numeric argument with ") + layers.type_name(), &layers);
}

std::size_t entryCount (const json& layers) noexcept
{
    if (layers.is_array() || layers.is_object())
        return layers.size();

    return layers.is_null() ? 0 : 1;
}

// As the library converts, but without its undefined conversion of floating values outside the integer range:
// those become the largest value, which every size check refuses.
std::uint64_t readUnsigned (const json& value)
{
    if (value.is_number_float())
    {
        const double number = value.get<double>();
        constexpr double pastLargest = 18446744073709551616.0;

        if (number > -1.0 && number < pastLargest)
            return static_cast<std::uint64_t> (number);

        return std::numeric_limits<std::uint64_t>::max();
    }

    return value.get<std::uint64_t>();
}

// A number narrowed to single precision; magnitudes beyond its range become infinite instead of undefined.
float toFloat (double number) noexcept
{
    constexpr double largest = std::numeric_limits<float>::max();

    if (std::abs (number) > largest)
        return number > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();

    return static_cast<float> (number);
}

std::vector<float> readWeights (const json& weights)
{
    if (! weights.is_array())
        throw json::type_error::create (302, std::string ("type must be array, but is ") + weights.type_name(),
                                        &weights);

    std::vector<float> values;
    values.reserve (weights.size());

    for (const auto& weight : weights)
    {
        const float value = toFloat (weight.get<double>());

        // A weight beyond single precision cannot come from the training and would only make the model's output
        // infinite.
        if (! std::isfinite (value))
            throw std::runtime_error ("Parameter weights out of range");

        values.push_back (value);
    }

    return values;
}

LayerArrayParams readLayerArray (const json& entry)
{
    LayerArrayParams params;
    const json& dilations = member (entry, "dilations");

    if (! dilations.is_array())
        throw json::type_error::create (302, std::string ("type must be array, but is ") + dilations.type_name(),
                                        &dilations);

    for (const auto& dilation : dilations)
        params.dilations.push_back (readUnsigned (dilation));

    params.inputSize = readUnsigned (member (entry, "input_size"));
    params.conditionSize = readUnsigned (member (entry, "condition_size"));
    params.headSize = readUnsigned (member (entry, "head_size"));
    params.channels = readUnsigned (member (entry, "channels"));
    params.kernelSize = readUnsigned (member (entry, "kernel_size"));
    params.headBias = member (entry, "head_bias").get<bool>();
    return params;
}
} // namespace

std::unique_ptr<WaveNetModel> loadWaveNetModel (const json& document)
{
    const auto version = member (document, "version").get<std::string>();

    if (version != "0.5.0" && version != "0.5.1")
        throw std::runtime_error ("Model config is an unsupported version");

    // All three are read before the architecture is judged: a wrong architecture with malformed weights fails on
    // the weights.
    const auto architecture = member (document, "architecture").get<std::string>();
    const json& config = member (document, "config");
    const auto weights = readWeights (member (document, "weights"));

    if (architecture != "WaveNet")
        throw std::runtime_error ("Unrecognized architecture");

    std::vector<LayerArrayParams> params;
    const json& layers = member (config, "layers");
    const auto count = entryCount (layers);

    for (std::size_t i = 0; i < count; ++i)
    {
        const json& entry = entryOf (layers, i);
        params.push_back (readLayerArray (entry));

        if (member (entry, "gated") == true)
            throw std::runtime_error ("Current implementation does not support gated layers");

        if (member (entry, "activation") != "Tanh")
            throw std::runtime_error ("Current implementation only supports Tanh activation");
    }

    // Must be a number, although the head scale in the weights replaces its value.
    const float headScale = toFloat (member (config, "head_scale").get<double>());

    std::uint64_t postIrSize = 0;
    std::uint64_t preIrSize = 0;
    bool precomp = false;

    if (config.is_object())
    {
        if (config.contains ("post_ir_size"))
            postIrSize = readUnsigned (config["post_ir_size"]);

        if (config.contains ("pre_ir_size"))
            preIrSize = readUnsigned (config["pre_ir_size"]);

        if (config.contains ("precomp") && config["precomp"].is_boolean())
            precomp = config["precomp"].get<bool>();
    }

    float sampleRate = 48000.0f;

    if (document.is_object() && document.contains ("samplerate"))
        sampleRate = toFloat (document["samplerate"].get<double>());

    return WaveNetModel::build (params, postIrSize, weights, preIrSize, precomp, headScale, sampleRate);
}
