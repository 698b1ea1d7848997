/*
 * Defines the WebGPU C functions as forwarders to a shared library that is opened at run time. One
 * list of names yields both the table of function pointers and the code that fills it. A call goes
 * from its forwarder to library(), which runs openLibrary() on first use and afterwards gives back
 * the same table or the same null. The table is handed out complete or not at all, so real and
 * empty answers do not mix within a process. Without it a forwarder returns a zero value and runs
 * no callback, so check isLibraryAvailable() before waiting for one.
 */
#include "webgpu/WebGpuLibrary.h"

#include "webgpu/WebGpu.h"

#include <dlfcn.h>
#include <type_traits>

namespace
{
// X is applied once to each name, so the pointers and their lookups cannot get out of step. A new
// forwarder below needs its name here first, since it calls through the member of that name.
#define KESTRUNE_WEBGPU_FUNCTIONS(X)                                                                                   \
    X (wgpuCreateInstance)                                                                                             \
    X (wgpuInstanceRelease)                                                                                            \
    X (wgpuInstanceRequestAdapter)                                                                                     \
    X (wgpuInstanceProcessEvents)                                                                                      \
    X (wgpuAdapterRelease)                                                                                             \
    X (wgpuAdapterGetLimits)                                                                                           \
    X (wgpuAdapterRequestDevice)                                                                                       \
    X (wgpuDeviceGetLimits)                                                                                            \
    X (wgpuDeviceGetQueue)                                                                                             \
    X (wgpuDeviceSetLoggingCallback)                                                                                   \
    X (wgpuDeviceDestroy)                                                                                              \
    X (wgpuDeviceRelease)                                                                                              \
    X (wgpuDeviceCreateBuffer)                                                                                         \
    X (wgpuDeviceCreateBindGroupLayout)                                                                                \
    X (wgpuDeviceCreatePipelineLayout)                                                                                 \
    X (wgpuDeviceCreateShaderModule)                                                                                   \
    X (wgpuDeviceCreateComputePipeline)                                                                                \
    X (wgpuDeviceCreateBindGroup)                                                                                      \
    X (wgpuDeviceCreateCommandEncoder)                                                                                 \
    X (wgpuQueueRelease)                                                                                               \
    X (wgpuQueueWriteBuffer)                                                                                           \
    X (wgpuQueueSubmit)                                                                                                \
    X (wgpuQueueOnSubmittedWorkDone)                                                                                   \
    X (wgpuBufferRelease)                                                                                              \
    X (wgpuBufferDestroy)                                                                                              \
    X (wgpuBufferMapAsync)                                                                                             \
    X (wgpuBufferGetConstMappedRange)                                                                                  \
    X (wgpuBufferUnmap)                                                                                                \
    X (wgpuBindGroupLayoutRelease)                                                                                     \
    X (wgpuBindGroupRelease)                                                                                           \
    X (wgpuPipelineLayoutRelease)                                                                                      \
    X (wgpuShaderModuleRelease)                                                                                        \
    X (wgpuComputePipelineRelease)                                                                                     \
    X (wgpuCommandEncoderBeginComputePass)                                                                             \
    X (wgpuCommandEncoderCopyBufferToBuffer)                                                                           \
    X (wgpuCommandEncoderFinish)                                                                                       \
    X (wgpuCommandEncoderRelease)                                                                                      \
    X (wgpuCommandBufferRelease)                                                                                       \
    X (wgpuComputePassEncoderSetPipeline)                                                                              \
    X (wgpuComputePassEncoderSetBindGroup)                                                                             \
    X (wgpuComputePassEncoderDispatchWorkgroups)                                                                       \
    X (wgpuComputePassEncoderEnd)                                                                                      \
    X (wgpuComputePassEncoderRelease)

/** The library's entry points, resolved together: one missing leaves the whole library unused. */
struct Functions
{
// The type comes from the declaration in the WebGPU header, so a changed signature there reaches
// the pointer without an edit here. The leading :: names the global function, not the member being
// declared.
#define KESTRUNE_WEBGPU_POINTER(name) decltype (&::name) name = nullptr;
    KESTRUNE_WEBGPU_FUNCTIONS (KESTRUNE_WEBGPU_POINTER)
#undef KESTRUNE_WEBGPU_POINTER
};

// Fills the table, or returns null if no library opens or a name stays unresolved. It must not
// call a wgpu forwarder itself, because that would re-enter the initialisation of the static in
// library().
const Functions* openLibrary()
{
    // The path the build linked against first, then the loader's own search (LD_LIBRARY_PATH and the system's).
    void* library = dlopen (KESTRUNE_WEBGPU_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);

    // Tried only when the first path does not open, not when a library opens but lacks a name.
    // RTLD_NOW makes unresolved dependencies fail here and not in a later call; RTLD_LOCAL keeps
    // the library's symbols out of the global lookup scope.
    if (library == nullptr)
        library = dlopen ("libwebgpu_wrapper.so", RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        return nullptr;

    // Static storage, because the returned pointer is kept for the rest of the process.
    static Functions functions;
    bool complete = true;

// Looking up through the handle finds the library's own function; a search of the global scope
// could find the forwarder of the same name, which would then call itself. The lookups go on after
// a failure, but complete never returns to true, so a single null rejects the library.
#define KESTRUNE_WEBGPU_RESOLVE(name)                                                                                  \
    functions.name = reinterpret_cast<decltype (functions.name)> (dlsym (library, #name));                             \
    complete = complete && functions.name != nullptr;
    KESTRUNE_WEBGPU_FUNCTIONS (KESTRUNE_WEBGPU_RESOLVE)
#undef KESTRUNE_WEBGPU_RESOLVE

    // Never closed: the library's own threads and the devices it handed out live until the process ends.
    return complete ? &functions : nullptr;
}

const Functions* library()
{
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait until the opening is done. A failure is kept as well: after one null result the
    // library is not looked for again in this process.
    static const Functions* const opened = openLibrary();
    return opened;
}

/** What a function gives when the library is missing: null handles, zero futures, a status that is no success. */
template <typename Result>
Result missing()
{
    // For void the branch is discarded and the body is empty, which lets the void forwarders use
    // the same call. Empty braces zero everything else, so a WGPUFuture comes back with id 0.
    if constexpr (! std::is_void_v<Result>)
        return Result {};
}
} // namespace

namespace webgpu_compat
{
bool isLibraryAvailable()
{
    return library() != nullptr;
}
} // namespace webgpu_compat

// C linkage gives these definitions the unmangled names that the WebGPU header declares. Each one
// tests the table on its own and needs no setup call. The call must go through functions->; the
// bare name would be the forwarder again and recurse without end.
extern "C"
{
    // Usually the first WebGPU call, and so the one that bears the cost of opening the library.
    // Null can mean a missing library or a refusal by the library; isLibraryAvailable() tells the
    // two apart.
    WGPUInstance wgpuCreateInstance (const WGPUInstanceDescriptor* descriptor)
    {
        if (const auto* functions = library())
            return functions->wgpuCreateInstance (descriptor);
        return missing<WGPUInstance>();
    }

    void wgpuInstanceRelease (WGPUInstance instance)
    {
        // Returning a void expression is legal C++; here the return also skips the fallback below,
        // so void functions keep the shape of the others.
        if (const auto* functions = library())
            return functions->wgpuInstanceRelease (instance);
        return missing<void>();
    }

    // The adapter arrives through the callback, not the return value. When the library is missing
    // the callback is never run, so a flag it should set stays down and a wait on it would not
    // end. The same goes for the other functions that take a callback and return a future.
    WGPUFuture wgpuInstanceRequestAdapter (WGPUInstance instance, const WGPURequestAdapterOptions* options,
                                           WGPURequestAdapterCallbackInfo callbackInfo)
    {
        if (const auto* functions = library())
            return functions->wgpuInstanceRequestAdapter (instance, options, callbackInfo);
        return missing<WGPUFuture>();
    }

    // Callbacks registered for event processing run inside this call, on the calling thread, which
    // is what a wait such as pollUntil() relies on. Without the library it returns at once, having
    // run none.
    void wgpuInstanceProcessEvents (WGPUInstance instance)
    {
        if (const auto* functions = library())
            return functions->wgpuInstanceProcessEvents (instance);
        return missing<void>();
    }

    void wgpuAdapterRelease (WGPUAdapter adapter)
    {
        if (const auto* functions = library())
            return functions->wgpuAdapterRelease (adapter);
        return missing<void>();
    }

    // Without the library *limits is left as the caller filled it, so the status has to be tested
    // before the fields are read.
    WGPUStatus wgpuAdapterGetLimits (WGPUAdapter adapter, WGPULimits* limits)
    {
        if (const auto* functions = library())
            return functions->wgpuAdapterGetLimits (adapter, limits);
        return missing<WGPUStatus>();
    }

    WGPUFuture wgpuAdapterRequestDevice (WGPUAdapter adapter, const WGPUDeviceDescriptor* descriptor,
                                         WGPURequestDeviceCallbackInfo callbackInfo)
    {
        if (const auto* functions = library())
            return functions->wgpuAdapterRequestDevice (adapter, descriptor, callbackInfo);
        return missing<WGPUFuture>();
    }

    WGPUStatus wgpuDeviceGetLimits (WGPUDevice device, WGPULimits* limits)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceGetLimits (device, limits);
        return missing<WGPUStatus>();
    }

    WGPUQueue wgpuDeviceGetQueue (WGPUDevice device)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceGetQueue (device);
        return missing<WGPUQueue>();
    }

    // An extension of Dawn and not part of the common WebGPU header. Because the list contains it,
    // another implementation without this function is turned down as a whole.
    void wgpuDeviceSetLoggingCallback (WGPUDevice device, WGPULoggingCallbackInfo callbackInfo)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceSetLoggingCallback (device, callbackInfo);
        return missing<void>();
    }

