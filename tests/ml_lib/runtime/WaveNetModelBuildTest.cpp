/*
 * Tests how a model is built, and the layer and layer array it is made of, on inputs small enough
 * to work out by hand. Configurations become flat weight lists that are counted, refused or copied
 * into tensors; the tests then read the model's members directly to see where each value landed
 * and what state the first block will start from. The last tests drive one layer, then one array,
 * without a model around them, so they must size the work tensors themselves before calling
 * process.
 */
#include "runtime/FastTanh.h"
#include "runtime/WaveNetModel.h"

#include "ModelDocuments.h"
#include "RuntimeModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace
{
using namespace kestrune::test;

// Fits in 64 bits itself, but a convolution needs channels times channels weights, here 2^80,
// which does not.
constexpr std::uint64_t huge = std::uint64_t (1) << 40;

// Weights 0, 1, 2, ... so every element tells where in the flat array it came from.
std::vector<double> countingWeights (const ModelConfig& config)
{
    // The largest index used here, 3281, is exact in a float, so the tests can compare with
    // EXPECT_EQ.
    std::vector<double> weights (weightCount (config));
    std::iota (weights.begin(), weights.end(), 0.0);
    return weights;
}

// Goes through the strides, so a test names an element by its indices whatever the memory layout.
// Two-dimensional tensors leave k at 0.
float at (const Tensor3D<float>& t, std::uint64_t i, std::uint64_t j, std::uint64_t k = 0)
{
    return t.data[i * t.stride0 + j * t.stride1 + k * t.stride2];
}

TEST (WaveNetModelBuild, WeightCounts)
{
    struct Case
    {
        const char* name;
        ModelConfig config;
        std::uint64_t expected;
    };

    auto withFilters = exampleConfig();
    withFilters.preIrSize = 128;
    withFilters.postIrSize = 128;

    // The example's first array has 8 rechannel weights, 7 layers of 280 and a head of 32, which
    // makes 2000. The second has 32, 13 layers of 76 and a head of 4 plus its bias, which makes
    // 1025. The head scale is the last one. Each filter tap adds one weight: 3026 + 128 + 128 =
    // 3282.
    const Case cases[] = {
        { "the example: 2000 + 1025 + 1", exampleConfig(), 3026 },
        { "the example with 128-tap filters", withFilters, 3282 },
        { "sixteen channels", sixteenChannelConfig(), weightCount (sixteenChannelConfig()) },
        { "conditioned, with filters", conditionedConfig (true), weightCount (conditionedConfig (true)) },
        { "tiny", tinyConfig(), 42 },
    };

    for (const auto& c : cases)
    {
        std::uint64_t count = 0;
        ASSERT_TRUE (WaveNetModel::countWeights (toParams (c.config), c.config.postIrSize, c.config.preIrSize, count));
        EXPECT_EQ (count, c.expected) << c.name;
        // The helper's count has to agree as well, because other tests size their weight lists
        // with it.
        EXPECT_EQ (weightCount (c.config), c.expected) << c.name;
        EXPECT_NE (buildModel (c.config, seededWeights (c.config, 1)), nullptr) << c.name;
    }
}

TEST (WaveNetModelBuild, Refusals)
{
    struct Case
    {
        const char* name;
        std::function<void (ModelConfig&)> change;
        int weightsOffset; // added to the count the changed configuration needs
        float sampleRate;
        const char* error;
    };

    // Each row breaks one rule of the example, and the message tells which check answered. The
    // zero condition row also clears the input size, so the two still match and only the zero is
    // wrong. With kernel 3, a dilation of 32768 gives a field of 2 * 32768 = 65536, which leaves
    // no column for a block. A dilation of 2^63 doubles to 2^64, which would wrap to 0 and look
    // harmless if the sum were not checked for overflow.
    const Case cases[] = {
        { "one weight short", [] (ModelConfig&) {}, -1, 48000.0f, "Parameter weights mismatch" },
        { "one weight long", [] (ModelConfig&) {}, 1, 48000.0f, "Parameter weights mismatch" },
        { "second channels differ from first head size", [] (ModelConfig& s) { s.arrays[1].channels = 5; }, 0, 48000.0f,
          "layer channels mismatch" },
        { "no layer arrays", [] (ModelConfig& s) { s.arrays.clear(); }, 0, 48000.0f, "Model has no layer arrays" },
        { "an array without layers", [] (ModelConfig& s) { s.arrays[1].dilations.clear(); }, 0, 48000.0f,
          "Layer array has no layers" },
        { "zero channels", [] (ModelConfig& s) { s.arrays[0].channels = 0; }, 0, 48000.0f,
          "Layer array has a size of zero" },
        { "zero kernel size", [] (ModelConfig& s) { s.arrays[1].kernelSize = 0; }, 0, 48000.0f,
          "Layer array has a size of zero" },
        { "zero condition size", [] (ModelConfig& s) { s.arrays[0].conditionSize = s.arrays[0].inputSize = 0; }, 0,
          48000.0f, "Layer array has a size of zero" },
        { "first input size differs from the condition size", [] (ModelConfig& s) { s.arrays[0].inputSize = 2; }, 0,
          48000.0f, "layer input size mismatch" },
        { "later input size differs from the previous channels", [] (ModelConfig& s) { s.arrays[1].inputSize = 4; }, 0,
          48000.0f, "layer input size mismatch" },
        { "condition sizes differ", [] (ModelConfig& s) { s.arrays[1].conditionSize = 2; }, 0, 48000.0f,
          "layer condition size mismatch" },
        { "last head size not 1", [] (ModelConfig& s) { s.arrays[1].headSize = 2; }, 0, 48000.0f,
          "Model output must have one channel" },
        { "receptive field 65536", [] (ModelConfig& s) { s.arrays[0].dilations = { 32768 }; }, 0, 48000.0f,
          "Asked to accept a buffer that is too large" },
        { "receptive field beyond 64 bits",
          [] (ModelConfig& s) { s.arrays[0].dilations = { std::uint64_t (1) << 63 }; }, 0, 48000.0f,
          "Asked to accept a buffer that is too large" },
        { "sample rate 0", [] (ModelConfig&) {}, 0, 0.0f, "Unsupported sample rate" },
        { "sample rate 30", [] (ModelConfig&) {}, 0, 30.0f, "Unsupported sample rate" },
        { "negative sample rate", [] (ModelConfig&) {}, 0, -48000.0f, "Unsupported sample rate" },
        { "infinite sample rate", [] (ModelConfig&) {}, 0, std::numeric_limits<float>::infinity(),
          "Unsupported sample rate" },
        { "NaN sample rate", [] (ModelConfig&) {}, 0, std::numeric_limits<float>::quiet_NaN(),
          "Unsupported sample rate" },
        // Measuring the delay plays one second at the model rate, so a huge rate made it run for minutes.
        { "sample rate above 192 kHz", [] (ModelConfig&) {}, 0, 192001.0f, "Unsupported sample rate" },
    };

    for (const auto& c : cases)
    {
        auto config = exampleConfig();
        c.change (config);
        std::uint64_t needed = 0;
        WaveNetModel::countWeights (toParams (config), 0, 0, needed);
        // The list is sized for the changed configuration, so a weight mismatch cannot hide the
        // error a row is after. The signed cast lets an offset of -1 work: 3026 becomes 3025. A
        // count of 100000 or more gives an empty list instead of a large allocation.
        const std::vector<float> weights (needed < 100000 ? std::size_t (std::int64_t (needed) + c.weightsOffset) : 0,
                                          0.1f);

        EXPECT_EQ (errorOf ([&] { WaveNetModel::build (toParams (config), 0, weights, 0, false, 1.0f, c.sampleRate); }),
                   c.error)
            << c.name;
    }
}

// Every layer keeps channels x (receptive field + 65536) floats of history, so a small document of thousands of
// one-channel layers asked for gigabytes; the bound is judged before anything is allocated.
TEST (WaveNetModelBuild, MemoryAndRateAreBoundedBeforeAnythingIsAllocated)
{
    ModelConfig manyLayers;
    // Kernel 1 gives a receptive field of 0, so the histories alone would take 5000 * 65536
    // floats, about 1.3 GB, although each layer has only a handful of weights.
    manyLayers.arrays.push_back ({ 1, 1, 1, 1, 1, std::vector<std::uint64_t> (5000, 1), false });

    // The largest configuration the capture workflow trains: 24 and 12 channels, dilations 1 to 1024.
    std::vector<std::uint64_t> dilations;
    for (std::uint64_t d = 1; d <= 1024; d *= 2)
        dilations.push_back (d);

    // This one must stay under the bound. Its field is 2 * 2047 = 4094 in both arrays, so the
    // histories take (24 + 12) * 11 * (4094 + 65536) floats, about 110 MB. Lowering the memory
    // bound below that would refuse it.
    ModelConfig largest;
    largest.arrays.push_back ({ 2, 2, 12, 24, 3, dilations, false });
    largest.arrays.push_back ({ 24, 2, 1, 12, 3, dilations, true });

    EXPECT_EQ (errorOf ([&] { buildModel (manyLayers, seededWeights (manyLayers, 1)); }),
               "Model needs too much memory");

    const auto weights = seededWeights (largest, 1);
    EXPECT_NE (buildModel (largest, weights), nullptr);
    EXPECT_NE (buildModel (largest, weights, 192000.0f), nullptr);
}

TEST (WaveNetModelBuild, WeightCountThatOverflowsIsAMismatch)
{
    ModelConfig config;
    config.arrays.push_back ({ 1, 1, 1, huge, 1, { 1 }, false });
    // A marker value: when the count overflows, the function returns false and must leave its
    // output argument untouched.
    std::uint64_t count = 7;
    EXPECT_FALSE (WaveNetModel::countWeights (toParams (config), 0, 0, count));
    EXPECT_EQ (count, 7u);
    EXPECT_EQ (errorOf ([&] { buildModel (config, std::vector<double> (10, 0.0)); }), "Parameter weights mismatch");
}

TEST (WaveNetModelBuild, WeightsFillEveryTensorInTheTrainingsOrder)
{
    auto config = exampleConfig();
    config.preIrSize = 128;
    config.postIrSize = 128;
    auto weights = countingWeights (config);
    const double headScale = 0.5;
    // Replaces the counting value 3153, so that the scaled head weights below stay exact in a
    // float.
    weights[weights.size() - 1 - 128] = headScale;
    auto model = buildModel (config, weights);

    // Pre-filter taps are the first 128 values, post-filter taps the last 128, the head scale just before them.
    // The convolvers hold them newest-sample first.
    ASSERT_NE (model->preFilter, nullptr);
    ASSERT_NE (model->postFilter, nullptr);
    ASSERT_EQ (model->preFilter->getImpulseResponseLength(), 128);
    ASSERT_EQ (model->postFilter->getImpulseResponseLength(), 128);

    // Both filters are stored in reverse of the flat list: element 0 of the pre-filter is value
    // 127, and element 0 of the post-filter is the very last weight, 3281.
    for (int m = 0; m < 128; ++m)
    {
        EXPECT_EQ (model->preFilter->getImpulseResponse()[m], float (127 - m));
        EXPECT_EQ (model->postFilter->getImpulseResponse()[m], float (weights.size() - 1 - std::size_t (m)));
    }

    EXPECT_EQ (model->headScale, 0.5f);

    // Array 0: C 8, I 1, S 1, K 3, H 4, no head bias. Offsets follow the order of the flat weights.
    const auto& first = model->layerArrays[0];
    // Walks the flat list in step with the build: base moves past each tensor once it is checked,
    // so a tensor read out of order or with a wrong size shifts all the later expectations.
    std::size_t base = 128;
    EXPECT_EQ (at (first.rechannel.weight, 5, 0), float (base + 5));
    base += 8;

    const auto& layer0 = first.layers[0];
    // conv (o, i, t) is value (o * C + i) * K + t of the layer's stretch.
    EXPECT_EQ (at (layer0.convWeight, 2, 5, 1), float (base + (2 * 8 + 5) * 3 + 1));
    EXPECT_EQ (at (layer0.convWeight, 7, 0, 2), float (base + (7 * 8 + 0) * 3 + 2));
    base += 8 * 8 * 3;
    EXPECT_EQ (at (layer0.convBias, 3, 0), float (base + 3));
    base += 8;
    EXPECT_EQ (at (layer0.inputMixer.weight, 6, 0), float (base + 6));
    base += 8;
    EXPECT_EQ (at (layer0.oneByOne.weight, 1, 4), float (base + 1 * 8 + 4));
    base += 64;
    EXPECT_EQ (at (layer0.oneByOne.bias, 7, 0), float (base + 7));
    base += 8;

    const std::size_t perLayer = 8 * 8 * 3 + 8 + 8 + 64 + 8;
    // Jumps to the seventh layer to show that the stretches repeat without gaps: 128 + 8 + 6 * 280
    // + 192 = 2008, where 192 skips that layer's own convolution weights.
    EXPECT_EQ (at (first.layers[6].convBias, 0, 0), float (128 + 8 + 6 * perLayer + 192));
    base = 128 + 8 + 7 * perLayer;
    EXPECT_EQ (at (first.headRechannel.weight, 3, 2), float (base + 3 * 8 + 2));
    EXPECT_EQ (first.headRechannel.doBias, false);

    // Array 1 (the last): its head rechannel and bias carry the head scale.
    const auto& last = model->layerArrays[1];
    // Counted back from the end: 128 post-filter taps, the head scale, the head bias and 4 head
    // weights, so 3282 - 134 = 3148.
    const std::size_t headBase = weights.size() - 128 - 1 - 1 - 4;
    EXPECT_EQ (at (last.headRechannel.weight, 0, 3), float (headBase + 3) * 0.5f);
    EXPECT_EQ (at (last.headRechannel.bias, 0, 0), float (headBase + 4) * 0.5f);
}

TEST (WaveNetModelBuild, HeadScaleWeightScalesTheLastHeadBias)
{
    const auto config = tinyConfig();
    auto weights = std::vector<double> (weightCount (config), 0.0);
    // Without filters the list ends with the head bias and then the head scale. The tensor must
    // hold the product, 2.0 * 0.5 = 1.0, not the raw bias.
    weights[weights.size() - 2] = 2.0; // head bias
    weights[weights.size() - 1] = 0.5; // head scale
    auto model = buildModel (config, weights);
    EXPECT_EQ (at (model->layerArrays.back().headRechannel.bias, 0, 0), 1.0f);
}

TEST (WaveNetModelBuild, StateAfterTheBuild)
{
    auto model = buildModel (exampleConfig(), seededWeights (exampleConfig(), 3));
    // No block size is set by the build. Until a caller sets one, processBlock gives silence.
    EXPECT_EQ (model->blockSize, 0u);
    EXPECT_EQ (model->postFilter, nullptr);
    EXPECT_EQ (model->preFilter, nullptr);
    EXPECT_EQ (model->arrayOutputs.size(), 1u);
    // One head more than there are arrays: 8 rows as the first array's channels, 4 as its head
    // size and the second's channels, and 1 for the output.
    EXPECT_EQ (model->heads.size(), 3u);
    EXPECT_EQ (model->heads[0].size0, 8u);
    EXPECT_EQ (model->heads[1].size0, 4u);
    EXPECT_EQ (model->heads[2].size0, 1u);
    EXPECT_EQ (model->input.size0, 1u);
    // Current and target gain both start at -60 dB, so nothing is fading yet; the fade begins once
    // the targets are raised.
    EXPECT_EQ (model->inputGain.getCurrentValue(), 0.001f);
    EXPECT_EQ (model->inputGain.getTargetValue(), 0.001f);
    EXPECT_EQ (model->outputGain.getCurrentValue(), 0.001f);
    EXPECT_FALSE (model->outputGain.isSmoothing());
    EXPECT_EQ (model->highPassState.w1, 0.0);
    EXPECT_EQ (model->highPassState.w2, 0.0);

    // Kernel size minus one times the sum of the dilations: 2 * 127 = 254 for the first array and
    // 2 * 1030 = 2060 for the second.
    const std::uint64_t fields[] = { 2 * (1 + 2 + 4 + 8 + 16 + 32 + 64),
                                     2 * (1 + 2 + 4 + 8 + 16 + 32 + 64 + 128 + 256 + 512 + 1 + 2 + 4) };

    for (std::size_t k = 0; k < 2; ++k)
    {
        const auto& array = model->layerArrays[k];
        EXPECT_EQ (array.getReceptiveField(), fields[k]);
        // Writing starts one receptive field into the buffer, so the first block already has a
        // full field of zeroed history to look back on.
        EXPECT_EQ (array.position, fields[k]);
        ASSERT_EQ (array.buffers.size(), array.layers.size());

        for (const auto& buffer : array.buffers)
        {
            EXPECT_EQ (buffer.size1, fields[k] + 65536);

            for (const auto v : buffer.storage)
                ASSERT_EQ (v, 0.0f);
        }
    }

    // The array with the longest field sets the limit: 65536 - 2060 = 63476.
    EXPECT_EQ (model->getLargestBlockSize(), 65536u - fields[1]);
}

//==============================================================================
// One layer of one channel, kernel 3, dilation 4, its input buffer holding 100 + column in each column.
struct SingleLayer
{
    DilatedLayer layer { 1, 1, 3, 4 };
    Tensor3D<float> buffer, condition, head, output;

    SingleLayer()
    {
        buffer.resize (1, 32);

        // Scaled by 0.001 so the values stay where tanh is steep and neighbouring columns remain
        // distinguishable: column 12 holds 0.112.
        for (std::uint64_t j = 0; j < 32; ++j)
            buffer.data[j] = 0.001f * float (100 + j);

        condition.resize (1, 1);
        head.resize (1, 1);
        output.resize (1, 32);
        layer.activation.resize (1, 1);
    }
};

TEST (DilatedLayer, KernelThreeDilationFourReadsEightAndFourColumnsBack)
{
    struct Case
    {
        int tap;
        std::int64_t column; // read for the output column at position 20
    };

    // Tap t reads column 20 - (2 - t) * 4, so the last tap sees the current sample and the first
    // the oldest one.
    const Case cases[] = { { 0, 12 }, { 1, 16 }, { 2, 20 } };

    for (const auto& c : cases)
    {
        SingleLayer s;
        s.layer.convWeight.setZero();
        s.layer.convWeight.data[c.tap] = 1.0f;
        s.layer.process (s.buffer, s.condition, s.head, nullptr, 20, 0);
        EXPECT_EQ (s.head.data[0], fastTanh (0.001f * float (100 + c.column))) << "tap " << c.tap;
    }
}

TEST (DilatedLayer, WithOnlyTheOneByOneBiasTheOutputIsInputPlusBias)
{
    SingleLayer s;
    s.layer.convWeight.setZero();
    s.layer.oneByOne.bias.data[0] = 0.25f;
    // The last two arguments are the column read from the input buffer and the column written in
    // the output, which need not be equal. Column 2 staying zero shows that nothing is written
    // before the requested one.
    s.layer.process (s.buffer, s.condition, s.head, &s.output, 20, 3);
    EXPECT_EQ (s.head.data[0], 0.0f);
    EXPECT_EQ (s.output.data[3], s.buffer.data[20] + 0.25f);
    EXPECT_EQ (s.output.data[2], 0.0f);
}

TEST (DilatedLayer, TheHeadReceivesTheActivationAfterTheTanh)
{
    SingleLayer s;
    s.layer.convWeight.setZero();
    // fastTanh of 10 is exactly 1, so adding to the 0.5 already in the head gives 1.5. Taking the
    // value before the tanh would give 10.5, and overwriting the head would give 1.
    s.layer.convBias.data[0] = 10.0f;
    s.head.data[0] = 0.5f;
    s.layer.process (s.buffer, s.condition, s.head, nullptr, 20, 0);
    EXPECT_EQ (s.head.data[0], 1.5f);
}

TEST (LayerArray, ZeroWeightsWithOneByOneBiasesAddTheBiasPerLayerAndLeaveTheHeadAlone)
{
    // Two channels, kernel 2 and dilations 1, 2 and 4, hence a receptive field of 7. The
    // convolutions stay at zero, so what passes through is the residual path alone.
    const LayerArrayParams params { 1, 1, 1, 2, 2, { 1, 2, 4 }, false };
    LayerArray array (params);
    const std::uint64_t N = 16;

    for (auto& layer : array.layers)
    {
        // Used without a model, the array has nobody else to size its activations, and they must
        // hold a whole block of N columns.
        layer.activation.resize (2, N);
        layer.oneByOne.bias.data[0] = 0.5f;
        layer.oneByOne.bias.data[1] = -0.25f;
    }

    // Channel 0 carries the condition as it is and channel 1 twice that, so mixed-up channels
    // would show.
    array.rechannel.weight.data[0] = 1.0f;
    array.rechannel.weight.data[1] = 2.0f;

    Tensor3D<float> condition, head, output, headOutput;
    condition.resize (1, N);

    for (std::uint64_t j = 0; j < N; ++j)
        condition.data[j] = float (j);

    head.resize (2, N);
    output.resize (2, N);
    headOutput.resize (1, N);
    array.process (condition.data, condition, head, &output, headOutput);

    // After the call, position names the first of the columns just processed, which is where the
    // buffers are read below.
    const auto p = array.position;

    for (std::uint64_t j = 0; j < N; ++j)
    {
        // Buffer 0 holds the rechannelled input; every layer adds its bias on top.
        EXPECT_EQ (array.buffers[0].data[(p + j) * 2], float (j));
        // Buffer 2 is the third layer's input, so only two biases are in it, 2 * -0.25 = -0.5,
        // while the output has all three. For j = 3 it holds 5.5, and the output is 4.5 and 5.25.
        EXPECT_EQ (array.buffers[2].data[(p + j) * 2 + 1], 2.0f * float (j) - 0.5f);
        EXPECT_EQ (output.data[j * 2], float (j) + 1.5f);
        EXPECT_EQ (output.data[j * 2 + 1], 2.0f * float (j) - 0.75f);
        EXPECT_EQ (head.data[j * 2], 0.0f);
        EXPECT_EQ (headOutput.data[j], 0.0f);
    }
}
} // namespace
