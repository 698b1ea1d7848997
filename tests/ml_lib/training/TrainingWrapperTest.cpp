/*
 * Checks a training engine for dilated convolution networks against independent arithmetic.
 * Engines are built from JSON documents; the stepping tests write a seeded random batch into the
 * input and target tensors and run the backward graph, which computes loss and gradients and
 * updates the parameters through its Adam nodes. A double-precision reference network, fed from
 * the same tensors, supplies the expected loss and finite-difference gradients. A step overwrites
 * the parameters, so tests that need the old values copy them first. Further tests cover buffer
 * sizes, half precision, loading of optimizer state, allocations and agreement between back ends.
 */
#include "training/TrainingWrapper.h"

#include "AllocationCounter.h"
#include "TrainingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <sstream>

namespace Sorvik
{
namespace
{
using kestrune::test::makeEngine;
using kestrune::test::standardDocument;
using kestrune::test::tinyDocument;
using kestrune::test::valuesOf;
using kestrune::test::withWeights;
using nlohmann::json;

// Draws input values first and target values second from one generator, so two engines of equal
// shape and seed get identical batches. The values are written on the host side only; step()
// uploads them.
void fillBatch (TrainingWrapper& engine, uint32_t seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> values (-0.8f, 0.8f);
    for (ggml_tensor* t : { engine.mInput, engine.mTarget })
        for (int i2 = 0; i2 < t->ne[2]; ++i2)
            for (int i1 = 0; i1 < t->ne[1]; ++i1)
                for (int i0 = 0; i0 < t->ne[0]; ++i0)
                    ggml_set_f32_nd (t, i0, i1, i2, 0, values (generator));
}

// Runs one complete training step, parameter update included, so repeated calls continue the
// training. Only the loss is downloaded afterwards; on a GPU back end any other tensor needs its
// own download before the host reads it.
void step (TrainingWrapper& engine)
{
    ggml_backend* backend = engine.mBackend;
    backend->iface.upload_tensor (backend, engine.mInput);
    backend->iface.upload_tensor (backend, engine.mTarget);
    backend->iface.graph_compute (backend, &engine.mGraphBackward);
    backend->iface.download_tensor (backend, engine.mLoss);
}

// A double-precision model of the network, read from the engine's tensors ---------------------------------------

using Signal = std::vector<std::vector<double>>; // [channel][time]
using Values = std::map<const ggml_tensor*, std::vector<double>>;

// Holds the parameters as double copies keyed by tensor pointer, so a test can nudge one element
// without touching the engine. The model is held by reference, so the engine must outlive this
// object.
struct ReferenceNetwork
{
    const Conv1dGGML& model;
    Values values;

    // Computes a dilated convolution without padding, which shortens the signal by (K - 1) * d. A
    // negative outputLength asks for every available sample; otherwise the last outputLength
    // samples are produced. A given inject signal is added before the optional tanh.
    Signal convolve (const Conv1dParams& p, const Signal& x, const Signal* inject, bool applyTanh,
                     int outputLength) const
    {
        const std::vector<double>& w = values.at (p.weight);
        const int K = p.kernel_size, d = p.dilation, C = p.in_channels, O = p.out_channels;
        const int L = static_cast<int> (x[0].size());
        const int n = outputLength < 0 ? L - (K - 1) * d : outputLength;
        // Skips leading input so that the output ends level with it. With L 20, K 3, d 2 and n 10
        // the offset is 20 - 4 - 10 = 6: the first output reads samples 6, 8 and 10, the last
        // reads 15, 17 and 19.
        const int offset = L - (K - 1) * d - n;
        Signal y (static_cast<size_t> (O), std::vector<double> (static_cast<size_t> (n)));
        for (int o = 0; o < O; ++o)
            for (int t = 0; t < n; ++t)
            {
                double sum = p.bias != nullptr ? values.at (p.bias)[static_cast<size_t> (o)] : 0.0;
                // The weight index runs fastest over output channels, then input channels, then
                // kernel taps. With C 2 and O 4, tap 1, input 1, output 3 is element (1 * 2 + 1) *
                // 4 + 3 = 15.
                for (int c = 0; c < C; ++c)
                    for (int k = 0; k < K; ++k)
                        sum += w[static_cast<size_t> ((k * C + c) * O + o)]
                               * x[c][static_cast<size_t> (offset + t + k * d)];
                // The injected signal may be longer than the output, so its last n samples are
                // used, matching the alignment of the input.
                if (inject != nullptr)
                    sum += (*inject)[o][(*inject)[o].size() - static_cast<size_t> (n) + static_cast<size_t> (t)];
                y[o][t] = applyTanh ? std::tanh (sum) : sum;
            }
        return y;
    }

