#pragma once

#include "ggml/ggml.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ggml_allocr;

namespace Sorvik
{
/**
    Writes the first values of raw_data into the tensor in the saved order (i0 outermost, so a weight's tap is
    fastest) and drops them from the list. Fewer values than the tensor has elements end in an assertion.
*/
void fillFromRawData (ggml_tensor* tensor, std::vector<float>& raw_data);

/** The trainable tensors of one causal dilated convolution: weight {O, C, K} and, optionally, bias {1, O, 1}. */
struct Conv1dParams
{
    Conv1dParams (ggml_context* context, ggml_allocr* allocator, ggml_type type, int32_t in_channels,
                  int32_t out_channels, int32_t kernel_size, int32_t dilation, bool has_bias, std::string name);

    ggml_context* context;
    int32_t in_channels;
    int32_t out_channels;
    int32_t kernel_size;
    int32_t dilation;
    bool has_bias;
    std::string name;
    ggml_tensor* weight = nullptr;
    ggml_tensor* bias = nullptr;
};

/** One dilated layer: tanh(conv(x) + bias + input_mixer(condition)) feeds the head and, through 1x1, the stream. */
struct Conv1dLayer
{
    Conv1dLayer (ggml_context* context, ggml_allocr* allocator, ggml_type type, std::string name,
                 int32_t condition_size, int32_t channels, int32_t kernel_size, int32_t dilation);

    /** Returns (z, new x): the layer's head contribution and the residual stream, both n samples long. */
    std::pair<ggml_tensor*, ggml_tensor*> forward (ggml_tensor* condition, ggml_tensor* x) const;

    ggml_context* context;
    std::string name;
    Conv1dParams conv;
    Conv1dParams input_mixer;
    Conv1dParams oneByOne; // "_1x1"
};

/** Layers sharing channel count and kernel size, with the 1-tap convolutions into the stream and out of the head. */
struct Conv1dLayerArray
{
    Conv1dLayerArray (ggml_context* context, ggml_allocr* allocator, ggml_type type, std::string name,
                      int32_t input_size, int32_t condition_size, int32_t head_size, int32_t channels,
                      int32_t kernel_size, const std::vector<int32_t>& dilations, bool head_bias);

    /** The sum of the dilations times (kernel_size - 1), plus 1, from the stored configuration. */
    int32_t receptiveField() const;

    /** Returns (head out, new x). */
    std::pair<ggml_tensor*, ggml_tensor*> forward (ggml_tensor* x, ggml_tensor* condition, ggml_tensor* headIn,
                                                   bool notFirst) const;

    ggml_context* context;
    std::string name;
    Conv1dParams rechannel;
    Conv1dParams head_rechannel;
    std::vector<Conv1dLayer> layers;
    nlohmann::json configuration;
};

/**
    The capture model's dilated-convolution network expressed in the tensor engine: creates and places its trainable
    tensors (random start values from rand(), or the document's "weights"), and records its forward operations.
    It computes nothing itself.
*/
class Conv1dGGML
{
public:
    /**
        Builds the network of the document's "config". With a measuring allocator the tensors get measured places
        only: no memory is written, no random number drawn, "weights" not read. Throws nlohmann-json type errors.
    */
    static std::unique_ptr<Conv1dGGML> fromConfig (const nlohmann::json& document, ggml_type type,
                                                   ggml_context* context, ggml_allocr* allocator);

    /** Records the network on an input {L, channels, B}; the output is {L - (R - 1), last head_size, B}. */
    ggml_tensor* forward (ggml_tensor* input) const;

    /** Every parameter tensor in the order "weights" is read and the captured model is written (head_scale too). */
    std::vector<ggml_tensor*> parameterOrder() const;

    /** R: an input of L samples gives L - (R - 1) output samples. */
    int32_t receptiveField() const;

    ggml_context* context = nullptr;
    ggml_tensor* head_scale = nullptr;
    std::unique_ptr<Conv1dParams> post_ir;
    std::unique_ptr<Conv1dParams> pre_ir;
    std::vector<Conv1dLayerArray> arrays;
    bool precomp = false;
};
} // namespace Sorvik
