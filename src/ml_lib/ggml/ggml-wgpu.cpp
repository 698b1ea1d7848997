// The WebGPU back end: device, uniform slots, pipelines, registered buffers, graph compute and read-back.
#include "ggml-wgpu.h"

#include "webgpu/WebGpuCompat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs ggml graphs on WebGPU by keeping each host memory block paired with a GPU buffer of the
// same contents. Registration uploads a block and records its address range, and a tensor's GPU
// location is later found by matching its host pointer against those ranges. Computing a graph
// first fills one uniform slot per node, then binds buffers, picks a kernel and workgroup counts
// for each node, and submits everything as one command buffer. Results stay on the GPU until a
// download or read-back copies them into the host block, so host and GPU copies agree only after
// an explicit transfer. The context holds all the shared state and is released together with the
// backend that wraps it.
struct ggml_wgpu_buffer
{
    // The pointer is stored, not the text, so the string must live as long as the context. The
    // views of a split block share one name.
    const char* name;
    // Host side of the pair. Tensor pointers are compared with this address to find their GPU
    // offset, and releaseContext does not free it.
    void* data;
    // Usable bytes, unrounded. The GPU buffer behind it is rounded up to a multiple of 256.
    size_t size;
    WGPUBuffer buffer;
};

struct ggml_wgpu_context
{
    WGPUInstance instance;
    WGPUAdapter adapter;
    WGPUDevice device;
    // Limits the device really granted. ggml_wgpu_add_buffer reads maxBufferSize from here to
    // decide whether a block must be split.
    WGPULimits limits;
    WGPUQueue queue;
    WGPUBindGroupLayout bind_group_layout;
    WGPUPipelineLayout pipeline_layout;
    WGPUBuffer params_buffer;
    WGPUBuffer placeholder_buffers[6];
    // Host image of params_buffer, indexed by node position in the graph, which limits a graph to
    // GGML_MAX_NODES nodes.
    TensorDimensionOperationParams tensor_dimension_operation_params_host[GGML_MAX_NODES];
    // Reused for every node: 0 to 5 are sources, 6 is the destination, 7 is the uniform slot.
    // Entry 7 is filled once at init and then only its offset changes.
    WGPUBindGroupEntry bind_group_entries[8];
    int32_t n_buffers;
    ggml_wgpu_buffer buffers[GGML_WGPU_MAX_BUFFERS];
    // Set by the map callback and cleared by mapAndWait. There is one flag per context, so only
    // one mapping may be pending at a time.
    volatile bool map_done;
    WGPUShaderModule shader_modules[GGML_WGPU_NUM_KERNELS];
    WGPUComputePipeline pipelines[GGML_WGPU_NUM_KERNELS];
};

