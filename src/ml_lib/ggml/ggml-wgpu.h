#pragma once
/*
    The WebGPU back end: the training graph runs on a GPU through the WebGPU C interface, with host memory as the
    master copy of every tensor. Host blocks registered by name get GPU mirrors; kernels read and write only the
    mirrors, and tensors move between the two through upload_tensor, download_tensor and read_back_buffer.
    Present only where the WebGPU library is (KESTRUNE_HAS_WEBGPU).
*/
#include "ggml-backend.h"

#include <cstdint>

#define GGML_WGPU_DST_BINDING_INDEX 6
#define GGML_WGPU_MAX_BUFFERS 16
#define GGML_WGPU_NUM_KERNELS 44
#define PLACEHOLDER_BUFFER_SIZE 8388608

/** One tensor as the kernels see it (48 bytes, the WGSL uniform layout). */
struct TensorDimensionParam
{
    int32_t ne[4];
    uint32_t nb[4];
    uint32_t offset;
    uint32_t padding[3];
};

/** A node's uniform slot: its sources, its destination and its op parameters (512 bytes). */
struct TensorDimensionOperationParams
{
    TensorDimensionParam tensor_dimension_params[7];
    int32_t params[3][4];
    uint8_t reserved[128];
};
static_assert (sizeof (TensorDimensionParam) == 48);
static_assert (sizeof (TensorDimensionOperationParams) == 512);

struct ggml_wgpu_context;

/** Opens a device (Vulkan first, then OpenGL ES) with every kernel built; null when none opens. */
ggml_wgpu_context* ggml_wgpu_init();

/** A back end over an opened context ("WebGPU"); the back end owns the context. */
ggml_backend* ggml_backend_wgpu_init (ggml_wgpu_context* context);

/** Registers a host block of `size` bytes under `name` (kept by pointer) and fills its GPU mirror. */
bool ggml_wgpu_add_buffer (ggml_wgpu_context* ctx, const char* name, void* data, size_t size, size_t max_size);

/** Runs the graph on the device and returns when the device has finished it. */
void ggml_wgpu_graph_compute (ggml_wgpu_context* ctx, ggml_cgraph* graph);

/** The kernel (index into the table) and workgroup counts of a node; a second pass for the two-stage reductions. */
struct ggml_wgpu_dispatch
{
    int kernel;
    uint32_t x, y, z;
    int secondKernel = -1;
    uint32_t x2 = 0, y2 = 0, z2 = 0;
};

/** The kernel selection of graph compute for one node, `inplace_source` 0 when source 0 is the destination. */
ggml_wgpu_dispatch ggml_wgpu_select_kernel (const ggml_tensor* dst, int inplace_source);

/** Prints a WebGPU log line, "[wgpu] [<level name>] <message>", on standard error. */
void ggml_wgpu_log_callback (int level, const char* message, void* userdata);

/** Names of the kernels in table order (entry points are "kernel_" + name). */
const char* ggml_wgpu_kernel_name (int index);

/** The whole WGSL source of one kernel's shader module: the shared header, then the kernel. */
const char* ggml_wgpu_kernel_body (int index);