    // Makes the device unusable and frees its resources even while handles remain; the handle
    // itself still has to go through wgpuDeviceRelease.
    void wgpuDeviceDestroy (WGPUDevice device)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceDestroy (device);
        return missing<void>();
    }

    void wgpuDeviceRelease (WGPUDevice device)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceRelease (device);
        return missing<void>();
    }

    // A bad descriptor is reported through the device's error callback, so a non-null handle does
    // not prove that the buffer is usable.
    WGPUBuffer wgpuDeviceCreateBuffer (WGPUDevice device, const WGPUBufferDescriptor* descriptor)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceCreateBuffer (device, descriptor);
        return missing<WGPUBuffer>();
    }

    WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout (WGPUDevice device,
                                                         const WGPUBindGroupLayoutDescriptor* descriptor)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceCreateBindGroupLayout (device, descriptor);
        return missing<WGPUBindGroupLayout>();
    }

    WGPUPipelineLayout wgpuDeviceCreatePipelineLayout (WGPUDevice device,
                                                       const WGPUPipelineLayoutDescriptor* descriptor)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceCreatePipelineLayout (device, descriptor);
        return missing<WGPUPipelineLayout>();
    }

    WGPUShaderModule wgpuDeviceCreateShaderModule (WGPUDevice device, const WGPUShaderModuleDescriptor* descriptor)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceCreateShaderModule (device, descriptor);
        return missing<WGPUShaderModule>();
    }

    WGPUComputePipeline wgpuDeviceCreateComputePipeline (WGPUDevice device,
                                                         const WGPUComputePipelineDescriptor* descriptor)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceCreateComputePipeline (device, descriptor);
        return missing<WGPUComputePipeline>();
    }

    WGPUBindGroup wgpuDeviceCreateBindGroup (WGPUDevice device, const WGPUBindGroupDescriptor* descriptor)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceCreateBindGroup (device, descriptor);
        return missing<WGPUBindGroup>();
    }

    WGPUCommandEncoder wgpuDeviceCreateCommandEncoder (WGPUDevice device,
                                                       const WGPUCommandEncoderDescriptor* descriptor)
    {
        if (const auto* functions = library())
            return functions->wgpuDeviceCreateCommandEncoder (device, descriptor);
        return missing<WGPUCommandEncoder>();
    }

    void wgpuQueueRelease (WGPUQueue queue)
    {
        if (const auto* functions = library())
            return functions->wgpuQueueRelease (queue);
        return missing<void>();
    }

    // The bytes are taken over before the call returns, so the caller may reuse data at once.
    // WebGPU requires bufferOffset and size to be multiples of 4: a 10-byte payload has to be
    // padded to 12.
    void wgpuQueueWriteBuffer (WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset, const void* data, size_t size)
    {
        if (const auto* functions = library())
            return functions->wgpuQueueWriteBuffer (queue, buffer, bufferOffset, data, size);
        return missing<void>();
    }

    // A command buffer can be submitted only once, but its handle is still the caller's to
    // release.
    void wgpuQueueSubmit (WGPUQueue queue, size_t commandCount, const WGPUCommandBuffer* commands)
    {
        if (const auto* functions = library())
            return functions->wgpuQueueSubmit (queue, commandCount, commands);
        return missing<void>();
    }

    WGPUFuture wgpuQueueOnSubmittedWorkDone (WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo callbackInfo)
    {
        if (const auto* functions = library())
            return functions->wgpuQueueOnSubmittedWorkDone (queue, callbackInfo);
        return missing<WGPUFuture>();
    }

    void wgpuBufferRelease (WGPUBuffer buffer)
    {
        if (const auto* functions = library())
            return functions->wgpuBufferRelease (buffer);
        return missing<void>();
    }

    void wgpuBufferDestroy (WGPUBuffer buffer)
    {
        if (const auto* functions = library())
            return functions->wgpuBufferDestroy (buffer);
        return missing<void>();
    }

    // Starts the mapping only: the range can be read once the callback has reported success, not
    // when this returns. WebGPU wants offset to be a multiple of 8 and size a multiple of 4.
    WGPUFuture wgpuBufferMapAsync (WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size,
                                   WGPUBufferMapCallbackInfo callbackInfo)
    {
        if (const auto* functions = library())
            return functions->wgpuBufferMapAsync (buffer, mode, offset, size, callbackInfo);
        return missing<WGPUFuture>();
    }

    // The pointer is good from a successful mapping until wgpuBufferUnmap. Null stands for a range
    // that cannot be had as well as for a missing library, so one test covers both.
    const void* wgpuBufferGetConstMappedRange (WGPUBuffer buffer, size_t offset, size_t size)
    {
        if (const auto* functions = library())
            return functions->wgpuBufferGetConstMappedRange (buffer, offset, size);
        return missing<const void*>();
    }

    // Ends the life of pointers from wgpuBufferGetConstMappedRange, and has to come before a
    // submit that uses the buffer again.
    void wgpuBufferUnmap (WGPUBuffer buffer)
    {
        if (const auto* functions = library())
            return functions->wgpuBufferUnmap (buffer);
        return missing<void>();
    }

    void wgpuBindGroupLayoutRelease (WGPUBindGroupLayout layout)
    {
        if (const auto* functions = library())
            return functions->wgpuBindGroupLayoutRelease (layout);
        return missing<void>();
    }

    void wgpuBindGroupRelease (WGPUBindGroup group)
    {
        if (const auto* functions = library())
            return functions->wgpuBindGroupRelease (group);
        return missing<void>();
    }

    void wgpuPipelineLayoutRelease (WGPUPipelineLayout layout)
    {
        if (const auto* functions = library())
            return functions->wgpuPipelineLayoutRelease (layout);
        return missing<void>();
    }

    void wgpuShaderModuleRelease (WGPUShaderModule module)
    {
        if (const auto* functions = library())
            return functions->wgpuShaderModuleRelease (module);
        return missing<void>();
    }

    void wgpuComputePipelineRelease (WGPUComputePipeline pipeline)
    {
        if (const auto* functions = library())
            return functions->wgpuComputePipelineRelease (pipeline);
        return missing<void>();
    }

    // While the pass is open the parent encoder takes no other commands, so copies have to wait
    // until wgpuComputePassEncoderEnd.
    WGPUComputePassEncoder wgpuCommandEncoderBeginComputePass (WGPUCommandEncoder encoder,
                                                               const WGPUComputePassDescriptor* descriptor)
    {
        if (const auto* functions = library())
            return functions->wgpuCommandEncoderBeginComputePass (encoder, descriptor);
        return missing<WGPUComputePassEncoder>();
    }

    void wgpuCommandEncoderCopyBufferToBuffer (WGPUCommandEncoder encoder, WGPUBuffer source, uint64_t sourceOffset,
                                               WGPUBuffer destination, uint64_t destinationOffset, uint64_t size)
    {
        if (const auto* functions = library())
            return functions->wgpuCommandEncoderCopyBufferToBuffer (encoder, source, sourceOffset, destination,
                                                                    destinationOffset, size);
        return missing<void>();
    }

    // Closes the encoder for good; further recording needs a new one.
    WGPUCommandBuffer wgpuCommandEncoderFinish (WGPUCommandEncoder encoder,
                                                const WGPUCommandBufferDescriptor* descriptor)
    {
        if (const auto* functions = library())
            return functions->wgpuCommandEncoderFinish (encoder, descriptor);
        return missing<WGPUCommandBuffer>();
    }

    void wgpuCommandEncoderRelease (WGPUCommandEncoder encoder)
    {
        if (const auto* functions = library())
            return functions->wgpuCommandEncoderRelease (encoder);
        return missing<void>();
    }

    void wgpuCommandBufferRelease (WGPUCommandBuffer commandBuffer)
    {
        if (const auto* functions = library())
            return functions->wgpuCommandBufferRelease (commandBuffer);
        return missing<void>();
    }

    void wgpuComputePassEncoderSetPipeline (WGPUComputePassEncoder pass, WGPUComputePipeline pipeline)
    {
        if (const auto* functions = library())
            return functions->wgpuComputePassEncoderSetPipeline (pass, pipeline);
        return missing<void>();
    }

    // One offset is expected for each dynamic-offset binding in the group's layout, so a layout
    // without them takes a count of 0 and a null pointer.
    void wgpuComputePassEncoderSetBindGroup (WGPUComputePassEncoder pass, uint32_t groupIndex, WGPUBindGroup group,
                                             size_t dynamicOffsetCount, const uint32_t* dynamicOffsets)
    {
        if (const auto* functions = library())
            return functions->wgpuComputePassEncoderSetBindGroup (pass, groupIndex, group, dynamicOffsetCount,
                                                                  dynamicOffsets);
        return missing<void>();
    }

    // The counts are workgroups, not single invocations: with a shader workgroup size of 64, x = 4
    // and y = z = 1 run 256 invocations. A zero in any of the three runs none.
    void wgpuComputePassEncoderDispatchWorkgroups (WGPUComputePassEncoder pass, uint32_t x, uint32_t y, uint32_t z)
    {
        if (const auto* functions = library())
            return functions->wgpuComputePassEncoderDispatchWorkgroups (pass, x, y, z);
        return missing<void>();
    }

    void wgpuComputePassEncoderEnd (WGPUComputePassEncoder pass)
    {
        if (const auto* functions = library())
            return functions->wgpuComputePassEncoderEnd (pass);
        return missing<void>();
    }

    // Gives up the handle and does not stand in for wgpuComputePassEncoderEnd, so a pass needs
    // both calls.
    void wgpuComputePassEncoderRelease (WGPUComputePassEncoder pass)
    {
        if (const auto* functions = library())
            return functions->wgpuComputePassEncoderRelease (pass);
        return missing<void>();
    }
}
