/*
 * Builds a trainable stack of dilated convolutions as a ggml graph and restores its parameters
 * from a JSON document. `fromConfig` reads and checks the document, creates the tensors through
 * the given allocator and, outside a measuring pass, fills them with stored weights. `forward`
 * then chains the optional pre filter, the layer arrays, the head scale and the optional post
 * filter. Each convolution shortens the signal by its reach, so lengths and `receptiveField` must
 * agree. `parameterOrder` fixes the sequence in which weights are stored and loaded.
 */
#include "training/Conv1dGGML.h"

#include "ggml/ggml-alloc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Sorvik
{
namespace
{
using nlohmann::json;

ggml_tensor* newUniformTensor (ggml_context* context, ggml_allocr* allocator, const int64_t (&shape)[3], ggml_type type,
                               float lo, float hi)
{
    ggml_tensor* tensor = ggml_new_tensor_3d (context, type, shape[0], shape[1], shape[2]);
    ggml_allocr_alloc (allocator, tensor);
    // A measuring allocator only adds up sizes, so there is no memory to write yet.
    if (ggml_allocr_is_measure (allocator))
        return tensor;

    std::memset (tensor->data, 0, ggml_nbytes (tensor));
    for (int i2 = 0; i2 < tensor->ne[2]; ++i2)
        for (int i1 = 0; i1 < tensor->ne[1]; ++i1)
            for (int i0 = 0; i0 < tensor->ne[0]; ++i0)
            {
                // Where RAND_MAX is 2^31 - 1, the product lies between 0 and 1, so the value runs
                // from lo to hi; with bounds of -0.5 and 0.5, a draw of 2^30 gives 0. The draws
                // come from the process-wide `std::rand` sequence, so the starting weights depend
                // on the order in which tensors are created.
                const float value = static_cast<float> (std::rand()) * 0x1p-31f * (hi - lo) + lo;
                ggml_set_f32_nd (tensor, i0, i1, i2, 0, value);
            }
    return tensor;
}

void markTrainable (ggml_context* context, ggml_tensor* tensor, const std::string& name)
{
    ggml_set_name (tensor, name.c_str());
    // This call creates the gradient tensor, so the gradient can only be named afterwards.
    ggml_set_param (context, tensor);
    ggml_set_name (tensor->grad, (name + "_grad").c_str());
}

// The bias directly follows its weight in the stored list, and a convolution without a bias takes
// no place in it.
void appendParams (std::vector<ggml_tensor*>& order, const Conv1dParams& params)
{
    order.push_back (params.weight);
    if (params.bias != nullptr)
        order.push_back (params.bias);
}

/** A causal dilated convolution of the given parameters; output_len -1 keeps L - (K - 1)·d samples. */
ggml_tensor* convolve (ggml_context* context, const Conv1dParams& params, ggml_tensor* signal, ggml_tensor* inject,
                       bool applyTanh, int outputLength)
{
    return ggml_conv_1d_small_kern (context, params.weight, signal, params.bias, inject, applyTanh, params.dilation,
                                    outputLength);
}
} // namespace

// Takes the tensor's values from the front of the list and removes them, so calling it for one
// tensor after another walks through the whole list. Index 3 runs fastest, as in
// `appendTensorValues`.
void fillFromRawData (ggml_tensor* tensor, std::vector<float>& raw_data)
{
    const size_t numel = static_cast<size_t> (ggml_nelements (tensor));
    // A short list would end the process here, which is why `fromConfig` compares the counts
    // before its first call.
    GGML_ASSERT (numel <= raw_data.size());
    size_t k = 0;
    for (int i0 = 0; i0 < tensor->ne[0]; ++i0)
        for (int i1 = 0; i1 < tensor->ne[1]; ++i1)
            for (int i2 = 0; i2 < tensor->ne[2]; ++i2)
                for (int i3 = 0; i3 < tensor->ne[3]; ++i3)
                    ggml_set_f32_nd (tensor, i0, i1, i2, i3, raw_data[k++]);
    // The next tensor again starts reading at index 0.
    raw_data.erase (raw_data.begin(), raw_data.begin() + static_cast<std::ptrdiff_t> (numel));
}

Conv1dParams::Conv1dParams (ggml_context* context_, ggml_allocr* allocator, ggml_type type, int32_t in_channels_,
                            int32_t out_channels_, int32_t kernel_size_, int32_t dilation_, bool has_bias_,
                            std::string name_)
    : context (context_)
    , in_channels (in_channels_)
    , out_channels (out_channels_)
    , kernel_size (kernel_size_)
    , dilation (dilation_)
    , has_bias (has_bias_)
    , name (std::move (name_))
{
    // The starting range shrinks as more inputs feed one output: kernel size 3 with 12 input
    // channels gives 1 / sqrt (36), about 0.167. The bias uses the same range.
    const float bound = 1.0f / std::sqrt (static_cast<float> (kernel_size) * static_cast<float> (in_channels));
    weight = newUniformTensor (context, allocator, { out_channels, in_channels, kernel_size }, type, -bound, bound);
    markTrainable (context, weight, name + "_filt");
    if (has_bias)
    {
        // One value per output channel, held in dimension 1.
        bias = newUniformTensor (context, allocator, { 1, out_channels, 1 }, type, -bound, bound);
        markTrainable (context, bias, name + "_bias");
    }
}

// Only the dilated convolution has a reach in time; the other two have kernel size 1 and cost no
// samples.
Conv1dLayer::Conv1dLayer (ggml_context* context_, ggml_allocr* allocator, ggml_type type, std::string name_,
                          int32_t condition_size, int32_t channels, int32_t kernel_size, int32_t dilation)
    : context (context_)
    , name (std::move (name_))
    , conv (context, allocator, type, channels, channels, kernel_size, dilation, true, name + "_conv")
    , input_mixer (context, allocator, type, condition_size, channels, 1, 1, false, name + "_input_mixer")
    , oneByOne (context, allocator, type, channels, channels, 1, 1, true, name + "_1x1")
{
}

// Returns the activated signal z for the head sum and the input of the next layer. Both come out n
// samples long.
std::pair<ggml_tensor*, ggml_tensor*> Conv1dLayer::forward (ggml_tensor* condition, ggml_tensor* x) const
{
    // The length left after the dilated convolution: 100 samples with kernel size 3 and dilation 4
    // leave 100 - 2 * 4 = 92.
    const int32_t n = static_cast<int32_t> (x->ne[0]) - (conv.kernel_size - 1) * conv.dilation;
    // The condition keeps its full length through all layers while x shrinks, so the mixer output
    // is cut to n to line up with the convolution it is injected into.
    ggml_tensor* mix = convolve (context, input_mixer, condition, nullptr, false, n);
    ggml_tensor* z = convolve (context, conv, x, mix, true, -1);
    // The layer's own input x is passed as the inject signal, so it reaches the next layer beside
    // z.
    ggml_tensor* next = convolve (context, oneByOne, z, x, false, n);
    return { z, next };
}

Conv1dLayerArray::Conv1dLayerArray (ggml_context* context_, ggml_allocr* allocator, ggml_type type, std::string name_,
                                    int32_t input_size, int32_t condition_size, int32_t head_size, int32_t channels,
                                    int32_t kernel_size, const std::vector<int32_t>& dilations, bool head_bias)
    : context (context_)
    , name (std::move (name_))
    , rechannel (context, allocator, type, input_size, channels, 1, 1, false, name + "_rechannel")
    , head_rechannel (context, allocator, type, channels, head_size, 1, 1, head_bias, name + "_head_rechannel")
{
    // Kept as JSON because `receptiveField` reads its kernel size and dilations from here and
    // `buildCapturedModel` copies it into the saved document. It must go on describing the layers
    // built below.
    configuration = json { { "input_size", input_size },   { "condition_size", condition_size },
                           { "head_size", head_size },     { "channels", channels },
                           { "kernel_size", kernel_size }, { "dilations", dilations },
                           { "activation", "Tanh" },       { "gated", false },
                           { "head_bias", head_bias } };

    layers.reserve (dilations.size());
    // Names build up from the array's: the first layer of "ls1" is "ls1_layer1", and the weight of
    // its dilated convolution "ls1_layer1_conv_filt".
    for (size_t j = 0; j < dilations.size(); ++j)
        layers.emplace_back (context, allocator, type, name + "_layer" + std::to_string (j + 1), condition_size,
                             channels, kernel_size, dilations[j]);
}

// The number of input samples that one output sample depends on. Kernel size 3 with dilations 1, 2
// and 4 gives 1 + 2 + 4 + 8 = 15; the rechannel convolutions have kernel size 1 and add nothing.
int32_t Conv1dLayerArray::receptiveField() const
{
    const int32_t kernel = configuration["kernel_size"].get<int32_t>();
    int32_t field = 1;
    for (const json& dilation : configuration["dilations"])
        field += dilation.get<int32_t>() * (kernel - 1);
    return field;
}

// Runs x through the layers and sums their z signals into the head. Returns the rechannelled head
// and the shortened x, which the next array takes as its headIn and x.
std::pair<ggml_tensor*, ggml_tensor*> Conv1dLayerArray::forward (ggml_tensor* x, ggml_tensor* condition,
                                                                 ggml_tensor* headIn, bool notFirst) const
{
    // The length after the last layer. With a receptive field of 15, 100 samples become 86.
    const int32_t outLength = static_cast<int32_t> (x->ne[0]) - (receptiveField() - 1);
    x = convolve (context, rechannel, x, nullptr, false, -1);

    ggml_tensor* head = headIn;
    for (size_t j = 0; j < layers.size(); ++j)
    {
        auto [z, next] = layers[j].forward (condition, x);
        x = next;
        // The very first layer has no earlier head to add to, so its z starts the sum. Later z
        // signals get shorter (98, 94, 86 for dilations 1, 2, 4 with kernel size 3 and 100
        // samples), so each sum is trimmed to the final length.
        head = (j == 0 && ! notFirst) ? z : ggml_add_and_trim (context, head, z, outLength);
    }
    // A first array without layers would leave the head undefined.
    GGML_ASSERT (head != NULL);
    return { convolve (context, head_rechannel, head, nullptr, false, -1), x };
}

namespace
{
/** The training job runs inside the host: a hostile document must be refused with a text before anything is
    built, since the tensor engine's assertions end the process and its sizes are allocated as given. The bounds
    are far beyond any network the product trains; they are checked once the members have read with their types. */
void checkBounds (const char* key, int64_t value, int64_t lowest, int64_t highest)
{
    // Both ends of the range are allowed.
    if (value < lowest || value > highest)
        throw std::invalid_argument (std::string ("The training document's \"") + key + "\" must be from "
                                     + std::to_string (lowest) + " to " + std::to_string (highest) + ", not "
                                     + std::to_string (value) + ".");
}
} // namespace

// Works in a fixed order: read the config members with their types, check their ranges, create the
// tensors, then load the weights. Called with a measuring allocator it creates the same tensors in
// the same order but writes no values, so the measured size fits a later real pass.
std::unique_ptr<Conv1dGGML> Conv1dGGML::fromConfig (const json& document, ggml_type type, ggml_context* context,
                                                    ggml_allocr* allocator)
{

    // "config" is read from a copy, so that reading a key it lacks (which yields null) leaves the document alone.
    json config = document.is_object() && ! document.contains ("config") ? json() : document["config"];
    const bool configIsObject = config.is_object();
    const int64_t postIrSize =
        configIsObject && config.contains ("post_ir_size") ? config["post_ir_size"].get<int64_t>() : 0;
    const int64_t preIrSize =
        configIsObject && config.contains ("pre_ir_size") ? config["pre_ir_size"].get<int64_t>() : 0;
    const bool precomp = configIsObject && config.contains ("precomp") ? config["precomp"].get<bool>() : false;
    // The subscript on a null config inserts a null member, and converting null to a vector throws
    // the JSON library's type error. A missing "layers" therefore ends here.
    const std::vector<json> layerEntries = config["layers"].get<std::vector<json>>();
    const float headScaleValue = config["head_scale"].get<float>();
    // At least one array is needed, since `forward` scales the head that the arrays produce.
    checkBounds ("layers", static_cast<int64_t> (layerEntries.size()), 1, 16);
    // Zero is allowed and means that no filter is built. The upper limit also makes the later
    // narrowing to int32_t exact.
    checkBounds ("post_ir_size", postIrSize, 0, 65536);
    checkBounds ("pre_ir_size", preIrSize, 0, 65536);

    auto network = std::make_unique<Conv1dGGML>();
    network->context = context;
    network->precomp = precomp;

    network->arrays.reserve (layerEntries.size());
    for (size_t i = 0; i < layerEntries.size(); ++i)
    {
        // A copy, because the subscripts below add a null member for a missing key; the conversion
        // of that null then throws.
        json entry = layerEntries[i];
        const auto input_size = entry["input_size"].get<int32_t>();
        const auto condition_size = entry["condition_size"].get<int32_t>();
        const auto head_size = entry["head_size"].get<int32_t>();
        const auto channels = entry["channels"].get<int32_t>();
        const auto kernel_size = entry["kernel_size"].get<int32_t>();
        const auto dilations = entry["dilations"].get<std::vector<int32_t>>();
        const auto head_bias = entry["head_bias"].get<bool>();
        // Checked before this entry's tensors are created, because these numbers set their sizes.
        for (const auto& [key, value] : { std::pair { "input_size", input_size }, { "condition_size", condition_size },
                                          { "head_size", head_size }, { "channels", channels } })
            checkBounds (key, value, 1, 256);
        checkBounds ("kernel_size", kernel_size, 1, 64);
        checkBounds ("dilations", static_cast<int64_t> (dilations.size()), 1, 64);
        for (const auto dilation : dilations)
            checkBounds ("dilations", dilation, 1, 8192);
        network->arrays.emplace_back (context, allocator, type, "ls" + std::to_string (i + 1), input_size,
                                      condition_size, head_size, channels, kernel_size, dilations, head_bias);
    }

    // Not passed through `markTrainable` here, yet part of `parameterOrder`, so its value is
    // stored and loaded with the weights.
    network->head_scale = ggml_new_tensor_1d (context, type, 1);
    ggml_set_name (network->head_scale, "head_scale");
    ggml_allocr_alloc (allocator, network->head_scale);
    if (! ggml_allocr_is_measure (allocator))
    {
        std::memset (network->head_scale->data, 0, ggml_nbytes (network->head_scale));
        // This value stands only until weights are loaded below, as the list carries its own head
        // scale.
        ggml_set_f32_1d (network->head_scale, headScaleValue);
    }

    // Size 0 leaves the pointer null, which `forward`, `parameterOrder` and `receptiveField` each
    // test for. The filter has one channel in and out and no bias.
    if (postIrSize != 0)
        network->post_ir = std::make_unique<Conv1dParams> (context, allocator, type, 1, 1,
                                                           static_cast<int32_t> (postIrSize), 1, false, "post_ir");
    if (preIrSize != 0)
        network->pre_ir = std::make_unique<Conv1dParams> (context, allocator, type, 1, 1,
                                                          static_cast<int32_t> (preIrSize), 1, false, "pre_ir");

    if (document.is_object() && document.contains ("weights") && ! ggml_allocr_is_measure (allocator))
    {
        std::vector<float> raw_data;
        for (const double value : document["weights"].get<std::vector<double>>())
            raw_data.push_back (static_cast<float> (value));

        // Counted before any tensor is filled, so a short list throws with the starting values
        // still in place; surplus values are ignored. One array with all sizes 1 except 2
        // channels, kernel size 3, one dilation, no head bias and no filters needs 2 + (12 + 2) +
        // 2 + (4 + 2) + 2 + 1 = 27 values.
        std::size_t expected = 0;
        for (ggml_tensor* tensor : network->parameterOrder())
            expected += static_cast<std::size_t> (ggml_nelements (tensor));
        if (raw_data.size() < expected)
            throw std::invalid_argument ("The training document holds " + std::to_string (raw_data.size())
                                         + " weights where its layers need " + std::to_string (expected) + ".");

        for (ggml_tensor* tensor : network->parameterOrder())
            fillFromRawData (tensor, raw_data);
    }
    return network;
}

// The signal after the pre filter is both the first array's input and the condition of every
// array.
ggml_tensor* Conv1dGGML::forward (ggml_tensor* input) const
{
    ggml_tensor* h = input;
    if (pre_ir != nullptr)
        h = convolve (context, *pre_ir, h, nullptr, false, -1);

    ggml_tensor* condition = h;
    ggml_tensor* x = h;
    ggml_tensor* head = nullptr;
    for (size_t i = 0; i < arrays.size(); ++i)
        std::tie (head, x) = arrays[i].forward (x, condition, head, i > 0);

    // The head carries the sum over all arrays, so only the last one is scaled, and the post
    // filter works on the scaled signal.
    ggml_tensor* y = ggml_scale_impl (context, head, head_scale, false);
    if (post_ir != nullptr)
        y = convolve (context, *post_ir, y, nullptr, false, -1);
    return y;
}

// Saving and loading both follow this order. Changing it would put the values of already stored
// documents into the wrong tensors.
std::vector<ggml_tensor*> Conv1dGGML::parameterOrder() const
{
    std::vector<ggml_tensor*> order;
    if (pre_ir != nullptr)
        appendParams (order, *pre_ir);
    for (const Conv1dLayerArray& array : arrays)
    {
        appendParams (order, array.rechannel);
        for (const Conv1dLayer& layer : array.layers)
        {
            appendParams (order, layer.conv);
            appendParams (order, layer.input_mixer);
            appendParams (order, layer.oneByOne);
        }
        appendParams (order, array.head_rechannel);
    }
    order.push_back (head_scale);
    if (post_ir != nullptr)
        appendParams (order, *post_ir);
    return order;
}

// The input length needed for one output sample. The parts overlap by one sample, so each adds its
// own field less 1: two arrays of 15 and a post filter of 64 give 1 + 14 + 14 + 63 = 92, and 100
// input samples then yield 9.
int32_t Conv1dGGML::receptiveField() const
{
    int32_t field = pre_ir != nullptr ? pre_ir->kernel_size : 1;
    for (const Conv1dLayerArray& array : arrays)
        field += array.receptiveField() - 1;
    if (post_ir != nullptr)
        field += post_ir->kernel_size - 1;
    return field;
}
} // namespace Sorvik
