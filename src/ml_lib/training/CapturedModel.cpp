/*
 * Turns a trained network and its training results into a JSON document. Parameter tensors are
 * flattened one after another, in the order the network gives, into a single weight list; the
 * layer shapes go into the configuration beside it. `Conv1dGGML::fromConfig` depends on both to
 * rebuild the network.
 */
#include "training/CapturedModel.h"

#include "training/TrainingData.h"

namespace Sorvik
{
void appendTensorValues (std::vector<float>& list, const ggml_tensor* tensor)
{
    const int64_t* ne = tensor->ne;
    if (ne[0] <= 0 || ne[1] <= 0 || ne[2] <= 0 || ne[3] <= 0)
        return;
    list.reserve (list.size() + static_cast<size_t> (ne[0] * ne[1] * ne[2] * ne[3]));
    // This nesting must match `fillFromRawData`, which reads the list back. A {2, 1, 3} weight
    // gives the three taps of output channel 0, then those of channel 1.
    for (int i0 = 0; i0 < ne[0]; ++i0)
        for (int i1 = 0; i1 < ne[1]; ++i1)
            for (int i2 = 0; i2 < ne[2]; ++i2)
                for (int i3 = 0; i3 < ne[3]; ++i3)
                    list.push_back (ggml_get_f32_nd (tensor, i0, i1, i2, i3));
}

nlohmann::json buildCapturedModel (const Conv1dGGML& network, std::uint64_t epochs, double validationLoss,
                                   const std::vector<float>& validationLossHistory, const TrainingData* data)
{
    // The network's read-back order is the document's: the filters' taps, each array's convolutions with their
    // biases where they have one, head_scale, then the post filter.
    std::vector<float> weights;
    for (const ggml_tensor* tensor : network.parameterOrder())
        appendTensorValues (weights, tensor);

    nlohmann::json document;
    document["version"] = "0.5.0";
    document["architecture"] = "WaveNet";

    nlohmann::json config;
    config["head"] = nullptr;
    // The same value also stands in the weight list, because `parameterOrder` includes head_scale.
    config["head_scale"] = static_cast<double> (ggml_get_f32_1d (network.head_scale));
    config["layers"] = nlohmann::json::array();
    for (const Conv1dLayerArray& array : network.arrays)
        config["layers"].push_back (array.configuration);
    config["precomp"] = network.precomp;
    // A missing size key means no filter: `fromConfig` reads it as 0.
    if (network.post_ir != nullptr)
        config["post_ir_size"] = network.post_ir->kernel_size;
    if (network.pre_ir != nullptr)
        config["pre_ir_size"] = network.pre_ir->kernel_size;

    document["config"] = std::move (config);
    // Widening float to double is exact, so narrowing on load gives the same values.
    document["weights"] = std::vector<double> (weights.begin(), weights.end());
    document["validation_loss"] = validationLoss;
    document["validation_loss_history"] =
        std::vector<double> (validationLossHistory.begin(), validationLossHistory.end());
    document["epochs"] = epochs;

    if (data != nullptr)
    {
        document["samplerate"] = data->summary.sampleRate;
        document["ref_file_path"] = data->referencePath;
        document["proc_file_path"] = data->processedPath;
    }
    return document;
}
} // namespace Sorvik