    // Sums the last n samples of each channel. Both signals must hold at least n samples, as the
    // subtraction is unsigned and would wrap.
    static Signal addAndTrim (const Signal& a, const Signal& b, size_t n)
    {
        Signal y (a.size(), std::vector<double> (n));
        for (size_t c = 0; c < a.size(); ++c)
            for (size_t t = 0; t < n; ++t)
                y[c][t] = a[c][a[c].size() - n + t] + b[c][b[c].size() - n + t];
        return y;
    }

    // Follows the engine's signal path: optional pre filter, layer arrays, head scale, optional
    // post filter. The filtered input serves both as the first array's input and as the condition
    // for every layer. Each array passes on its layer stream and its head sum, and only the head
    // reaches the output.
    Signal forward (const Signal& input) const
    {
        Signal h = model.pre_ir ? convolve (*model.pre_ir, input, nullptr, false, -1) : input;
        const Signal condition = h;
        Signal x = h;
        Signal head;
        for (size_t i = 0; i < model.arrays.size(); ++i)
        {
            const Conv1dLayerArray& array = model.arrays[i];
            // This is the length left after the array's last layer, to which all its head
            // contributions are trimmed. For sampleDocument with 512 targets the input has 550
            // samples; dilations 1, 2, 4 with K 3 take 14, leaving 536, and 8, 16 with K 2 take
            // 24, leaving 512.
            const size_t outLength = x[0].size() - static_cast<size_t> (array.receptiveField() - 1);
            x = convolve (array.rechannel, x, nullptr, false, -1);
            for (size_t j = 0; j < array.layers.size(); ++j)
            {
                const Conv1dLayer& layer = array.layers[j];
                const int n = static_cast<int> (x[0].size()) - (layer.conv.kernel_size - 1) * layer.conv.dilation;
                // The condition keeps its full length through all arrays, so the mixer output is
                // cut to the n samples this layer's convolution will yield.
                const Signal mix = convolve (layer.input_mixer, condition, nullptr, false, n);
                const Signal z = convolve (layer.conv, x, &mix, true, -1);
                // Passing the old x as the injected signal forms the residual connection. It is
                // read in full before the assignment replaces it.
                x = convolve (layer.oneByOne, z, &x, false, n);
                // Only the very first layer starts the head sum. In later arrays the first layer
                // adds to the previous array's rechannelled head, so that head must have as many
                // channels as this array's layers.
                head = (j == 0 && i == 0) ? z : addAndTrim (head, z, outLength);
            }
            head = convolve (array.head_rechannel, head, nullptr, false, -1);
        }
        const double scale = values.at (model.head_scale)[0];
        for (auto& channel : head)
            for (double& v : channel)
                v *= scale;
        return model.post_ir ? convolve (*model.post_ir, head, nullptr, false, -1) : head;
    }

