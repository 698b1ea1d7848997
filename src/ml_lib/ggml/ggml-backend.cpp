/*
 * Implements the CPU back end and the general entry points that reach a back end through its
 * function table. A buffer records the back end that made it, so ggml_backend_tensor_set and
 * ggml_backend_tensor_get follow tensor to buffer to back end and call whatever that table holds.
 * For the CPU these calls are plain copies in host memory that finish before they return. Graphs
 * run either directly, sharing one work buffer kept in the back end's context, or through a plan
 * that owns its own.
 */
#include "ggml-backend.h"

#include "ggml-impl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace
{
constexpr size_t cpuAlignment = 256;

// CPU buffers ------------------------------------------------------------------------------------------------------

void cpuBufferFree (ggml_backend_buffer* buffer)
{
    // The context is the pointer malloc returned, not the aligned base, so it is the one that may
    // be freed.
    std::free (buffer->context);
}

void* cpuBufferGetBase (ggml_backend_buffer* buffer)
{
    // The block is cpuAlignment bytes longer than asked for, which pays for moving the base up to the alignment.
    const auto address = reinterpret_cast<uintptr_t> (buffer->context);
    // A block at 0x1010 gets the base 0x1100. The shift is at most 255 bytes.
    return reinterpret_cast<void*> ((address + cpuAlignment - 1) / cpuAlignment * cpuAlignment);
}

// Callers test the three null hooks before use; without a size hook a tensor takes its
// ggml_nbytes.
constexpr ggml_backend_buffer_i cpuBufferOps = {
    /* free_buffer    */ cpuBufferFree,
    /* get_base       */ cpuBufferGetBase,
    /* get_alloc_size */ nullptr,
    /* init_tensor    */ nullptr,
    /* free_tensor    */ nullptr,
};

// CPU back end -----------------------------------------------------------------------------------------------------

ggml_backend_cpu_context* cpuContext (ggml_backend* backend)
{
    return static_cast<ggml_backend_cpu_context*> (backend->context);
}

const char* cpuGetName (ggml_backend*)
{
    return "CPU";
}

// Deletes the back end itself as well. Buffers made from it are not freed and still point to it,
// so they must not use it afterwards. Before any graph has needed work memory work_data is null,
// which free accepts.
void cpuFree (ggml_backend* backend)
{
    ggml_backend_cpu_context* context = cpuContext (backend);
    std::free (context->work_data);
    delete context;
    delete backend;
}

ggml_backend_buffer* cpuAllocBuffer (ggml_backend* backend, size_t size)
{
    void* block = std::malloc (size + cpuAlignment);
    // Out of host memory: stop here rather than hand out a buffer over nothing.
    GGML_ASSERT (block != NULL);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A training's buffers are hundreds of megabytes that every step runs through, a row of each channel at a time:
    // with the system's small pages nearly every row starts a page walk. Where the system gives large pages only
    // on request, ask for them over the whole 2 MiB blocks inside the buffer; a refusal leaves small pages.
    constexpr uintptr_t largePage = uintptr_t { 2 } << 20;
    // The start is rounded up and the end down. A 10 MiB buffer at 3 MiB yields 4 to 12 MiB; a 1
    // MiB buffer there yields 4 to 4, an empty range, and the call is skipped.
    const auto first = (reinterpret_cast<uintptr_t> (block) + largePage - 1) & ~(largePage - 1);
    const auto last = (reinterpret_cast<uintptr_t> (block) + size) & ~(largePage - 1);
    if (last > first)
        madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE);
#endif
    // Records the size asked for, without the extra alignment bytes, so an allocator does not
    // count them as usable space.
    return ggml_backend_buffer_init (backend, cpuBufferOps, block, size);
}

size_t cpuGetAlignment (ggml_backend*)
{
    return cpuAlignment;
}

// Offset and size are in bytes from the start of the tensor's data. The copy is complete on
// return, despite the name.
void cpuSetTensorAsync (ggml_backend*, ggml_tensor* tensor, const void* data, size_t offset, size_t size)
{
    GGML_ASSERT (offset + size <= ggml_nbytes (tensor) && "tensor write out of bounds");
    GGML_ASSERT (tensor->data != NULL && "tensor not allocated");
    std::memcpy (static_cast<char*> (tensor->data) + offset, data, size);
}

