/*
 * Turns a training document into a ready engine: network, loss, forward and backward graphs with
 * their Adam steps, and the memory behind them. The build runs twice over the same input, target
 * and loss scale. The first pass uses measuring allocators to learn how large the network and
 * graph buffers must be, and the second places its tensors in buffers of exactly those sizes. All
 * three buffers come from the CPU back end and are registered with the computing back end at the
 * end, once every tensor has its place.
 */
#include "training/TrainingWrapper.h"

#if KESTRUNE_HAS_WEBGPU
#include "ggml/ggml-wgpu.h"
#endif

#include <algorithm>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

namespace Sorvik
{
namespace
{
using nlohmann::json;

/**
    The GPU back end to compute on, or null when none opens: WebGPU where its library is part of the build. A
    training never stops for want of a GPU; the engine falls back to the CPU back end on null.
*/
ggml_backend* openGpuBackend()
{
#if KESTRUNE_HAS_WEBGPU
    if (ggml_wgpu_context* context = ggml_wgpu_init())
        return ggml_backend_wgpu_init (context);
    std::cerr << "No WebGPU device opened: training on the CPU." << std::endl;
#else
    std::cerr << "No GPU back end in this build: training on the CPU." << std::endl;
#endif
    return nullptr;
}

/** loss = scale · Σ (y − target)², over every output sample of the batch. */
ggml_tensor* buildLoss (ggml_context* context, const Conv1dGGML& model, ggml_tensor* input, ggml_tensor* target,
                        ggml_tensor* lossScale)
{
    ggml_tensor* y = model.forward (input);
    ggml_tensor* d = ggml_sub (context, y, target);
    // The flattened length counts each row rounded up to 16 bytes, which is 8 half or 4 single
    // precision elements. With T = 10 a row counts as 16 elements in F16 and 12 in F32; T = 8192
    // stays 8192 in both.
    const int64_t rowElements = d->type == GGML_TYPE_F16 ? 8 : 4;
    const int64_t n = d->ne[1] * d->ne[2] * d->ne[3] * ((d->ne[0] + rowElements - 1) / rowElements * rowElements);
    ggml_tensor* f = ggml_reshape_4d (context, d, n, 1, 1, 1);
    ggml_tensor* s = ggml_sqr (context, f);
    ggml_tensor* t = ggml_sum (context, s);
    return ggml_scale_impl (context, t, lossScale, false);
}

// The tensor must land in memory the CPU can write, since the zeros go straight through its data
// pointer.
void placeZeroed (ggml_allocr* allocator, ggml_tensor* tensor)
{
    ggml_allocr_alloc (allocator, tensor);
    std::memset (tensor->data, 0, ggml_nbytes (tensor));
}

void buildGraphs (ggml_context* context, ggml_cgraph* forward, ggml_cgraph* backward, ggml_tensor* loss)
{
    // Both graphs are filled once per build, so the nodes of the measuring build have to be
    // dropped before the second one is recorded.
    std::memset (forward, 0, sizeof (ggml_cgraph));
    std::memset (backward, 0, sizeof (ggml_cgraph));
    ggml_build_forward_expand (forward, loss);
    // The backward graph starts as a copy of the forward one, so computing it alone also runs the
    // forward pass and yields the loss.
    GGML_ASSERT (forward->nodes[forward->n_nodes - 1] == loss);
    *backward = *forward;
    ggml_build_backward_expand (context, forward, backward);
    // Adam nodes come last because they need the gradients that the backward expansion has just
    // added.
    addAdamStepNodes (context, backward);
}

} // namespace

TrainingWrapper::TrainingWrapper (const json& document, int64_t T, int64_t B, bool useGpu)
{
    // A malformed document throws part-way through; what was made by then is released before the error leaves.
    try
    {
        build (document, T, B, useGpu);
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so this is the only
        // release on that path.
        release();
        throw;
    }
}

void TrainingWrapper::build (const json& document, int64_t T, int64_t B, bool useGpu)
{
    std::memset (&mGraphForward, 0, sizeof (ggml_cgraph));
    std::memset (&mGraphBackward, 0, sizeof (ggml_cgraph));

    ggml_type type = GGML_TYPE_F32;
    if (document.is_object() && document.contains ("precision"))
    {
        const json& precision = document["precision"];
        // A precision entry that is not an object is ignored and the defaults stay, but a low that
        // is not a boolean throws.
        if (precision.is_object() && precision.contains ("low"))
            type = precision["low"].get<bool>() ? GGML_TYPE_F16 : GGML_TYPE_F32;
        if (precision.is_object() && precision.contains ("gradient_scale"))
            mGradientScale = precision["gradient_scale"].get<float>();
    }

    mCtx = ggml_init (contextSize, nullptr, true);
    mCpuBackend = ggml_backend_cpu_init();

    size_t gpuAlignment = 256;
    // mBackend is only an alias of one of the two owned back ends, which is why release() never
    // frees it.
    mBackend = mCpuBackend;
    if (useGpu)
    {
        if (ggml_backend* gpu = openGpuBackend())
        {
            mGpuBackend = gpu;
            mBackend = gpu;
            gpuAlignment = std::max<size_t> (256, gpu->iface.get_alignment (gpu));
        }
    }
    // The buffers are CPU memory that a GPU back end may also use, so one alignment has to satisfy
    // both: at least 256, or 512 if the GPU asks for 512.
    const size_t alignment = std::max (mCpuBackend->iface.get_alignment (mCpuBackend), gpuAlignment);

    mAllocNet = ggml_allocr_new_measure (alignment);
    mAllocGraph = ggml_allocr_new_measure (alignment);

    // First build, against the measuring allocators: it only sizes mBuffNet and mBuffGraph.
    mModel = Conv1dGGML::fromConfig (document, type, mCtx, mAllocNet);
    const int64_t R = mModel->receptiveField();
    const int64_t C = mModel->arrays.at (0).configuration["condition_size"].get<int64_t>();

    // The bytes left over after input and target hold the loss scale, the losses and gradients of
    // both builds and the backward pass's constants.
    mBuffFixed = mCpuBackend->iface.alloc_buffer (mCpuBackend, static_cast<size_t> ((2 * T + R - 1) * B * 8 + 3588));
    size_t total = mBuffFixed->size + contextSize;
    mAllocFixed = ggml_allocr_new_from_buffer (mBuffFixed);

    // Input rows are R - 1 samples longer than target rows, as each output looks back over R
    // inputs: with T = 8192 and R = 1000, 9191 samples go in and 8192 come out.
    mInput = ggml_new_tensor_3d (mCtx, type, T + R - 1, C, B);
    placeZeroed (mAllocFixed, mInput);
    mTarget = ggml_new_tensor_3d (mCtx, type, T, 1, B);
    placeZeroed (mAllocFixed, mTarget);

    ggml_tensor* lossScale = ggml_new_tensor_1d (mCtx, type, 1);
    placeZeroed (mAllocFixed, lossScale);
    // Dividing by B · T turns the sum into a mean, 1 / 131072 for B = 16 and T = 8192. mLoss
    // therefore holds the mean squared error times mGradientScale.
    ggml_set_f32 (lossScale, mGradientScale / static_cast<float> (static_cast<uint64_t> (B * T)));

    ggml_tensor* firstLoss = buildLoss (mCtx, *mModel, mInput, mTarget, lossScale);
    ggml_allocr_alloc (mAllocFixed, firstLoss);
    ggml_allocr_alloc (mAllocFixed, firstLoss->grad);
    buildGraphs (mCtx, &mGraphForward, &mGraphBackward, firstLoss);

    ggml_cgraph* const graphs[2] = { &mGraphForward, &mGraphBackward };
    const size_t graphSize = ggml_allocr_alloc_graph (mAllocGraph, graphs);
    mBuffGraph = mCpuBackend->iface.alloc_buffer (mCpuBackend, graphSize);
    total += mBuffGraph->size;
    // The field is null while no allocator stands behind it, so release() cannot free the old one
    // twice.
    ggml_allocr_free (std::exchange (mAllocGraph, nullptr));
    mAllocGraph = ggml_allocr_new_from_buffer (mBuffGraph);

    mBuffNet = mCpuBackend->iface.alloc_buffer (mCpuBackend, mAllocNet->max_size);
    total += mBuffNet->size;
    ggml_allocr_free (std::exchange (mAllocNet, nullptr));
    mAllocNet = ggml_allocr_new_from_buffer (mBuffNet);

    // Second build, for real: parameters in mBuffNet with their start values, every graph tensor in mBuffGraph.
    mModel = Conv1dGGML::fromConfig (document, type, mCtx, mAllocNet);
    mLoss = buildLoss (mCtx, *mModel, mInput, mTarget, lossScale);
    // Placed by hand in mBuffFixed, the loss and its gradient stay out of the graph allocator's
    // reuse of memory, so the loss can still be read after a step.
    ggml_allocr_alloc (mAllocFixed, mLoss);
    ggml_allocr_alloc (mAllocFixed, mLoss->grad);
    buildGraphs (mCtx, &mGraphForward, &mGraphBackward, mLoss);
    ggml_allocr_alloc_graph (mAllocGraph, graphs);

    // The backward pass's one-element constants were made with memory from the context; they move into
    // mBuffFixed so that a GPU back end finds them inside a registered buffer.
    for (int i = 0; i < mGraphBackward.n_leafs; ++i)
    {
        ggml_tensor* tensor_to_fix = mGraphBackward.leafs[i];
        if (tensor_to_fix->buffer != nullptr)
            continue;
        GGML_ASSERT (tensor_to_fix->ne[0] == 1);
        GGML_ASSERT (tensor_to_fix->ne[1] == 1);
        GGML_ASSERT (tensor_to_fix->ne[2] == 1);
        GGML_ASSERT (tensor_to_fix->ne[3] == 1);
        GGML_ASSERT (tensor_to_fix->type == GGML_TYPE_F32);
        // The value is read before type, strides and data change, since it is still stored as F32
        // in the old memory. For F16 a stride of 4 becomes 2, and the setter below converts the
        // value.
        const float value = ggml_get_f32_1d (tensor_to_fix);
        if (type == GGML_TYPE_F16)
        {
            tensor_to_fix->type = GGML_TYPE_F16;
            for (size_t& stride : tensor_to_fix->nb)
                stride /= 2;
        }
        tensor_to_fix->data = nullptr;
        ggml_allocr_alloc (mAllocFixed, tensor_to_fix);
        ggml_set_f32_1d (tensor_to_fix, value);
    }

    // The backward pass starts from d loss / d loss = 1; the gradient scale is already inside the
    // loss.
    ggml_set_f32 (mLoss->grad, 1.0f);

    if (document.is_object() && document.contains ("optimizer_data"))
    {
        std::vector<float> raw_data = document["optimizer_data"].get<std::vector<float>>();
        for (int i = 0; i < mGraphBackward.n_nodes; ++i)
        {
            ggml_tensor* node = mGraphBackward.nodes[i];
            if (node->op != GGML_OP_SPECIAL_ADAM_STEP)
                continue;
            // Each Adam node takes its state from the same vector in graph order, src[2] before
            // src[3], so this order belongs to the layout of optimizer_data.
            fillFromRawData (node->src[2], raw_data);
            fillFromRawData (node->src[3], raw_data);
        }
    }

    const std::pair<const char*, ggml_backend_buffer*> registered[] = { { "mBuffFixed", mBuffFixed },
                                                                        { "mBuffNet", mBuffNet },
                                                                        { "mBuffGraph", mBuffGraph } };
    // Must list the allocators in the order of the buffers above. Their largest tensor sizes are
    // read only now, after the constants went into mBuffFixed.
    const ggml_allocr* allocators[] = { mAllocFixed, mAllocNet, mAllocGraph };
    for (int i = 0; i < 3; ++i)
        mBackend->iface.add_buffer (mBackend, registered[i].first, ggml_backend_buffer_get_base (registered[i].second),
                                    registered[i].second->size, allocators[i]->max_tensor_size);

    std::cout << "Total RAM used: " << static_cast<double> (total) * 0x1p-20 << "MB" << std::endl;
}

TrainingWrapper::~TrainingWrapper()
{
    release();
}

// Copes with a build that stopped anywhere, as null fields are skipped. The raw pointers are not
// cleared, so it may run only once per object. Buffers go before the CPU back end that allocated
// them.
void TrainingWrapper::release()
{
    for (ggml_allocr* alloc : { mAllocFixed, mAllocNet, mAllocGraph })
        if (alloc != nullptr)
            ggml_allocr_free (alloc);
    for (ggml_backend_buffer* buffer : { mBuffFixed, mBuffNet, mBuffGraph })
        if (buffer != nullptr)
            ggml_backend_buffer_free (buffer);
    if (mGpuBackend != nullptr)
        mGpuBackend->iface.free (mGpuBackend);
    if (mCpuBackend != nullptr)
        mCpuBackend->iface.free (mCpuBackend);
    if (mCtx != nullptr)
        ggml_free (mCtx);
    mModel.reset();
}
} // namespace Sorvik