    /** Σ (y − target)² / (B·T), from the engine's input and target tensors. */
    double loss (const ggml_tensor* input, const ggml_tensor* target) const
    {
        double sum = 0.0;
        for (int b = 0; b < input->ne[2]; ++b)
        {
            Signal x (static_cast<size_t> (input->ne[1]), std::vector<double> (static_cast<size_t> (input->ne[0])));
            for (int c = 0; c < input->ne[1]; ++c)
                for (int t = 0; t < input->ne[0]; ++t)
                    x[c][t] = ggml_get_f32_nd (input, t, c, b, 0);
            const Signal y = forward (x);
            for (int t = 0; t < target->ne[0]; ++t)
            {
                const double e = y[0][static_cast<size_t> (t)] - ggml_get_f32_nd (target, t, 0, b, 0);
                sum += e * e;
            }
        }
        return sum / static_cast<double> (target->ne[0] * target->ne[2]);
    }
};

// Names the leading sources of an Adam graph node in their source order: 0 to 3. The pointers
// belong to the engine and become invalid with it.
struct AdamNode
{
    ggml_tensor* parameter;
    ggml_tensor* gradient;
    ggml_tensor* m;
    ggml_tensor* v;
};

// Collects the nodes in graph order, which is also the order in which optimizer_data is consumed.
std::vector<AdamNode> adamNodes (const TrainingWrapper& engine)
{
    std::vector<AdamNode> nodes;
    for (int i = 0; i < engine.mGraphBackward.n_nodes; ++i)
    {
        ggml_tensor* node = engine.mGraphBackward.nodes[i];
        if (node->op == GGML_OP_SPECIAL_ADAM_STEP)
            nodes.push_back ({ node->src[0], node->src[1], node->src[2], node->src[3] });
    }
    return nodes;
}

// Tests -----------------------------------------------------------------------------------------------------------

TEST (TrainingWrapperTest, GradientsOfEveryTrainedTensorMatchFiniteDifferencesInDouble)
{
    // Filters on both sides, so every kind of parameter tensor of the network is checked.
    auto engine = makeEngine (withWeights (tinyDocument (3, 2), 17), 16, 2);
    fillBatch (*engine, 5);

    // The parameters are copied before step() because the Adam nodes change them, while the
    // reported loss and gradients belong to the values from before the update.
    ReferenceNetwork reference { *engine->mModel, {} };
    for (ggml_tensor* p : engine->mModel->parameterOrder())
        reference.values[p] = valuesOf (p);

    const std::vector<AdamNode> nodes = adamNodes (*engine);
    // Every parameter but head_scale and the last layer's 1x1 (which feeds only the unused stream) is trained.
    const std::vector<ggml_tensor*> order = engine->mModel->parameterOrder();
    // The three untrained tensors are head_scale and the weight and bias of that 1x1.
    EXPECT_EQ (nodes.size(), order.size() - 3);

    step (*engine);
    EXPECT_NEAR (ggml_get_f32_1d (engine->mLoss), reference.loss (engine->mInput, engine->mTarget), 1e-6);

    const double h = 1e-6;
    for (const AdamNode& node : nodes)
    {
        // This must be a reference into reference.values, as loss() has to see the altered
        // element.
        std::vector<double>& theta = reference.values[node.parameter];
        const std::vector<double> gradient = valuesOf (node.gradient);
        ASSERT_EQ (gradient.size(), theta.size());
        for (size_t i = 0; i < theta.size(); ++i)
        {
            const double saved = theta[i];
            // The central difference cancels the second-order error term. Double precision is what
            // makes a shift of 1e-6 usable, since single precision would lose most of the change
            // in the loss. Restoring the element afterwards keeps the remaining derivatives at the
            // original point.
            theta[i] = saved + h;
            const double up = reference.loss (engine->mInput, engine->mTarget);
            theta[i] = saved - h;
            const double down = reference.loss (engine->mInput, engine->mTarget);
            theta[i] = saved;
            const double expected = (up - down) / (2 * h);
            EXPECT_NEAR (gradient[i], expected, 2e-5 + 1e-3 * std::abs (expected))
                << ggml_get_name (node.parameter) << " element " << i;
        }
    }
}

TEST (TrainingWrapperTest, FirstAdamStepMatchesAHandComputedStep)
{
    auto engine = makeEngine (withWeights (tinyDocument(), 23), 8, 2);
    fillBatch (*engine, 9);
    const std::vector<AdamNode> nodes = adamNodes (*engine);
    std::map<const ggml_tensor*, std::vector<double>> before;
    for (const AdamNode& node : nodes)
        before[node.parameter] = valuesOf (node.parameter);

    step (*engine);

    // Moments start at zero; the step's constants are beta1 0.9, beta2 0.999, the bias corrections 0.004 / 0.1 and
    // 1 / 0.001, epsilon 1e-8 and gradient scale 1, all in single precision.
    const float beta1 = 0.9f, beta2 = 0.999f, beta1h = 0.004f / (1.0f - beta1), beta2h = 1.0f / (1.0f - beta2);
    for (const AdamNode& node : nodes)
    {
        const std::vector<double> g = valuesOf (node.gradient);
        const std::vector<double> x = before[node.parameter];
        const std::vector<double> after = valuesOf (node.parameter);
        const std::vector<double> m = valuesOf (node.m);
        const std::vector<double> v = valuesOf (node.v);
        for (size_t i = 0; i < g.size(); ++i)
        {
            const float gi = static_cast<float> (g[i]);
            // For a gradient of 0.5 the first moment is 0.05 and the second 0.00025. The corrected
            // update is 0.05 * 0.04 / sqrt (0.00025 * 1000) = 0.002 / 0.5, so the first step moves
            // a parameter by about 0.004 against the gradient's sign. The comparisons are exact,
            // so even a regrouping of these operations could fail them.
            const float mi = (1.0f - beta1) * gi;
            const float vi = (1.0f - beta2) * gi * gi;
            const float xi = static_cast<float> (x[i]) - (mi * beta1h) / (std::sqrt (vi * beta2h) + 1e-8f);
            EXPECT_EQ (static_cast<float> (m[i]), mi) << ggml_get_name (node.parameter) << " " << i;
            EXPECT_EQ (static_cast<float> (v[i]), vi) << ggml_get_name (node.parameter) << " " << i;
            EXPECT_EQ (static_cast<float> (after[i]), xi) << ggml_get_name (node.parameter) << " " << i;
        }
    }
}

json sampleDocument()
{
    // Receptive field 39: K 3 with dilations 1, 2, 4, then K 2 with 8, 16.
    return { { "config",
               { { "layers",
                   { kestrune::test::layerArray (1, 1, 2, 4, 3, { 1, 2, 4 }, false),
                     kestrune::test::layerArray (4, 1, 1, 2, 2, { 8, 16 }, true) } },
                 { "head_scale", 0.02 } } } };
}

TEST (TrainingWrapperTest, BuffersShapesAndTheMemoryLine)
{
    testing::internal::CaptureStdout();
    auto engine = std::make_unique<TrainingWrapper> (sampleDocument(), 8192, 16, true);
    const std::string printed = testing::internal::GetCapturedStdout();

    // The GPU back end computes when one opens, the CPU otherwise.
    EXPECT_EQ (engine->mBackend, engine->mGpuBackend != nullptr ? engine->mGpuBackend : engine->mCpuBackend);

    // The input is longer than the target by the receptive field less one: 8192 + 38 = 8230.
    EXPECT_EQ (engine->mInput->ne[0], 8230);
    EXPECT_EQ (engine->mInput->ne[1], 1);
    EXPECT_EQ (engine->mInput->ne[2], 16);
    EXPECT_EQ (engine->mTarget->ne[0], 8192);
    EXPECT_EQ (engine->mTarget->ne[1], 1);
    // The size follows (8230 + 8192) * 16 * 8 + 3588 = 2105604, the same formula the shipped
    // configuration is checked with below.
    EXPECT_EQ (engine->mBuffFixed->size, 2105604u);
    EXPECT_EQ (engine->mBuffNet->size, engine->mAllocNet->max_size);
    EXPECT_EQ (engine->mBuffGraph->size, engine->mAllocGraph->max_size);
    EXPECT_EQ (engine->mGradientScale, 1.0f);
    // The loss factor is one over target length times batch size: 8192 * 16 = 131072.
    EXPECT_EQ (ggml_get_f32_1d (engine->mLoss->src[1]), 1.0f / 131072.0f);
    EXPECT_EQ (ggml_get_f32_1d (engine->mLoss->grad), 1.0f);

    // Each tensor lives in the buffer of its role.
    EXPECT_EQ (engine->mInput->buffer, engine->mBuffFixed);
    EXPECT_EQ (engine->mLoss->buffer, engine->mBuffFixed);
    for (ggml_tensor* p : engine->mModel->parameterOrder())
        EXPECT_EQ (p->buffer, engine->mBuffNet) << ggml_get_name (p);
    for (const AdamNode& node : adamNodes (*engine))
    {
        EXPECT_EQ (node.m->buffer, engine->mBuffGraph);
        EXPECT_EQ (node.gradient->buffer, engine->mBuffGraph);
    }
    for (int i = 0; i < engine->mGraphBackward.n_leafs; ++i)
        EXPECT_NE (engine->mGraphBackward.leafs[i]->buffer, nullptr);

    const size_t total = engine->mBuffFixed->size + 4194304u + engine->mBuffGraph->size + engine->mBuffNet->size;
    std::ostringstream line;
    // The text is compared exactly, so the stream has to keep its default number format.
    line << "Total RAM used: " << static_cast<double> (total) / 1048576.0 << "MB\n";
    EXPECT_EQ (printed, line.str());
}

TEST (TrainingWrapperTest, LowPrecisionScalesTheLossAndMovesConstantsAsHalves)
{
    json document = withWeights (tinyDocument(), 3);
    document["precision"] = { { "low", true }, { "gradient_scale", 1024 } };
    auto engine = makeEngine (document, 16, 2);
    EXPECT_EQ (engine->mGradientScale, 1024.0f);
    EXPECT_EQ (engine->mInput->type, GGML_TYPE_F16);
    EXPECT_EQ (engine->mModel->arrays[0].rechannel.weight->type, GGML_TYPE_F16);
    EXPECT_EQ (engine->mLoss->src[1]->type, GGML_TYPE_F16);
    // The gradient scale is folded into the loss factor: 1024 over 16 * 2 target samples.
    EXPECT_EQ (ggml_get_f32_1d (engine->mLoss->src[1]), 1024.0f / 32.0f);
    int moved = 0;
    for (int i = 0; i < engine->mGraphBackward.n_leafs; ++i)
    {
        const ggml_tensor* leaf = engine->mGraphBackward.leafs[i];
        // Picks out the single-element constants in the fixed buffer, leaving aside the loss
        // factor and the loss gradient.
        if (leaf->buffer == engine->mBuffFixed && leaf->op == GGML_OP_NONE && ggml_nelements (leaf) == 1
            && leaf != engine->mLoss->src[1] && leaf != engine->mLoss->grad)
        {
            EXPECT_EQ (leaf->type, GGML_TYPE_F16);
            EXPECT_EQ (leaf->nb[0], 2u); // the single-precision strides, halved
            EXPECT_EQ (leaf->nb[1], 8u);
            ++moved;
        }
    }
    // Without this check the loop above would pass even if it had matched no constant.
    EXPECT_GT (moved, 0);
    // Every Adam step of a half-precision parameter works on a single-precision copy of it.
    for (int i = 0; i < engine->mGraphBackward.n_nodes; ++i)
    {
        const ggml_tensor* node = engine->mGraphBackward.nodes[i];
        if (node->op == GGML_OP_SPECIAL_ADAM_STEP)
        {
            EXPECT_EQ (ggml_get_f32_nd (node->src[4], 0, 0, 0, 0), ggml_get_f32_nd (node->src[0], 0, 0, 0, 0));
        }
    }

    // A number is not accepted for the boolean, nor a string for the scale, but a precision entry
    // that is not an object is ignored and leaves the scale at 1.
    json bad = tinyDocument();
    bad["precision"] = { { "low", 1 } };
    EXPECT_THROW (makeEngine (bad, 16, 2), json::type_error);
    bad["precision"] = { { "gradient_scale", "x" } };
    EXPECT_THROW (makeEngine (bad, 16, 2), json::type_error);
    bad["precision"] = "ignored";
    EXPECT_EQ (makeEngine (bad, 16, 2)->mGradientScale, 1.0f);
}

TEST (TrainingWrapperTest, OptimizerDataLoadsBothMomentsInNodeOrder)
{
    // The threadsafe style runs the death test in a freshly started process instead of continuing
    // from a fork of this one.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    size_t count = 0;
    {
        // A throwaway engine supplies the number of values needed: two moments for every element
        // of every trained parameter.
        auto probe = makeEngine (tinyDocument(), 8, 1);
        for (const AdamNode& node : adamNodes (*probe))
            count += 2 * static_cast<size_t> (ggml_nelements (node.parameter));
    }
    json document = tinyDocument();
    // The values count up from 1, so each one reveals its position. Node 0 takes its first moment,
    // then its second, before node 1 begins; the three surplus values at the end are left unread.
    std::vector<double> data (count + 3);
    std::iota (data.begin(), data.end(), 1.0);
    document["optimizer_data"] = data;
    auto engine = makeEngine (document, 8, 1);
    const std::vector<AdamNode> nodes = adamNodes (*engine);
    const auto first = static_cast<double> (ggml_nelements (nodes[0].parameter));
    EXPECT_EQ (valuesOf (nodes[0].m)[0], 1.0);
    EXPECT_EQ (valuesOf (nodes[0].v)[0], 1.0 + first);
    EXPECT_EQ (valuesOf (nodes[1].m)[0], 1.0 + 2 * first);
    EXPECT_EQ (valuesOf (nodes.back().v).back(), static_cast<double> (count));

    // One value too few makes the last moment run short, which ends the process instead of
    // throwing.
    document["optimizer_data"] = std::vector<double> (count - 1, 0.5);
    EXPECT_DEATH (makeEngine (document, 8, 1), "numel <= raw_data\\.size\\(\\)");
    document["optimizer_data"] = "x";
    EXPECT_THROW (makeEngine (document, 8, 1), json::type_error);
}

TEST (TrainingWrapperTest, ShippedConfigurationStepsWithoutAllocating)
{
    testing::internal::CaptureStdout();
    auto engine = std::make_unique<TrainingWrapper> (standardDocument(), 8192, 16, false);
    const std::string memoryLine = testing::internal::GetCapturedStdout();
    EXPECT_EQ (memoryLine.rfind ("Total RAM used: ", 0), 0u);
    RecordProperty ("memoryLine", memoryLine.substr (0, memoryLine.size() - 1));
    RecordProperty ("mBuffNet", std::to_string (engine->mBuffNet->size));
    RecordProperty ("mBuffGraph", std::to_string (engine->mBuffGraph->size));
    // Each array adds 2 * (1 + 2 + ... + 512) = 2046 samples, so two arrays give 4092 + 1.
    EXPECT_EQ (engine->mModel->receptiveField(), 4093);
    EXPECT_EQ (engine->mInput->ne[0], 8192 + 4092);
    EXPECT_EQ (engine->mInput->ne[1], 2);
    EXPECT_EQ (engine->mInput->ne[2], 16);
    EXPECT_EQ (engine->mTarget->ne[0], 8192);
    EXPECT_EQ (engine->mTarget->ne[2], 16);
    EXPECT_EQ (engine->mBuffFixed->size, (16384u + 4092u) * 16u * 8u + 3588u);

    fillBatch (*engine, 3);
    // The first step runs before the counter exists, so the check covers repeated steps and not
    // one-time set-up.
    step (*engine);
    const float first = ggml_get_f32_1d (engine->mLoss);
    EXPECT_TRUE (std::isfinite (first));

    kestrune::test::AllocationCounter counter;
    step (*engine);
    EXPECT_EQ (counter.total(), 0u);
    EXPECT_TRUE (std::isfinite (ggml_get_f32_1d (engine->mLoss)));
}
// Three steps on each back end from one document and one batch: the losses, every trained tensor and both Adam
// moments agree. Where no GPU back end opens, both engines compute on the CPU.
TEST (TrainingWrapperTest, GpuBackEndStepsAgreeWithTheCpuBackEnd)
{
    auto build = [] (bool useGpu)
    {
        testing::internal::CaptureStdout();
        auto engine = std::make_unique<TrainingWrapper> (withWeights (sampleDocument(), 7), 512, 2, useGpu);
        testing::internal::GetCapturedStdout();
        fillBatch (*engine, 11);
        return engine;
    };
    auto cpu = build (false);
    auto gpu = build (true);
#if KESTRUNE_HAS_WEBGPU
    // Builds with WebGPU must open a device; otherwise the test would quietly compare the CPU with
    // itself.
    ASSERT_NE (gpu->mGpuBackend, nullptr) << "the WebGPU device did not open";
#endif

    for (int s = 0; s < 3; ++s)
    {
        step (*cpu);
        step (*gpu);
        const float expected = ggml_get_f32_1d (cpu->mLoss);
        // Later losses depend on the earlier updates, so a wrong Adam step shows here as well.
        EXPECT_NEAR (ggml_get_f32_1d (gpu->mLoss), expected, 1e-5 * std::abs (expected)) << "step " << s;
    }

    int adamSteps = 0;
    for (int i = 0; i < gpu->mGraphBackward.n_nodes; ++i)
    {
        ggml_tensor* node = gpu->mGraphBackward.nodes[i];
        if (node->op != GGML_OP_SPECIAL_ADAM_STEP)
            continue;
        ++adamSteps;
        // Both graphs come from the same document, so equal indices are expected to hold the same
        // step; the assertion on the operation guards that pairing.
        const ggml_tensor* reference = cpu->mGraphBackward.nodes[i];
        ASSERT_EQ (reference->op, GGML_OP_SPECIAL_ADAM_STEP);
        const char* names[] = { "parameter", "first moment", "second moment" };
        // Source 1, the gradient, is left out of the comparison.
        const int sources[] = { 0, 2, 3 };
        for (int k = 0; k < 3; ++k)
        {
            ggml_tensor* t = node->src[sources[k]];
            gpu->mBackend->iface.download_tensor (gpu->mBackend, t);
            const ggml_tensor* r = reference->src[sources[k]];
            for (int i2 = 0; i2 < t->ne[2]; ++i2)
                for (int i1 = 0; i1 < t->ne[1]; ++i1)
                    for (int i0 = 0; i0 < t->ne[0]; ++i0)
                        ASSERT_NEAR (ggml_get_f32_nd (t, i0, i1, i2, 0), ggml_get_f32_nd (r, i0, i1, i2, 0), 1e-4)
                            << names[k] << " of node " << i << " at (" << i0 << ", " << i1 << ", " << i2 << ")";
        }
    }
    EXPECT_GT (adamSteps, 0);
}
} // namespace
} // namespace Sorvik