void cpuGetTensorAsync (ggml_backend*, const ggml_tensor* tensor, void* data, size_t offset, size_t size)
{
    GGML_ASSERT (offset + size <= ggml_nbytes (tensor) && "tensor read out of bounds");
    GGML_ASSERT (tensor->data != NULL && "tensor not allocated");
    std::memcpy (data, static_cast<const char*> (tensor->data) + offset, size);
}

// Nothing to wait for, as reads and writes finish within their own calls.
void cpuSynchronize (ggml_backend*)
{
}

// The tensor must have been placed in a buffer that has a back end; a measuring allocator's buffer
// has none.
ggml_backend* backendOf (const ggml_tensor* tensor)
{
    return tensor->buffer->backend;
}

// The destination is host memory, so the source's back end can write straight into it. The wait
// makes the data complete on return.
void cpuCpyTensorFrom (ggml_backend*, ggml_tensor* src, ggml_tensor* dst)
{
    ggml_backend* source = backendOf (src);
    source->iface.get_tensor_async (source, src, dst->data, 0, ggml_nbytes (src));
    source->iface.synchronize (source);
}

// Does not wait: if the destination's back end defers the copy, src must stay unchanged until that
// back end is synchronised.
void cpuCpyTensorTo (ggml_backend*, ggml_tensor* src, ggml_tensor* dst)
{
    ggml_backend* destination = backendOf (dst);
    destination->iface.set_tensor_async (destination, dst, src->data, 0, ggml_nbytes (src));
}

struct CpuPlan
{
    ggml_cplan cplan;
    // A copy of the graph's struct, not of its tensors, which must outlive the plan.
    ggml_cgraph cgraph;
};

ggml_backend_graph_plan_t cpuGraphPlanCreate (ggml_backend* backend, ggml_cgraph* cgraph)
{
    auto* plan = new CpuPlan;
    // The thread count is fixed here; a later ggml_backend_cpu_set_n_threads does not alter an
    // existing plan.
    plan->cplan = ggml_graph_plan (cgraph, cpuContext (backend)->n_threads);
    plan->cgraph = *cgraph;
    // Each plan owns its work memory, so running one does not touch the back end's shared buffer.
    // A graph that needs none gets a null pointer.
    plan->cplan.work_data =
        plan->cplan.work_size > 0 ? static_cast<uint8_t*> (std::malloc (plan->cplan.work_size)) : nullptr;
    return plan;
}

void cpuGraphPlanFree (ggml_backend*, ggml_backend_graph_plan_t plan)
{
    auto* cpuPlan = static_cast<CpuPlan*> (plan);
    std::free (cpuPlan->cplan.work_data);
    delete cpuPlan;
}

void cpuGraphPlanCompute (ggml_backend*, ggml_backend_graph_plan_t plan)
{
    auto* cpuPlan = static_cast<CpuPlan*> (plan);
    ggml_graph_compute (&cpuPlan->cgraph, &cpuPlan->cplan);
}

// Plans afresh on each call, so a changed thread count takes effect with the next graph.
void cpuGraphCompute (ggml_backend* backend, ggml_cgraph* cgraph)
{
    ggml_backend_cpu_context* context = cpuContext (backend);
    ggml_cplan plan = ggml_graph_plan (cgraph, context->n_threads);

    // One work buffer for the back end's life, grown only when a graph needs more: a steady training loop
    // allocates nothing here.
    if (context->work_size < plan.work_size)
    {
        // The old contents are scratch data, so they are freed first rather than copied. Graphs
        // needing 4, 2 and 6 MB in turn allocate for the first and the third.
        std::free (context->work_data);
        context->work_data = std::malloc (plan.work_size);
        GGML_ASSERT (context->work_data != NULL);
        context->work_size = plan.work_size;
    }

    // Stays null as long as no graph has needed work memory.
    plan.work_data = static_cast<uint8_t*> (context->work_data);
    ggml_graph_compute (cgraph, &plan);
}

