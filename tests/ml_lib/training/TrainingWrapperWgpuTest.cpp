// The training engine on the WebGPU back end beside the same engine on the CPU back end.
#include "training/TrainingWrapper.h"

#include "TrainingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace Sorvik
{
namespace
{
// Two arrays with a receptive field of 14 + 24 + 1 = 39 samples. The fixed seed gives both engines
// the same starting weights, without which their steps could not be compared.
nlohmann::json parityDocument()
{
    nlohmann::json document = { { "config",
                                  { { "layers",
                                      { kestrune::test::layerArray (1, 1, 2, 4, 3, { 1, 2, 4 }, false),
                                        kestrune::test::layerArray (4, 1, 1, 2, 2, { 8, 16 }, true) } },
                                    { "head_scale", 0.02 } } } };
    std::mt19937 generator (7);
    std::uniform_real_distribution<double> values (-0.6, 0.6);
    std::vector<double> weights (4000);
    for (double& w : weights)
        w = values (generator);
    document["weights"] = weights;
    return document;
}

// Captures standard output during construction to keep the engine's memory line out of the test
// log. The batch is seeded identically for both back ends and filled input first, then target;
// changing that order for one engine would give it different data.
std::unique_ptr<TrainingWrapper> makeEngine (bool useGpu)
{
    testing::internal::CaptureStdout();
    auto engine = std::make_unique<TrainingWrapper> (parityDocument(), 512, 2, useGpu);
    testing::internal::GetCapturedStdout();
    std::mt19937 generator (11);
    std::uniform_real_distribution<float> values (-0.8f, 0.8f);
    for (ggml_tensor* t : { engine->mInput, engine->mTarget })
        for (int i2 = 0; i2 < t->ne[2]; ++i2)
            for (int i1 = 0; i1 < t->ne[1]; ++i1)
                for (int i0 = 0; i0 < t->ne[0]; ++i0)
                    ggml_set_f32_nd (t, i0, i1, i2, 0, values (generator));
    return engine;
}

// Uploads the batch, runs the graph with its Adam updates and returns the loss. The trained
// tensors stay on the back end, so the test downloads them itself.
float step (TrainingWrapper& engine)
{
    ggml_backend* backend = engine.mBackend;
    backend->iface.upload_tensor (backend, engine.mInput);
    backend->iface.upload_tensor (backend, engine.mTarget);
    backend->iface.graph_compute (backend, &engine.mGraphBackward);
    backend->iface.download_tensor (backend, engine.mLoss);
    return ggml_get_f32_1d (engine.mLoss);
}

// Three steps on each back end from one document and one batch: the losses, every trained tensor and both Adam
// moments agree.
TEST (TrainingWrapperWgpuTest, ThreeStepsAgreeWithTheCpuBackEnd)
{
    auto cpu = makeEngine (false);
    auto gpu = makeEngine (true);
    // Stops when no device opens, since the comparison would otherwise not exercise the GPU at
    // all.
    ASSERT_NE (gpu->mGpuBackend, nullptr) << "the WebGPU device did not open";
    ASSERT_EQ (gpu->mBackend, gpu->mGpuBackend);

    for (int s = 0; s < 3; ++s)
    {
        const float a = step (*cpu);
        const float b = step (*gpu);
        // The tolerance is relative: a CPU loss of 0.2 allows a difference of 2e-6.
        EXPECT_NEAR (b, a, 1e-5 * std::abs (a)) << "step " << s;
    }

    int adamSteps = 0;
    for (int i = 0; i < gpu->mGraphBackward.n_nodes; ++i)
    {
        ggml_tensor* node = gpu->mGraphBackward.nodes[i];
        if (node->op != GGML_OP_SPECIAL_ADAM_STEP)
            continue;
        ++adamSteps;
        // Nodes are paired by index, which relies on both engines building their graphs in the
        // same order.
        const ggml_tensor* reference = cpu->mGraphBackward.nodes[i];
        ASSERT_EQ (reference->op, GGML_OP_SPECIAL_ADAM_STEP);
        const char* names[] = { "parameter", "first moment", "second moment" };
        // These source slots line up with the names above: parameter, first moment, second moment.
        const int sources[] = { 0, 2, 3 };
        for (int k = 0; k < 3; ++k)
        {
            ggml_tensor* t = node->src[sources[k]];
            // The host copy is stale after a GPU step, so each tensor is fetched before its
            // elements are read.
            gpu->mBackend->iface.download_tensor (gpu->mBackend, t);
            const ggml_tensor* r = reference->src[sources[k]];
            for (int i2 = 0; i2 < t->ne[2]; ++i2)
                for (int i1 = 0; i1 < t->ne[1]; ++i1)
                    for (int i0 = 0; i0 < t->ne[0]; ++i0)
                        ASSERT_NEAR (ggml_get_f32_nd (t, i0, i1, i2, 0), ggml_get_f32_nd (r, i0, i1, i2, 0), 1e-4)
                            << names[k] << " of node " << i << " at (" << i0 << ", " << i1 << ", " << i2 << ")";
        }
    }
    // Fails the test if the graph held no Adam step and nothing was compared.
    EXPECT_GT (adamSteps, 0);
}
} // namespace
} // namespace Sorvik