namespace
{
constexpr size_t paramsSlotSize = sizeof (TensorDimensionOperationParams);
// One slot for each possible node, because all nodes of a graph are uploaded before any of them
// runs.
constexpr size_t paramsBufferSize = GGML_MAX_NODES * paramsSlotSize;

// The values index pipelines, shader_modules and the kernel body and name tables, so they must
// follow the table order. Some gaps are packed-half kernels reached through halfOf: 8 is the half
// form of kAddAndTrim (7).
enum Kernel
{
    kSilu = 0,
    kAddAndTrim = 7,
    kScale = 9,
    kScaleInplace = 11,
    kSub = 13,
    kSqr = 15,
    kSum = 17,
    kRepeat = 19,
    kMul = 21,
    kAcc = 28,
    kAddAndTanhBack = 30,
    kAdd = 32,
    kAdamStep = 36,
    kAdamStepInplace = 38,
    kConvSimpl = 3,
    kConvNoOffsets = 4,
    kConvNoOffsetSmallDil = 5,
    kBackFilter = 23,
    kBackInput = 25,
    kBackInputLargeDil = 27,
    kBackBiasStage1 = 39,
    kBackBiasStage2 = 40,
    kBackFilterStage1 = 41,
    kBackFilterStage2 = 42,
    kBackFilterNk1 = 43,
    kConvPf16 = 2,
    kConvDivNoOffsPf16 = 6,
    kBackFilterPf16 = 24,
    kBackInputPf16 = 26,
    kBackBiasPf16 = 35,
    kAdamStepPf16 = 37,
};

// The packed-half kernel of an element-wise F32 kernel is the next one in the table.
constexpr int halfOf (int kernel)
{
    // Holds only for kernels that are followed by their half form. It must not be used on
    // kConvSimpl (3), whose successor is another F32 convolution, nor on kAdamStepInplace (38),
    // whose successor is kBackBiasStage1.
    return kernel + 1;
}

/** Ends a blocking entry with no EGL context current on the calling thread: the next may come from another. */
struct ThreadContextRelease
{
    ThreadContextRelease() = default;
    ThreadContextRelease (const ThreadContextRelease&) = delete;
    ThreadContextRelease& operator= (const ThreadContextRelease&) = delete;
    // Locals are destroyed in reverse order, so a guard declared first in a function runs after
    // everything else there, including on early returns.
    ~ThreadContextRelease()
    {
        webgpu_compat::releaseThreadContext();
    }
};

// A device error ends in a failed assertion. The text is flushed first so that it is not lost in
// the output buffer when the process stops.
void errorCallback (const WGPUDevice*, WGPUErrorType type, WGPUStringView message, void*, void*)
{
    // A WebGPU string view is either counted or, with length WGPU_STRLEN, null-terminated. The
    // precision argument has to be worked out for both forms.
    std::printf ("[new_er_log] Error type %u: %.*s\n", static_cast<unsigned> (type),
                 static_cast<int> (message.length == WGPU_STRLEN ? std::strlen (message.data) : message.length),
                 message.data);
    std::fflush (stdout);
    GGML_ASSERT (false);
}

WGPUBuffer createBuffer (WGPUDevice device, const char* label, WGPUBufferUsage usage, uint64_t size)
{
    WGPUBufferDescriptor descriptor {};
    descriptor.label = wgpuString (label);
    descriptor.usage = usage;
    descriptor.size = size;
    return wgpuDeviceCreateBuffer (device, &descriptor);
}

// Integer division drops the remainder after multiple - 1 has been added: roundUp (10, 4) is 13 /
// 4 * 4 = 12, and roundUp (12, 4) stays 12. The multiple must not be zero.
size_t roundUp (size_t value, size_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Workgroups needed to cover a items at b per group. For 513 items at 512 per group, 1024 / 512
// gives 2, and the kernel has to cope with the partly filled last group.
uint32_t ceilDiv (uint64_t a, uint64_t b)
{
    return static_cast<uint32_t> ((a + b - 1) / b);
}

// Strides go to the shader in elements, not bytes, since WGSL indexes typed arrays. An F32 tensor
// with nb[1] = 400 gets a row stride of 400 / 4 = 100. The offset stays 0 because the bind group
// entry already starts at the tensor's first byte.
void fillParam (TensorDimensionParam& param, const ggml_tensor* t)
{
    const size_t unit = ggml_type_size (t->type);
    for (int k = 0; k < 4; ++k)
    {
        param.ne[k] = static_cast<int32_t> (t->ne[k]);
        param.nb[k] = static_cast<uint32_t> (t->nb[k] / unit);
    }
    param.offset = 0;
}

// Describes a missing source as a single element with unit strides, so its slot holds defined
// values rather than zero extents.
void fillAbsent (TensorDimensionParam& param)
{
    for (int k = 0; k < 4; ++k)
    {
        param.ne[k] = 1;
        param.nb[k] = 1;
    }
    param.offset = 0;
}

// Returns the first record that contains the whole tensor, not just its start, and sets offset to
// the distance from the record's base. With overlapping views of a split block, a tensor that runs
// past the end of one view is found in a later one. Returns null, leaving offset untouched, when
// no record fits.
const ggml_wgpu_buffer* locate (const ggml_wgpu_context* ctx, const ggml_tensor* t, size_t& offset)
{
    const auto* data = static_cast<const char*> (t->data);
    for (int i = 0; i < ctx->n_buffers; ++i)
    {
        const auto& record = ctx->buffers[i];
        const auto* base = static_cast<const char*> (record.data);
        if (data >= base && static_cast<size_t> (data - base) + ggml_nbytes (t) <= record.size)
        {
            offset = static_cast<size_t> (data - base);
            return &record;
        }
    }
    return nullptr;
}

// These ops compute nothing: they only describe memory that another tensor owns. Both loops of
// ggml_wgpu_graph_compute must skip the same nodes, or a pass would read a uniform slot that was
// not filled.
bool skipped (ggml_op op)
{
    return op == GGML_OP_NONE || op == GGML_OP_RESHAPE || op == GGML_OP_VIEW || op == GGML_OP_PERMUTE
           || op == GGML_OP_TRANSPOSE;
}

// Counts elements from the row stride, so padding at row ends is included. Three rows of 5 halves
// with nb[1] = 12 give 12 / 2 * 3 = 18, not 15. Kernels that walk a tensor as one flat run need
// this count to reach the last row.
size_t paddedCount (const ggml_tensor* t)
{
    return t->nb[1] / ggml_type_size (t->type) * static_cast<size_t> (t->ne[1] * t->ne[2] * t->ne[3]);
}

using Dispatch = ggml_wgpu_dispatch;

// Picks the convolution kernel from the element type, the tap count and the dilation d. Workgroups
// split the output row along x, with one group per output channel in y and per batch item in z.
Dispatch selectConvolution (const ggml_tensor* dst)
{
    GGML_ASSERT (1 == dst->op_params[0]);
    GGML_ASSERT (0 == dst->op_params[1]);
    const int64_t d = dst->op_params[2];
    const int64_t taps = dst->src[0]->ne[2];
    // Input length that yields this output without padding. With 100 outputs, d = 8 and 3 taps it
    // is 100 + 8 * 2 = 116.
    const int64_t real_input_len = dst->ne[0] + d * (taps - 1);
    const auto ne0 = static_cast<uint64_t> (dst->ne[0]);
    const auto ne1 = static_cast<uint32_t> (dst->ne[1]);
    const auto ne2 = static_cast<uint32_t> (dst->ne[2]);
    if (dst->type == GGML_TYPE_F16)
    {
        // The faster half kernel needs an input of exactly the expected length, an even dilation
        // so that each tap starts on a whole pair of halves, and a src[3] that is absent or as
        // long as the output. Otherwise the general half kernel takes over instead of failing.
        const bool aligned = real_input_len == dst->src[1]->ne[0] && d % 2 == 0
                             && (dst->src[3] == nullptr || dst->src[3]->ne[0] == dst->ne[0]);
        return { aligned ? kConvDivNoOffsPf16 : kConvPf16, ceilDiv (ne0, 512), ne1, ne2 };
    }
    if (taps == 1)
    {
        GGML_ASSERT (0 == dst->op_params[3]);
        return { kConvSimpl, ceilDiv (ne0, 256), ne1, ne2 };
    }
    // Unlike the half path, the F32 multi-tap kernels have no general fallback, so a length
    // mismatch stops here.
    GGML_ASSERT (real_input_len == dst->src[1]->ne[0]);
    const int64_t output_len = dst->ne[0];
    if (dst->src[3] != nullptr)
        GGML_ASSERT (output_len == dst->src[3]->ne[0]);
    // The 4-vector kernel reads the signal in whole vectors, so it needs the taps to stay vector-aligned.
    if (d >= 4 && d % 4 == 0)
        return { kConvNoOffsets, ceilDiv (ne0, 1024), ne1, ne2 };
    // The remaining dilations go one element at a time. For 5000 outputs, d = 2 needs ceil (5000 /
    // 256) = 20 groups per row, while d = 8 takes the vector path above with ceil (5000 / 1024) =
    // 5.
    return { kConvNoOffsetSmallDil, ceilDiv (ne0, 256), ne1, ne2 };
}

// Chooses by the shape of the gradient: halves have one kernel, more than one batch of taps in ne2
// has another, and a single-tap filter is split by size between a direct kernel and a two-stage
// one.
Dispatch selectFilterGradient (const ggml_tensor* dst)
{
    GGML_ASSERT (dst->ne[3] == 1);
    const auto ne0 = static_cast<uint32_t> (dst->ne[0]);
    const auto ne1 = static_cast<uint32_t> (dst->ne[1]);
    const auto ne2 = static_cast<uint32_t> (dst->ne[2]);
    if (dst->type == GGML_TYPE_F16)
        return { kBackFilterPf16, ne2, ceilDiv (ne0, 2), ne1 };
    if (ne2 > 1)
        return { kBackFilter, ne2, ne0, ne1 };
    if (ne0 * ne1 > 32)
        return { kBackFilterNk1, ne0, ne1, 1 };
    // Stage one keeps a separate result for each batch item, so the scratch is the filter size
    // times the batch. A 4 x 8 F32 filter has 32 entries and lands here; with a batch of 16 it
    // needs 128 * 16 = 2048 bytes, which must fit one placeholder buffer.
    GGML_ASSERT ((ggml_nbytes (dst) * dst->src[0]->ne[2]) <= PLACEHOLDER_BUFFER_SIZE);
    const auto batch = static_cast<uint32_t> (dst->src[0]->ne[2]);
    // Stage one runs batch * ne1 groups in z, stage two only ne1, as it folds the batch results
    // together. Both use the same bind group, so the second finds what the first left in the
    // scratch.
    return { kBackFilterStage1, ne2, ne0, batch * ne1, kBackFilterStage2, ne2, ne0, ne1 };
}

} // namespace

// Depends only on the tensor and on inplaceSource, which is 0 when src[0] shares memory with dst
// and -1 otherwise. Cases that dispatch in x alone treat the tensor as one flat run and therefore
// assert contiguity; those that spread over x, y and z follow the rows and assert ne[3] == 1
// instead, having no dimension left for it.
ggml_wgpu_dispatch ggml_wgpu_select_kernel (const ggml_tensor* dst, int inplaceSource)
{
    const bool half = dst->type == GGML_TYPE_F16;
    // Element-wise kernels take one F32 element or one pair of halves per invocation along rows.
    const uint64_t perRow = half ? 512 : 256;
    auto elementwise = [half] (int kernel) { return half ? halfOf (kernel) : kernel; };
    const auto ne0 = static_cast<uint64_t> (dst->ne[0]);
    const auto ne1 = static_cast<uint32_t> (dst->ne[1]);
    const auto ne2 = static_cast<uint32_t> (dst->ne[2]);
    const size_t p = paddedCount (dst);
    switch (dst->op)
    {
        case GGML_OP_ADD:
            GGML_ASSERT (dst->ne[3] == 1);
            return { elementwise (kAdd), ceilDiv (ne0, perRow), ne1, ne2 };
        case GGML_OP_ADD_AND_TRIM:
            GGML_ASSERT (dst->ne[3] == 1);
            return { elementwise (kAddAndTrim), ceilDiv (ne0, perRow), ne1, ne2 };
        case GGML_OP_SUB:
            GGML_ASSERT (ggml_is_contiguous (dst));
            GGML_ASSERT (ggml_is_contiguous (dst->src[0]));
            GGML_ASSERT (ggml_is_contiguous (dst->src[1]));
            return { elementwise (kSub), ceilDiv (p, perRow), 1, 1 };
        case GGML_OP_MUL:
            GGML_ASSERT (dst->ne[3] == 1);
            return { elementwise (kMul), ceilDiv (ne0, perRow), ne1, ne2 };
        case GGML_OP_SQR:
            GGML_ASSERT (ggml_is_contiguous (dst));
            GGML_ASSERT (ggml_is_contiguous (dst->src[0]));
            return { elementwise (kSqr), ceilDiv (p, perRow), 1, 1 };
        case GGML_OP_SUM:
            GGML_ASSERT (ggml_is_contiguous (dst->src[0]));
            // A single workgroup does the whole reduction, so no partial sums have to be merged
            // across groups.
            return { elementwise (kSum), 1, 1, 1 };
        case GGML_OP_REPEAT:
            GGML_ASSERT (dst->ne[3] == 1);
            return { elementwise (kRepeat), ceilDiv (ne0, perRow), ne1, ne2 };
        case GGML_OP_SCALE:
            GGML_ASSERT (ggml_is_contiguous (dst));
            GGML_ASSERT (ggml_is_contiguous (dst->src[0]));
            // Each invocation covers four times as much as in the other element-wise kernels: 3000
            // F32 elements need ceil (3000 / 1024) = 3 groups. The in-place variant is required
            // when src[0] is dst, because binding 0 then holds only a placeholder.
            return { elementwise (inplaceSource == 0 ? kScaleInplace : kScale), ceilDiv (p, 4 * perRow), 1, 1 };
        case GGML_OP_ACC:
            GGML_ASSERT (dst->ne[3] == 1);
            return { elementwise (kAcc), ceilDiv (ne0, perRow), ne1, ne2 };
        case GGML_OP_ADD_AND_TANH_BACK:
            GGML_ASSERT (ggml_is_contiguous (dst));
            GGML_ASSERT (ggml_is_contiguous (dst->src[0]));
            GGML_ASSERT (ggml_is_contiguous (dst->src[1]));
            GGML_ASSERT (dst->ne[3] == 1);
            return { elementwise (kAddAndTanhBack), ceilDiv (p, 4 * perRow), 1, 1 };
        case GGML_OP_SPECIAL_ADAM_STEP:
            GGML_ASSERT (ggml_is_contiguous (dst));
            for (int k = 0; k < 4; ++k)
                GGML_ASSERT (ggml_is_contiguous (dst->src[k]));
            // Halves are handled here and not through elementwise, since the kernel after
            // kAdamStepInplace is unrelated. This kernel also reads a fifth source and follows the
            // rows instead of a flat run.
            if (half)
            {
                GGML_ASSERT (ggml_is_contiguous (dst->src[4]));
                return { kAdamStepPf16, ceilDiv (ne0, 512), ne1, ne2 };
            }
            return { inplaceSource == 0 ? kAdamStepInplace : kAdamStep, ceilDiv (p, 256), 1, 1 };
        case GGML_OP_CONV_1D_SMALL_KERN:
            return selectConvolution (dst);
        case GGML_OP_CONV_1D_SMALL_KERN_BACK_INPUT:
        {
            GGML_ASSERT (dst->ne[3] == 1);
            const int d = dst->op_params[2];
            // A preset lies at the row ends; the paired and 4-vector kernels read it in whole pairs and vectors.
            const int64_t presetEnds = dst->src[2] != nullptr ? dst->ne[0] - dst->src[2]->ne[0] : 0;
            if (half)
            {
                GGML_ASSERT (presetEnds % 2 == 0);
                return { kBackInputPf16, ceilDiv (ne0, 512), ne1, ne2 };
            }
            // Without a preset, presetEnds is 0 and passes. For d = 8 and a row of 4096, a preset
            // of 4088 leaves 8 and takes the vector kernel with 4 groups; a preset of 4090 leaves
            // 6 and falls to the scalar kernel with 16.
            if (d >= 4 && d % 4 == 0 && presetEnds % 4 == 0)
                return { kBackInputLargeDil, ceilDiv (ne0, 1024), ne1, ne2 };
            return { kBackInput, ceilDiv (ne0, 256), ne1, ne2 };
        }
        case GGML_OP_CONV_1D_SMALL_KERN_BACK_FILTER:
            return selectFilterGradient (dst);
        case GGML_OP_CONV_1D_SMALL_KERN_BACK_BIAS:
        {
            GGML_ASSERT (dst->ne[0] == 1);
            GGML_ASSERT (dst->ne[2] == 1);
            GGML_ASSERT (dst->ne[3] == 1);
            if (half)
                return { kBackBiasPf16, ne1, 1, 1 };
            // Stage one leaves four F32 partial sums per channel and batch item. With 16 channels
            // and a batch of 8 that is 4 * 16 * 8 * 4 = 2048 bytes of scratch.
            GGML_ASSERT ((4 * dst->ne[1] * dst->src[0]->ne[2] * ggml_element_size (dst)) <= PLACEHOLDER_BUFFER_SIZE);
            const auto batch = static_cast<uint32_t> (dst->src[0]->ne[2]);
            // The first stage runs a group per channel and batch item, the second a group per
            // channel to reduce those partial sums to one bias value.
            return { kBackBiasStage1, ne1, batch, 1, kBackBiasStage2, ne1, 1, 1 };
        }
        case GGML_OP_UNARY:
            GGML_ASSERT (static_cast<ggml_unary_op> (dst->op_params[0]) == GGML_UNARY_OP_SILU);
            return { kSilu, static_cast<uint32_t> (dst->ne[0] * dst->ne[1] * dst->ne[2] * dst->ne[3]), 1, 1 };
        default:
            GGML_ASSERT (false);
    }
    return {};
}

namespace
{

// Records one kernel as its own compute pass. Passes run in the order they are encoded and see
// earlier writes, which is what lets a node read its sources' results and a second stage read the
// first.
void recordPass (ggml_wgpu_context* ctx, WGPUCommandEncoder encoder, WGPUBindGroup group, const char* label, int kernel,
                 uint32_t x, uint32_t y, uint32_t z)
{
    // buildPipelines leaves a null pipeline for a kernel without a body, so choosing such a kernel
    // is caught here.
    GGML_ASSERT (ctx->pipelines[kernel] != nullptr);
    WGPUComputePassDescriptor passDesc {};
    passDesc.label = wgpuString (label);
    WGPUComputePassEncoder compute_pass_encoder = wgpuCommandEncoderBeginComputePass (encoder, &passDesc);
    GGML_ASSERT (compute_pass_encoder);
    wgpuComputePassEncoderSetPipeline (compute_pass_encoder, ctx->pipelines[kernel]);
    wgpuComputePassEncoderSetBindGroup (compute_pass_encoder, 0, group, 0, nullptr);
    wgpuComputePassEncoderDispatchWorkgroups (compute_pass_encoder, x, y, z);
    wgpuComputePassEncoderEnd (compute_pass_encoder);
    wgpuComputePassEncoderRelease (compute_pass_encoder);
}

// Blocks until the staging buffer can be read. The work that fills it must already be submitted.
void mapAndWait (ggml_wgpu_context* ctx, WGPUBuffer staging, size_t size)
{
    WGPUBufferMapCallbackInfo info {};
    // In this mode the callback fires only while the instance processes events, so the polling
    // below is what makes it run.
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = [] (WGPUMapAsyncStatus status, WGPUStringView, void* userdata, void*)
    {
        if (status == WGPUMapAsyncStatus_Success)
            static_cast<ggml_wgpu_context*> (userdata)->map_done = true;
    };
    info.userdata1 = ctx;
    wgpuBufferMapAsync (staging, WGPUMapMode_Read, 0, size, info);
    webgpu_compat::pollUntil (ctx->instance, ctx->map_done);
    // Cleared for the next mapping; a flag left set would let that wait return before its data is
    // ready.
    ctx->map_done = false;
}

// Copies `size` bytes at `offset` of a GPU buffer into host memory at `target`.
void copyToHost (ggml_wgpu_context* ctx, WGPUBuffer source, size_t offset, void* target, size_t size)
{
    if (size == 0)
        return;
    // WebGPU allows MapRead to be combined only with CopyDst, so a storage buffer cannot be mapped
    // and the data goes through a staging buffer. Copy sizes must be multiples of 4: a 6-byte
    // tensor copies 8 bytes.
    WGPUBuffer staging =
        createBuffer (ctx->device, "ph", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, roundUp (size, 4));
    GGML_ASSERT (staging != nullptr);
    WGPUCommandEncoderDescriptor encoderDesc {};
    encoderDesc.label = wgpuString ("ggml_command_encoder_get_tensor");
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder (ctx->device, &encoderDesc);
    GGML_ASSERT (encoder != nullptr);
    wgpuCommandEncoderCopyBufferToBuffer (encoder, source, offset, staging, 0, roundUp (size, 4));
    WGPUCommandBufferDescriptor bufferDesc {};
    bufferDesc.label = wgpuString ("command_buffer_get_tensor");
    WGPUCommandBuffer commands = wgpuCommandEncoderFinish (encoder, &bufferDesc);
    GGML_ASSERT (commands != nullptr);
    wgpuQueueSubmit (ctx->queue, 1, &commands);
    mapAndWait (ctx, staging, roundUp (size, 4));
    const void* mapped = wgpuBufferGetConstMappedRange (staging, 0, roundUp (size, 4));
    GGML_ASSERT (mapped != nullptr);
    // Only the requested bytes reach the host, so the rounding never overwrites what follows the
    // target. This must come before the unmap, which invalidates the mapped pointer.
    std::memcpy (target, mapped, size);
    wgpuBufferUnmap (staging);
    wgpuCommandBufferRelease (commands);
    wgpuCommandEncoderRelease (encoder);
    wgpuBufferDestroy (staging);
    wgpuBufferRelease (staging);
}

// Works on a half-built context: the context is zero-initialised, so anything not yet created is
// null and skipped. This is why ggml_wgpu_init can call it from any failing step.
void releaseContext (ggml_wgpu_context* ctx)
{
    for (int i = 0; i < ctx->n_buffers; ++i)
        if (ctx->buffers[i].buffer != nullptr)
            wgpuBufferRelease (ctx->buffers[i].buffer);
    for (int k = 0; k < GGML_WGPU_NUM_KERNELS; ++k)
    {
        if (ctx->pipelines[k] != nullptr)
            wgpuComputePipelineRelease (ctx->pipelines[k]);
        if (ctx->shader_modules[k] != nullptr)
            wgpuShaderModuleRelease (ctx->shader_modules[k]);
    }
    if (ctx->pipeline_layout != nullptr)
        wgpuPipelineLayoutRelease (ctx->pipeline_layout);
    if (ctx->bind_group_layout != nullptr)
        wgpuBindGroupLayoutRelease (ctx->bind_group_layout);
    for (auto* b : ctx->placeholder_buffers)
        if (b != nullptr)
            wgpuBufferRelease (b);
    if (ctx->params_buffer != nullptr)
        wgpuBufferRelease (ctx->params_buffer);
    if (ctx->queue != nullptr)
        wgpuQueueRelease (ctx->queue);
    if (ctx->device != nullptr)
        wgpuDeviceRelease (ctx->device);
    if (ctx->adapter != nullptr)
        wgpuAdapterRelease (ctx->adapter);
    if (ctx->instance != nullptr)
        wgpuInstanceRelease (ctx->instance);
    delete ctx;
}

WGPUDevice openDevice (ggml_wgpu_context* ctx)
{
    // Vulkan where it works, else OpenGL ES (Mesa's llvmpipe on a machine without a GPU). The back end is never
    // left to Dawn's choice, which can be its Null back end that computes nothing.
    const WGPUBackendType backends[] = { WGPUBackendType_Vulkan, WGPUBackendType_OpenGLES };
    for (auto backend : backends)
    {
        ctx->adapter = webgpu_compat::requestAdapter (ctx->instance, backend, WGPUFeatureLevel_Compatibility);
        if (ctx->adapter == nullptr)
            continue;
        WGPULimits supported {};
        if (wgpuAdapterGetLimits (ctx->adapter, &supported) != WGPUStatus_Success)
            supported.maxStorageBuffersPerShaderStage = 8;
        auto limits = webgpu_compat::undefinedLimits();
        limits.maxComputeWorkgroupSizeX = 256;
        limits.maxComputeInvocationsPerWorkgroup = 256;
        // Seven storage bindings per kernel; the compatibility default allows four.
        limits.maxStorageBuffersPerShaderStage = supported.maxStorageBuffersPerShaderStage;
        limits.maxStorageBufferBindingSize = supported.maxStorageBufferBindingSize;
        limits.maxBufferSize = supported.maxBufferSize;
        if (WGPUDevice device = webgpu_compat::requestDevice (ctx->instance, ctx->adapter, &limits, errorCallback))
            return device;
        wgpuAdapterRelease (ctx->adapter);
        // Cleared so that releaseContext does not release this adapter a second time when no back
        // end yields a device.
        ctx->adapter = nullptr;
    }
    return nullptr;
}

bool buildPipelines (ggml_wgpu_context* ctx)
{
    for (int k = 0; k < GGML_WGPU_NUM_KERNELS; ++k)
    {
        const char* body = ggml_wgpu_kernel_body (k);
        // A kernel without source is no error at init. Its pipeline stays null and matters only if
        // a graph selects it.
        if (body == nullptr)
            continue;
        char moduleLabel[80], pipelineLabel[80], entry[80];
        std::snprintf (moduleLabel, sizeof moduleLabel, "ggml_shader_module_%s", ggml_wgpu_kernel_name (k));
        std::snprintf (pipelineLabel, sizeof pipelineLabel, "compute_pipeline_%s", ggml_wgpu_kernel_name (k));
        // The WGSL entry point must be named kernel_ followed by the table name, and the whole
        // must fit in 80 bytes or the lookup would use a cut-off name.
        std::snprintf (entry, sizeof entry, "kernel_%s", ggml_wgpu_kernel_name (k));
        WGPUShaderSourceWGSL source {};
        source.chain.sType = WGPUSType_ShaderSourceWGSL;
        source.code = wgpuString (body);
        WGPUShaderModuleDescriptor moduleDesc {};
        moduleDesc.nextInChain = &source.chain;
        moduleDesc.label = wgpuString (moduleLabel);
        // Stored in the context before the check, so that a later failure still releases the
        // modules built so far.
        ctx->shader_modules[k] = wgpuDeviceCreateShaderModule (ctx->device, &moduleDesc);
        if (ctx->shader_modules[k] == nullptr)
            return false;
        WGPUComputePipelineDescriptor pipelineDesc {};
        pipelineDesc.label = wgpuString (pipelineLabel);
        pipelineDesc.layout = ctx->pipeline_layout;
        pipelineDesc.compute.module = ctx->shader_modules[k];
        pipelineDesc.compute.entryPoint = wgpuString (entry);
        ctx->pipelines[k] = wgpuDeviceCreateComputePipeline (ctx->device, &pipelineDesc);
        if (ctx->pipelines[k] == nullptr)
            return false;
    }
    return true;
}

ggml_wgpu_context* contextOf (ggml_backend* backend)
{
    return static_cast<ggml_wgpu_context*> (backend->context);
}

void backendFree (ggml_backend* backend)
{
    const ThreadContextRelease release;
    releaseContext (contextOf (backend));
    delete backend;
}

void bufferFree (ggml_backend_buffer* buffer)
{
    std::free (buffer->context);
}
void* bufferBase (ggml_backend_buffer* buffer)
{
    return buffer->context;
}

ggml_backend_buffer* allocBuffer (ggml_backend* backend, size_t size)
{
    // aligned_alloc wants a size that is a multiple of the alignment. The rounding also gives
    // uploads, which round up to 4 bytes, room to read past an odd tail.
    void* block = std::aligned_alloc (256, roundUp (size, 256));
    ggml_wgpu_add_buffer (contextOf (backend), "backend", block, size, 0);
    ggml_backend_buffer_i ops {};
    ops.free_buffer = bufferFree;
    ops.get_base = bufferBase;
    return ggml_backend_buffer_init (backend, ops, block, size);
}

// Writes host memory only. The GPU sees the new values after uploadTensor.
void setTensor (ggml_backend* backend, ggml_tensor* tensor, const void* data, size_t offset, size_t size)
{
    const ThreadContextRelease release;
    GGML_ASSERT (offset + size <= ggml_nbytes (tensor) && "tensor write out of bounds");
    GGML_ASSERT (tensor->data != NULL && "tensor not allocated");
    GGML_ASSERT (tensor->buffer != NULL && tensor->buffer->backend == backend
                 && "tensor not allocated on this backend");
    std::memcpy (static_cast<char*> (tensor->data) + offset, data, size);
}

// Reads host memory only. After a graph has run, downloadTensor or readBackBuffer must come first,
// or this returns the values from before the run.
void getTensor (ggml_backend* backend, const ggml_tensor* tensor, void* data, size_t offset, size_t size)
{
    const ThreadContextRelease release;
    GGML_ASSERT (offset + size <= ggml_nbytes (tensor) && "tensor read out of bounds");
    GGML_ASSERT (tensor->data != NULL && "tensor not allocated");
    GGML_ASSERT (tensor->buffer != NULL && tensor->buffer->backend == backend
                 && "tensor not allocated on this backend");
    std::memcpy (data, static_cast<const char*> (tensor->data) + offset, size);
}

void uploadTensor (ggml_backend* backend, const ggml_tensor* t)
{
    const ThreadContextRelease release;
    auto* ctx = contextOf (backend);
    size_t offset = 0;
    const auto* id_dst = locate (ctx, t, offset);
    GGML_ASSERT (id_dst);
    GGML_ASSERT (ggml_is_contiguous (t));
    // Queue writes need a size that is a multiple of 4, so a tensor of 3 halves sends 8 bytes, the
    // last 2 taken from the host memory right after it.
    wgpuQueueWriteBuffer (ctx->queue, id_dst->buffer, offset, t->data, roundUp (ggml_nbytes (t), 4));
}

void downloadTensor (ggml_backend* backend, const ggml_tensor* t)
{
    const ThreadContextRelease release;
    auto* ctx = contextOf (backend);
    size_t offset = 0;
    const auto* id_dst = locate (ctx, t, offset);
    GGML_ASSERT (id_dst);
    GGML_ASSERT (ggml_is_contiguous (t));
    copyToHost (ctx, id_dst->buffer, offset, t->data, ggml_nbytes (t));
}

void readBackBuffer (ggml_backend* backend, const char* name)
{
    const ThreadContextRelease release;
    auto* ctx = contextOf (backend);
    // Does not stop at the first match, because a split block has several records under one name.
    // A name that matches nothing copies nothing.
    for (int i = 0; i < ctx->n_buffers; ++i)
    {
        auto& record = ctx->buffers[i];
        if (std::strcmp (record.name, name) == 0)
            copyToHost (ctx, record.buffer, 0, record.data, record.size);
    }
}

bool addBuffer (ggml_backend* backend, const char* name, void* data, size_t size, size_t max_size)
{
    return ggml_wgpu_add_buffer (contextOf (backend), name, data, size, max_size);
}

const ggml_backend_i wgpuBackendOps = {
    [] (ggml_backend*) { return "WebGPU"; },
    backendFree,
    allocBuffer,
    [] (ggml_backend*) -> size_t { return 32; },
    setTensor,
    getTensor,
    [] (ggml_backend*) {},
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [] (ggml_backend* backend, ggml_cgraph* graph) { ggml_wgpu_graph_compute (contextOf (backend), graph); },
    [] (ggml_backend*, const ggml_tensor*) { return true; },
    uploadTensor,
    downloadTensor,
    addBuffer,
    readBackBuffer,
};
} // namespace

void ggml_wgpu_log_callback (int level, const char* message, void*)
{
    static const char* const names[] = { "error", "warn", "info", "debug", "trace" };
    // Levels 1 to 5 map to names[0] to names[4]; anything else would index outside the table.
    const char* name = level >= 1 && level <= 5 ? names[level - 1] : "unknown_level";
    std::fprintf (stderr, "[wgpu] [%s] %s\n", name, message);
}

ggml_wgpu_context* ggml_wgpu_init()
{
    const ThreadContextRelease release;
    webgpu_compat::setLogCallback (ggml_wgpu_log_callback, nullptr);
    // By the table in ggml_wgpu_log_callback, level 2 is warnings.
    webgpu_compat::setLogLevel (2);
    auto* ctx = new ggml_wgpu_context {};
    // Undoes whatever has been created so far and gives the null result that every failing step
    // returns.
    auto fail = [ctx]
    {
        releaseContext (ctx);
        return nullptr;
    };
    ctx->instance = wgpuCreateInstance (nullptr);
    if (ctx->instance == nullptr)
        return fail();
    ctx->device = openDevice (ctx);
    if (ctx->device == nullptr)
        return fail();
    webgpu_compat::installDeviceLogging (ctx->device);
    if (wgpuDeviceGetLimits (ctx->device, &ctx->limits) != WGPUStatus_Success)
        return fail();
    ctx->queue = wgpuDeviceGetQueue (ctx->device);
    if (ctx->queue == nullptr)
        return fail();
    ctx->params_buffer = createBuffer (ctx->device, "tensor_dimension_operation_params",
                                       WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, paramsBufferSize);
    for (int i = 0; i < 6; ++i)
    {
        char label[30];
        std::snprintf (label, sizeof label, "placeholder_buffer_%d", i);
        ctx->placeholder_buffers[i] =
            createBuffer (ctx->device, label, WGPUBufferUsage_Storage, PLACEHOLDER_BUFFER_SIZE);
    }
    ctx->bind_group_entries[7].binding = 7;
    ctx->bind_group_entries[7].buffer = ctx->params_buffer;
    ctx->bind_group_entries[7].offset = 0;
    // The binding covers one slot, not the whole buffer; the graph loop slides it along by
    // changing the offset.
    ctx->bind_group_entries[7].size = paramsSlotSize;

    WGPUBindGroupLayoutEntry entries[8] {};
    // One layout serves all kernels, so a node's bind group fits both of its stages. Bindings 0 to
    // 6 are writable storage, which is why sources can double as scratch, and 7 is the uniform
    // slot.
    for (uint32_t b = 0; b < 8; ++b)
    {
        entries[b].binding = b;
        entries[b].visibility = WGPUShaderStage_Compute;
        entries[b].buffer.type = b < 7 ? WGPUBufferBindingType_Storage : WGPUBufferBindingType_Uniform;
        entries[b].buffer.minBindingSize = b < 7 ? 0 : paramsSlotSize;
    }
    WGPUBindGroupLayoutDescriptor layoutDesc {};
    layoutDesc.label = wgpuString ("ggml-wgpu-bind-group-layout");
    layoutDesc.entryCount = 8;
    layoutDesc.entries = entries;
    ctx->bind_group_layout = wgpuDeviceCreateBindGroupLayout (ctx->device, &layoutDesc);
    WGPUPipelineLayoutDescriptor pipelineLayoutDesc {};
    pipelineLayoutDesc.label = wgpuString ("ggml-wgpu-pipeline-layout");
    pipelineLayoutDesc.bindGroupLayoutCount = 1;
    pipelineLayoutDesc.bindGroupLayouts = &ctx->bind_group_layout;
    ctx->pipeline_layout = wgpuDeviceCreatePipelineLayout (ctx->device, &pipelineLayoutDesc);
    if (ctx->params_buffer == nullptr || ctx->bind_group_layout == nullptr || ctx->pipeline_layout == nullptr
        || ! buildPipelines (ctx))
        return fail();
    return ctx;
}

// The backend takes over the context: backendFree releases it along with the backend, so the
// caller must not release it separately.
ggml_backend* ggml_backend_wgpu_init (ggml_wgpu_context* context)
{
    return new ggml_backend { wgpuBackendOps, context };
}

// Pairs a host block with one GPU buffer, or with several overlapping ones when it exceeds the
// device limit, and uploads its current contents. Returns false when the record table is full, the
// block is already covered or a buffer cannot be created; a null block counts as success and adds
// nothing.
bool ggml_wgpu_add_buffer (ggml_wgpu_context* ctx, const char* name, void* data, size_t size, size_t max_size)
{
    const ThreadContextRelease release;
    if (ctx->n_buffers >= GGML_WGPU_MAX_BUFFERS)
        return false;
    if (data == nullptr)
        return true;
    for (int i = 0; i < ctx->n_buffers; ++i)
    {
        const auto* base = static_cast<const char*> (ctx->buffers[i].data);
        const auto* start = static_cast<const char*> (data);
        // Refuses a block that starts inside a registered range, since locate would resolve its
        // tensors to the earlier record. The check runs once per call, before any view is added,
        // because the views of a split block overlap on purpose.
        if (start >= base && static_cast<size_t> (start - base) < ctx->buffers[i].size)
            return false;
    }
    const size_t maxBuffer = ctx->limits.maxBufferSize;
    const size_t aligned = roundUp (size, 256);
    auto addView = [&] (char* viewData, size_t viewSize)
    {
        if (ctx->n_buffers >= GGML_WGPU_MAX_BUFFERS)
            return false;
        auto& record = ctx->buffers[ctx->n_buffers];
        record = { name, viewData, viewSize, nullptr };
        record.buffer = createBuffer (ctx->device, "storage_buffer",
                                      WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc,
                                      roundUp (viewSize, 256));
        if (record.buffer == nullptr)
            return false;
        // Only host bytes inside the block are read; the tail up to the next 4 bytes is the block's own
        // rounding (blocks are allocated in whole multiples of 256).
        wgpuQueueWriteBuffer (ctx->queue, record.buffer, 0, viewData, roundUp (viewSize, 4));
        // Counted only after the buffer exists and the upload is queued, so locate does not see a
        // record whose creation failed.
        ++ctx->n_buffers;
        return true;
    };
    auto* bytes = static_cast<char*> (data);
    if (aligned <= maxBuffer)
        return addView (bytes, size);
    // Neighbouring views overlap by at least max_size, so a tensor up to that size lies whole in
    // some view. With maxBuffer 1024 and max_size 200, step is 1024 - 256 - 256 = 512, and a
    // 2000-byte block gets views at 0, 512, 1024 and 1536 of 1024, 1024, 976 and 464 bytes. The
    // limit must exceed the two subtracted amounts, or the step is not positive.
    const size_t step = maxBuffer - 256 - roundUp (max_size, 256);
    for (size_t i = 0; i < size; i += step)
        if (! addView (bytes + i, i + maxBuffer <= size ? maxBuffer : size - i))
            return false;
    return true;
}

// Runs the graph in node order and returns once the GPU is done. Every tensor must lie in a
// registered buffer, and results have to be downloaded before the host can read them.
void ggml_wgpu_graph_compute (ggml_wgpu_context* ctx, ggml_cgraph* graph)
{
    const ThreadContextRelease release;
    WGPUCommandEncoderDescriptor encoderDesc {};
    encoderDesc.label = wgpuString ("ggml_command_encoder");
    WGPUCommandEncoder command_encoder = wgpuDeviceCreateCommandEncoder (ctx->device, &encoderDesc);
    GGML_ASSERT (command_encoder);
    const int n = graph->n_nodes;
    for (int i = 0; i < n; ++i)
    {
        const ggml_tensor* dst = graph->nodes[i];
        GGML_ASSERT (dst);
        if (skipped (dst->op))
            continue;
        GGML_ASSERT (dst->type == GGML_TYPE_F32 || dst->type == GGML_TYPE_F16);
        // The slot index is the node index, skipped nodes included, so the second loop can derive
        // the same offset from i alone.
        auto& slot = ctx->tensor_dimension_operation_params_host[i];
        std::memset (&slot, 0, sizeof slot);
        fillParam (slot.tensor_dimension_params[GGML_WGPU_DST_BINDING_INDEX], dst);
        // A first stride of one element means values in a row are adjacent. A tensor whose rows
        // were permuted away is rejected here.
        GGML_ASSERT (
            ctx->tensor_dimension_operation_params_host[i].tensor_dimension_params[GGML_WGPU_DST_BINDING_INDEX].nb[0]
            == 1);
        for (int src_idx = 0; src_idx < 6; ++src_idx)
        {
            const ggml_tensor* src = dst->src[src_idx];
            if (src == nullptr)
            {
                fillAbsent (slot.tensor_dimension_params[src_idx]);
                continue;
            }
            const ggml_type srcit = src->type;
            GGML_ASSERT (srcit == GGML_TYPE_F32 || srcit == GGML_TYPE_F16 || srcit == GGML_TYPE_COUNT);
            fillParam (slot.tensor_dimension_params[src_idx], src);
            GGML_ASSERT (ctx->tensor_dimension_operation_params_host[i].tensor_dimension_params[src_idx].nb[0] == 1);
        }
        std::memcpy (slot.params, dst->op_params, 8 * sizeof (int32_t));
    }
    // Uploaded in one go before the submit. Queue writes take effect ahead of the command buffer
    // submitted later, so nodes sharing a single slot would all see the last node's values.
    if (n > 0)
        wgpuQueueWriteBuffer (ctx->queue, ctx->params_buffer, 0, ctx->tensor_dimension_operation_params_host,
                              static_cast<size_t> (n) * paramsSlotSize);

    for (int i = 0; i < n; ++i)
    {
        const ggml_tensor* dst = graph->nodes[i];
        if (skipped (dst->op))
            continue;
        size_t offset = 0;
        const auto* id_dst = locate (ctx, dst, offset);
        GGML_ASSERT (id_dst);
        auto* entries = ctx->bind_group_entries;
        // Binds just the tensor's own bytes, which is why the shader-side offset can be 0.
        entries[6] = { nullptr, 6, id_dst->buffer, offset, ggml_nbytes (dst), nullptr, nullptr };
        int is_op_inplace_which_src = -1;
        for (int src_idx = 0; src_idx < 6; ++src_idx)
        {
            const ggml_tensor* src = dst->src[src_idx];
            auto placeholder =
                WGPUBindGroupEntry { nullptr, static_cast<uint32_t> (src_idx), ctx->placeholder_buffers[src_idx],
                                     0,       PLACEHOLDER_BUFFER_SIZE,         nullptr,
                                     nullptr };
            entries[src_idx] = placeholder;
            if (src == nullptr)
                continue;
            // WebGPU forbids overlapping writable storage bindings in one dispatch, so shared
            // memory is bound only as the destination, and source 0 keeps its placeholder. Only
            // scale and Adam step have kernels that read their input through the destination.
            if (src->data == dst->data)
            {
                GGML_ASSERT (src_idx == 0 && is_op_inplace_which_src == -1
                             && (dst->op == GGML_OP_SCALE || dst->op == GGML_OP_SPECIAL_ADAM_STEP));
                is_op_inplace_which_src = 0;
                entries[src_idx].buffer = ctx->placeholder_buffers[0];
                continue;
            }
            size_t srcOffset = 0;
            if (const auto* id_src = locate (ctx, src, srcOffset); id_src != nullptr && id_src->buffer != nullptr)
                entries[src_idx] = {
                    nullptr, static_cast<uint32_t> (src_idx), id_src->buffer, srcOffset, ggml_nbytes (src), nullptr,
                    nullptr
                };
        }
        // Node 3 reads at 3 * paramsSlotSize. WebGPU requires this offset to be a multiple of the
        // device's uniform offset alignment, so the slot struct's size must keep to it.
        entries[7].offset = static_cast<uint64_t> (i) * paramsSlotSize;
        char label[30];
        std::snprintf (label, sizeof label, "bind_group_%d", i);
        WGPUBindGroupDescriptor groupDesc {};
        groupDesc.label = wgpuString (label);
        groupDesc.layout = ctx->bind_group_layout;
        groupDesc.entryCount = 8;
        groupDesc.entries = entries;
        WGPUBindGroup bind_group = wgpuDeviceCreateBindGroup (ctx->device, &groupDesc);
        GGML_ASSERT (bind_group);
        const Dispatch d = ggml_wgpu_select_kernel (dst, is_op_inplace_which_src);
        std::snprintf (label, sizeof label, "compute_pass_%d", i);
        recordPass (ctx, command_encoder, bind_group, label, d.kernel, d.x, d.y, d.z);
        // A negative secondKernel means the node needs one pass only.
        if (d.secondKernel >= 0)
            recordPass (ctx, command_encoder, bind_group, label, d.secondKernel, d.x2, d.y2, d.z2);
        // The encoder keeps its own reference to the bind group, so it can be released before the
        // commands are submitted.
        wgpuBindGroupRelease (bind_group);
    }
    WGPUCommandBufferDescriptor bufferDesc {};
    bufferDesc.label = wgpuString ("command_buffer");
    WGPUCommandBuffer command_buffer = wgpuCommandEncoderFinish (command_encoder, &bufferDesc);
    GGML_ASSERT (command_buffer);
    wgpuQueueSubmit (ctx->queue, 1, &command_buffer);
    wgpuCommandBufferRelease (command_buffer);
    wgpuCommandEncoderRelease (command_encoder);
    // Waiting here means a following graph may overwrite the shared uniform slots and a download
    // reads finished results.
    webgpu_compat::waitForQueue (ctx->instance, ctx->queue);
}