bool cpuSupportsOp (ggml_backend*, const ggml_tensor*)
{
    return true;
}

// Tensor data already lives in host memory, so both transfer directions in the table share this
// empty function.
void cpuTransfer (ggml_backend*, const ggml_tensor*)
{
}

// Reports success without recording anything, so callers can treat the back ends alike.
bool cpuAddBuffer (ggml_backend*, const char*, void*, size_t, size_t)
{
    return true;
}

void cpuReadBackBuffer (ggml_backend*, const char*)
{
}

// The entries are matched to the struct's fields by position, so their order must follow
// ggml_backend_i.
constexpr ggml_backend_i cpuBackendOps = {
    /* get_name           */ cpuGetName,
    /* free               */ cpuFree,
    /* alloc_buffer       */ cpuAllocBuffer,
    /* get_alignment      */ cpuGetAlignment,
    /* set_tensor_async   */ cpuSetTensorAsync,
    /* get_tensor_async   */ cpuGetTensorAsync,
    /* synchronize        */ cpuSynchronize,
    /* cpy_tensor_from    */ cpuCpyTensorFrom,
    /* cpy_tensor_to      */ cpuCpyTensorTo,
    /* graph_plan_create  */ cpuGraphPlanCreate,
    /* graph_plan_free    */ cpuGraphPlanFree,
    /* graph_plan_compute */ cpuGraphPlanCompute,
    /* graph_compute      */ cpuGraphCompute,
    /* supports_op        */ cpuSupportsOp,
    /* upload_tensor      */ cpuTransfer,
    /* download_tensor    */ cpuTransfer,
    /* add_buffer         */ cpuAddBuffer,
    /* read_back_buffer   */ cpuReadBackBuffer,
};
} // namespace

ggml_backend* ggml_backend_cpu_init()
{
    // A work size of 0 makes the first graph that needs work memory allocate it.
    auto* context = new ggml_backend_cpu_context { GGML_DEFAULT_N_THREADS, nullptr, 0 };
    return new ggml_backend { cpuBackendOps, context };
}

// Zero and negative counts become 1. The context is cast unchecked, so the back end must be one
// from ggml_backend_cpu_init.
void ggml_backend_cpu_set_n_threads (ggml_backend* backend, int32_t n_threads)
{
    cpuContext (backend)->n_threads = std::max<int32_t> (1, n_threads);
}

// The context is stored as it is; only a free_buffer hook releases it.
ggml_backend_buffer* ggml_backend_buffer_init (ggml_backend* backend, ggml_backend_buffer_i iface, void* context,
                                               size_t size)
{
    return new ggml_backend_buffer { iface, backend, context, size };
}

// The hook runs before the record is deleted because it reads the context from it.
void ggml_backend_buffer_free (ggml_backend_buffer* buffer)
{
    if (buffer->iface.free_buffer != nullptr)
        buffer->iface.free_buffer (buffer);
    delete buffer;
}

void* ggml_backend_buffer_get_base (ggml_backend_buffer* buffer)
{
    return buffer->iface.get_base (buffer);
}

// Needs a buffer with a back end, since the alignment belongs to the back end rather than the
// buffer.
size_t ggml_backend_buffer_get_alignment (ggml_backend_buffer* buffer)
{
    return buffer->backend->iface.get_alignment (buffer->backend);
}

// Waits for the write, so the caller may reuse or free data as soon as this returns.
void ggml_backend_tensor_set (ggml_tensor* tensor, const void* data, size_t offset, size_t size)
{
    ggml_backend* backend = backendOf (tensor);
    backend->iface.set_tensor_async (backend, tensor, data, offset, size);
    backend->iface.synchronize (backend);
}

// Waits for the read, so data is filled on return even when the back end works asynchronously.
void ggml_backend_tensor_get (const ggml_tensor* tensor, void* data, size_t offset, size_t size)
{
    ggml_backend* backend = backendOf (tensor);
    backend->iface.get_tensor_async (backend, tensor, data, offset, size);
    backend->iface.synchronize (backend);
}
