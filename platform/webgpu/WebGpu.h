/*
 * Lets C++ code run compute shaders through a prebuilt WebGPU library. An instance gives an
 * adapter, the adapter a device, and the device its queue, buffers, layouts, pipelines and
 * encoders. Work is recorded in a compute pass of a command encoder, finished into a command
 * buffer and submitted to the queue; results come back by copying them into a mappable buffer and
 * mapping that. Slow requests return a future and report through a callback info struct. Member
 * order and width are part of the contract with the library, and the compiler cannot notice a
 * mismatch.
 */
#pragma once
/*
    Our own declarations of the WebGPU C interface, written for the Dawn build we link (libwebgpu_wrapper.so of
    bun-webgpu-linux-x64 0.1.7). Only what the tensor engine's WebGPU back end calls is declared. Struct layouts
    follow that library's ABI, which differs from the common header in a few places (the trailing limit
    `maxImmediateSize`, the pipeline layout's `immediateSize`, the layout entry's `bindingArraySize` and the
    message of the queue-work-done callback); tests/platform/webgpu probes them against the library itself.
*/
#include <cstddef>
#include <cstdint>

/* C linkage keeps the function names unmangled, which is how the library exports them. */
extern "C"
{
    /* Four bytes wide, unlike C++ bool: a one-byte member would leave the library reading three
       unset bytes beside it. */
    typedef uint32_t WGPUBool;
    /* Flag sets are 64 bits wide although the bits used here fit in 32; a narrower type would
       leave the upper half that the library reads undefined. */
    typedef uint64_t WGPUFlags;

    /* Handles are pointers to types that are never defined here, so they can be stored and passed
       but not dereferenced. Each has its own type, which makes the compiler reject a buffer given
       where a queue is expected. The objects behind them are reference counted, and a reference is
       given back with the matching Release call. */
    typedef struct WGPUInstanceImpl* WGPUInstance;
    typedef struct WGPUAdapterImpl* WGPUAdapter;
    typedef struct WGPUDeviceImpl* WGPUDevice;
    typedef struct WGPUQueueImpl* WGPUQueue;
    typedef struct WGPUBufferImpl* WGPUBuffer;
    typedef struct WGPUBindGroupLayoutImpl* WGPUBindGroupLayout;
    typedef struct WGPUBindGroupImpl* WGPUBindGroup;
    typedef struct WGPUPipelineLayoutImpl* WGPUPipelineLayout;
    typedef struct WGPUShaderModuleImpl* WGPUShaderModule;
    typedef struct WGPUComputePipelineImpl* WGPUComputePipeline;
    typedef struct WGPUCommandEncoderImpl* WGPUCommandEncoder;
    typedef struct WGPUComputePassEncoderImpl* WGPUComputePassEncoder;
    typedef struct WGPUCommandBufferImpl* WGPUCommandBuffer;
    /* These last three handles are needed for their pointer-sized slots in the adapter options and
       bind group entries; compute work on buffers leaves them null. */
    typedef struct WGPUSurfaceImpl* WGPUSurface;
    typedef struct WGPUSamplerImpl* WGPUSampler;
    typedef struct WGPUTextureViewImpl* WGPUTextureView;

    /** Marks a string view whose length is found by its terminating zero. */
    constexpr size_t WGPU_STRLEN = SIZE_MAX;
    /* An undefined limit has all bits set, meaning no particular demand. Because this holds for
       both widths, filling a WGPULimits with 0xff bytes marks its numeric members as undefined. */
    constexpr uint32_t WGPU_LIMIT_U32_UNDEFINED = UINT32_MAX;
    constexpr uint64_t WGPU_LIMIT_U64_UNDEFINED = UINT64_MAX;
    /* As the size of a binding or a mapping, this means from the offset to the end of the buffer.
       Zero does not mean that. */
    constexpr uint64_t WGPU_WHOLE_SIZE = UINT64_MAX;

    /* The fixed underlying type makes this enum, like those below, exactly four bytes in structs
       and calls. The value tells the library which struct a chained header belongs to. */
    typedef enum WGPUSType : uint32_t
    {
        WGPUSType_ShaderSourceWGSL = 0x00000002,
    } WGPUSType;

    /* Undefined, which is what a zeroed options struct holds, leaves the choice of back end to the
       library. */
    typedef enum WGPUBackendType : uint32_t
    {
        WGPUBackendType_Undefined = 0,
        WGPUBackendType_Null = 1,
        WGPUBackendType_WebGPU = 2,
        WGPUBackendType_D3D11 = 3,
        WGPUBackendType_D3D12 = 4,
        WGPUBackendType_Metal = 5,
        WGPUBackendType_Vulkan = 6,
        WGPUBackendType_OpenGL = 7,
        WGPUBackendType_OpenGLES = 8,
    } WGPUBackendType;

    /* Compatibility asks for the reduced feature set that older graphics interfaces such as OpenGL
       ES can meet; Core asks for the full standard. */
    typedef enum WGPUFeatureLevel : uint32_t
    {
        WGPUFeatureLevel_Undefined = 0,
        WGPUFeatureLevel_Compatibility = 1,
        WGPUFeatureLevel_Core = 2,
    } WGPUFeatureLevel;

    /* Only a hint for choosing among several adapters; it does not make a request fail. */
    typedef enum WGPUPowerPreference : uint32_t
    {
        WGPUPowerPreference_Undefined = 0,
        WGPUPowerPreference_LowPower = 1,
        WGPUPowerPreference_HighPerformance = 2,
    } WGPUPowerPreference;

    /* Decides where a callback may run. AllowProcessEvents confines it to calls that process
       events or wait, so it runs on the thread making them; AllowSpontaneous also permits other
       moments and threads. No mode has the value 0, so a zeroed callback info still needs its mode
       set. */
    typedef enum WGPUCallbackMode : uint32_t
    {
        WGPUCallbackMode_WaitAnyOnly = 1,
        WGPUCallbackMode_AllowProcessEvents = 2,
        WGPUCallbackMode_AllowSpontaneous = 3,
    } WGPUCallbackMode;

    /* Failures arrive as other numbers than Success. The fixed underlying type makes those valid
       values of the enum, so compare with Success and treat the rest as failure. The same goes for
       the next three status types. */
    typedef enum WGPURequestAdapterStatus : uint32_t
    {
        WGPURequestAdapterStatus_Success = 1,
    } WGPURequestAdapterStatus;

    typedef enum WGPURequestDeviceStatus : uint32_t
    {
        WGPURequestDeviceStatus_Success = 1,
    } WGPURequestDeviceStatus;

    typedef enum WGPUMapAsyncStatus : uint32_t
    {
        WGPUMapAsyncStatus_Success = 1,
    } WGPUMapAsyncStatus;

    typedef enum WGPUQueueWorkDoneStatus : uint32_t
    {
        WGPUQueueWorkDoneStatus_Success = 1,
    } WGPUQueueWorkDoneStatus;

    typedef enum WGPUErrorType : uint32_t
    {
        WGPUErrorType_NoError = 1,
        WGPUErrorType_Validation = 2,
        WGPUErrorType_OutOfMemory = 3,
        WGPUErrorType_Internal = 4,
        WGPUErrorType_Unknown = 5,
    } WGPUErrorType;

    /* Numbers rise with severity, from Verbose at 1 to Error at 4, so a threshold on them keeps
       the values at or above it. */
    typedef enum WGPULoggingType : uint32_t
    {
        WGPULoggingType_Verbose = 1,
        WGPULoggingType_Info = 2,
        WGPULoggingType_Warning = 3,
        WGPULoggingType_Error = 4,
    } WGPULoggingType;

    /* Zero means the binding is not a buffer, while Undefined is 1 and stands for the default
       type. A zeroed layout entry therefore declares no buffer until a type is set. */
    typedef enum WGPUBufferBindingType : uint32_t
    {
        WGPUBufferBindingType_BindingNotUsed = 0,
        WGPUBufferBindingType_Undefined = 1,
        WGPUBufferBindingType_Uniform = 2,
        WGPUBufferBindingType_Storage = 3,
        WGPUBufferBindingType_ReadOnlyStorage = 4,
    } WGPUBufferBindingType;

    /* Returned by the limit queries; read the limits only after Success. */
    typedef enum WGPUStatus : uint32_t
    {
        WGPUStatus_Success = 1,
        WGPUStatus_Error = 2,
    } WGPUStatus;

    /* Usages are combined with a bitwise or and fixed when the buffer is created. A storage buffer
       that is also written from the CPU and copied out needs 0x80 | 0x8 | 0x4 = 0x8C. MapRead may
       be joined only with CopyDst, giving 0x9, so shader results need a copy into a second buffer
       before they can be read. */
    typedef WGPUFlags WGPUBufferUsage;
    constexpr WGPUBufferUsage WGPUBufferUsage_MapRead = 0x1;
    constexpr WGPUBufferUsage WGPUBufferUsage_MapWrite = 0x2;
    constexpr WGPUBufferUsage WGPUBufferUsage_CopySrc = 0x4;
    constexpr WGPUBufferUsage WGPUBufferUsage_CopyDst = 0x8;
    constexpr WGPUBufferUsage WGPUBufferUsage_Uniform = 0x40;
    constexpr WGPUBufferUsage WGPUBufferUsage_Storage = 0x80;

    typedef WGPUFlags WGPUShaderStage;
    constexpr WGPUShaderStage WGPUShaderStage_Compute = 0x4;

    typedef WGPUFlags WGPUMapMode;
    constexpr WGPUMapMode WGPUMapMode_Read = 0x1;

    /* Text with an explicit length, which need not end in a zero; code receiving one must test for
       WGPU_STRLEN before using length as a byte count. A zeroed view is the empty string, so
       labels can be left zeroed. */
    typedef struct WGPUStringView
    {
        const char* data;
        size_t length;
    } WGPUStringView;

    /* Header of an extension struct. The library follows next from a descriptor's nextInChain and
       reads sType to learn the full type, so a chain must end in null and each sType must match
       its struct. */
    typedef struct WGPUChainedStruct
    {
        struct WGPUChainedStruct* next;
        WGPUSType sType;
    } WGPUChainedStruct;

    /* Identifies a pending operation for calls that wait on it. Code that polls with
       wgpuInstanceProcessEvents learns of completion from the callback and can ignore the id. */
    typedef struct WGPUFuture
    {
        uint64_t id;
    } WGPUFuture;

    typedef struct WGPUFutureWaitInfo
    {
        WGPUFuture future;
        WGPUBool completed;
    } WGPUFutureWaitInfo;

    /* Mixes 32-bit and 64-bit members, so the order also fixes the padding. With 8-byte pointers,
       maxVertexBuffers ends at byte 92, four bytes of padding follow, maxBufferSize starts at 96,
       and the struct takes 168 bytes. */
    typedef struct WGPULimits
    {
        WGPUChainedStruct* nextInChain;
        uint32_t maxTextureDimension1D;
        uint32_t maxTextureDimension2D;
        uint32_t maxTextureDimension3D;
        uint32_t maxTextureArrayLayers;
        uint32_t maxBindGroups;
        uint32_t maxBindGroupsPlusVertexBuffers;
        uint32_t maxBindingsPerBindGroup;
        uint32_t maxDynamicUniformBuffersPerPipelineLayout;
        uint32_t maxDynamicStorageBuffersPerPipelineLayout;
        uint32_t maxSampledTexturesPerShaderStage;
        uint32_t maxSamplersPerShaderStage;
        /* Bounds how many storage buffers one shader can reach, counted over all the bind groups
           of its pipeline layout. */
        uint32_t maxStorageBuffersPerShaderStage;
        uint32_t maxStorageTexturesPerShaderStage;
        uint32_t maxUniformBuffersPerShaderStage;
        uint64_t maxUniformBufferBindingSize;
        /* The largest part of a buffer a shader can see through one storage binding; it can be
           lower than maxBufferSize, so a buffer that can be created may still be too large to bind
           whole. */
        uint64_t maxStorageBufferBindingSize;
        /* For the two alignments a smaller number is the better one. Binding offsets must be
           multiples of them: with an alignment of 256, offset 300 is rejected and 512 accepted. */
        uint32_t minUniformBufferOffsetAlignment;
        uint32_t minStorageBufferOffsetAlignment;
        uint32_t maxVertexBuffers;
        uint64_t maxBufferSize;
        uint32_t maxVertexAttributes;
        uint32_t maxVertexBufferArrayStride;
        uint32_t maxInterStageShaderVariables;
        uint32_t maxColorAttachments;
        uint32_t maxColorAttachmentBytesPerSample;
        uint32_t maxComputeWorkgroupStorageSize;
        /* Limits the product of the three workgroup sizes, on top of the limit for each axis: 16
           by 16 by 2 counts as 512 invocations. */
        uint32_t maxComputeInvocationsPerWorkgroup;
        uint32_t maxComputeWorkgroupSizeX;
        uint32_t maxComputeWorkgroupSizeY;
        uint32_t maxComputeWorkgroupSizeZ;
        /* Bounds each count given to a dispatch separately, so a long one-dimensional job may have
           to be spread over y or split into several dispatches. */
        uint32_t maxComputeWorkgroupsPerDimension;
        uint32_t maxStorageBuffersInVertexStage;
        uint32_t maxStorageTexturesInVertexStage;
        uint32_t maxStorageBuffersInFragmentStage;
        uint32_t maxStorageTexturesInFragmentStage;
        uint32_t maxImmediateSize;
    } WGPULimits;

    /* The receiver owns the adapter passed on success and must release it. The message is valid
       only during the call, so copy it to keep it. Both userdata pointers come back as they were
       given. */
    typedef void (*WGPURequestAdapterCallback) (WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                                WGPUStringView message, void* userdata1, void* userdata2);
    typedef void (*WGPURequestDeviceCallback) (WGPURequestDeviceStatus status, WGPUDevice device,
                                               WGPUStringView message, void* userdata1, void* userdata2);
    typedef void (*WGPUBufferMapCallback) (WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1,
                                           void* userdata2);
    typedef void (*WGPUQueueWorkDoneCallback) (WGPUQueueWorkDoneStatus status, WGPUStringView message, void* userdata1,
                                               void* userdata2);
    /* The device comes as a pointer to the handle, not as the handle itself, unlike in the request
       callbacks. */
    typedef void (*WGPUUncapturedErrorCallback) (const WGPUDevice* device, WGPUErrorType type, WGPUStringView message,
                                                 void* userdata1, void* userdata2);
    typedef void (*WGPUDeviceLostCallback) (const WGPUDevice* device, uint32_t reason, WGPUStringView message,
                                            void* userdata1, void* userdata2);
    typedef void (*WGPULoggingCallback) (WGPULoggingType type, WGPUStringView message, void* userdata1,
                                         void* userdata2);

    /* The struct itself is passed by value and may go out of scope after the call, but what
       userdata1 and userdata2 point to must live until the callback has run. */
    typedef struct WGPURequestAdapterCallbackInfo
    {
        WGPUChainedStruct* nextInChain;
        WGPUCallbackMode mode;
        WGPURequestAdapterCallback callback;
        void* userdata1;
        void* userdata2;
    } WGPURequestAdapterCallbackInfo;

    typedef struct WGPURequestDeviceCallbackInfo
    {
        WGPUChainedStruct* nextInChain;
        WGPUCallbackMode mode;
        WGPURequestDeviceCallback callback;
        void* userdata1;
        void* userdata2;
    } WGPURequestDeviceCallbackInfo;

    typedef struct WGPUBufferMapCallbackInfo
    {
        WGPUChainedStruct* nextInChain;
        WGPUCallbackMode mode;
        WGPUBufferMapCallback callback;
        void* userdata1;
        void* userdata2;
    } WGPUBufferMapCallbackInfo;

    typedef struct WGPUQueueWorkDoneCallbackInfo
    {
        WGPUChainedStruct* nextInChain;
        WGPUCallbackMode mode;
        WGPUQueueWorkDoneCallback callback;
        void* userdata1;
        void* userdata2;
    } WGPUQueueWorkDoneCallbackInfo;

    typedef struct WGPUDeviceLostCallbackInfo
    {
        WGPUChainedStruct* nextInChain;
        WGPUCallbackMode mode;
        WGPUDeviceLostCallback callback;
        void* userdata1;
        void* userdata2;
    } WGPUDeviceLostCallbackInfo;

    /* Has no mode member, so the caller cannot confine this callback to event processing. It can
       run more than once, so its userdata must stay valid as long as the device can report errors. */
    typedef struct WGPUUncapturedErrorCallbackInfo
    {
        WGPUChainedStruct* nextInChain;
        WGPUUncapturedErrorCallback callback;
        void* userdata1;
        void* userdata2;
    } WGPUUncapturedErrorCallbackInfo;

    typedef struct WGPULoggingCallbackInfo
    {
        WGPUChainedStruct* nextInChain;
        WGPULoggingCallback callback;
        void* userdata1;
        void* userdata2;
    } WGPULoggingCallbackInfo;

    /* Zeroed members express no preference, and a null compatibleSurface means that nothing has to
       be shown on a window. */
    typedef struct WGPURequestAdapterOptions
    {
        WGPUChainedStruct* nextInChain;
        WGPUFeatureLevel featureLevel;
        WGPUPowerPreference powerPreference;
        WGPUBool forceFallbackAdapter;
        WGPUBackendType backendType;
        WGPUSurface compatibleSurface;
    } WGPURequestAdapterOptions;

    typedef struct WGPUQueueDescriptor
    {
        WGPUChainedStruct* nextInChain;
        WGPUStringView label;
    } WGPUQueueDescriptor;

    /* A device gets the default limits unless requiredLimits asks for more, even if the adapter
       can do better. Asking for more than the adapter supports makes the request fail, so take the
       values from wgpuAdapterGetLimits. */
    typedef struct WGPUDeviceDescriptor
    {
        WGPUChainedStruct* nextInChain;
        WGPUStringView label;
        size_t requiredFeatureCount;
        const uint32_t* requiredFeatures;
        const WGPULimits* requiredLimits;
        WGPUQueueDescriptor defaultQueue;
        WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
        WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
    } WGPUDeviceDescriptor;

    /* With mappedAtCreation the size must be a multiple of 4. */
    typedef struct WGPUBufferDescriptor
    {
        WGPUChainedStruct* nextInChain;
        WGPUStringView label;
        WGPUBufferUsage usage;
        uint64_t size;
        WGPUBool mappedAtCreation;
    } WGPUBufferDescriptor;

    /* A minBindingSize of 0 moves the check of the bound size from bind group creation to the
       dispatch. With hasDynamicOffset, each wgpuComputePassEncoderSetBindGroup call must supply an
       offset for this binding. */
    typedef struct WGPUBufferBindingLayout
    {
        WGPUChainedStruct* nextInChain;
        WGPUBufferBindingType type;
        WGPUBool hasDynamicOffset;
        uint64_t minBindingSize;
    } WGPUBufferBindingLayout;

    /* This and the two texture layouts are embedded by value in each bind group layout entry, so
       they must have their full size even when left zeroed for buffer bindings. */
    typedef struct WGPUSamplerBindingLayout
    {
        WGPUChainedStruct* nextInChain;
        uint32_t type;
    } WGPUSamplerBindingLayout;

    typedef struct WGPUTextureBindingLayout
    {
        WGPUChainedStruct* nextInChain;
        uint32_t sampleType;
        uint32_t viewDimension;
        WGPUBool multisampled;
    } WGPUTextureBindingLayout;

    typedef struct WGPUStorageTextureBindingLayout
    {
        WGPUChainedStruct* nextInChain;
        uint32_t access;
        uint32_t format;
        uint32_t viewDimension;
    } WGPUStorageTextureBindingLayout;

    /* Describes one binding, of one kind: fill one of the four layouts and leave the others zero.
       The binding number must equal the @binding of the shader variable. With 8-byte alignment
       bindingArraySize lies at byte 24 and buffer at 32, so dropping the former would shift the
       four layouts. */
    typedef struct WGPUBindGroupLayoutEntry
    {
        WGPUChainedStruct* nextInChain;
        uint32_t binding;
        WGPUShaderStage visibility;
        uint32_t bindingArraySize;
        WGPUBufferBindingLayout buffer;
        WGPUSamplerBindingLayout sampler;
        WGPUTextureBindingLayout texture;
        WGPUStorageTextureBindingLayout storageTexture;
    } WGPUBindGroupLayoutEntry;

    typedef struct WGPUBindGroupLayoutDescriptor
    {
        WGPUChainedStruct* nextInChain;
        WGPUStringView label;
        size_t entryCount;
        const WGPUBindGroupLayoutEntry* entries;
    } WGPUBindGroupLayoutDescriptor;

    /* The position in bindGroupLayouts is the @group number in the shader. */
    typedef struct WGPUPipelineLayoutDescriptor
    {
        WGPUChainedStruct* nextInChain;
        WGPUStringView label;
        size_t bindGroupLayoutCount;
        const WGPUBindGroupLayout* bindGroupLayouts;
        uint32_t immediateSize;
    } WGPUPipelineLayoutDescriptor;

    /* The chain must stay the first member: the address of chain is what goes into the module
       descriptor's nextInChain, and the library casts it back to this struct once sType says
       ShaderSourceWGSL. */
    typedef struct WGPUShaderSourceWGSL
    {
        WGPUChainedStruct chain;
        WGPUStringView code;
    } WGPUShaderSourceWGSL;

    typedef struct WGPUShaderModuleDescriptor
    {
        WGPUChainedStruct* nextInChain;
        WGPUStringView label;
    } WGPUShaderModuleDescriptor;

    typedef struct WGPUComputeState
    {
        WGPUChainedStruct* nextInChain;
        WGPUShaderModule module;
        WGPUStringView entryPoint;
        size_t constantCount;
        const void* constants;
    } WGPUComputeState;

    /* A null layout makes the library derive one from the shader; bind groups must then be built
       with the layouts of that pipeline. */
    typedef struct WGPUComputePipelineDescriptor
    {
        WGPUChainedStruct* nextInChain;
        WGPUStringView label;
        WGPUPipelineLayout layout;
        WGPUComputeState compute;
    } WGPUComputePipelineDescriptor;

    /* Sets one of buffer, sampler and textureView. The size must be given explicitly, with
       WGPU_WHOLE_SIZE for the rest of the buffer, as zero would ask for an empty binding. */
    typedef struct WGPUBindGroupEntry
    {
        WGPUChainedStruct* nextInChain;
        uint32_t binding;
        WGPUBuffer buffer;
        uint64_t offset;
        uint64_t size;
        WGPUSampler sampler;
        WGPUTextureView textureView;
    } WGPUBindGroupEntry;

    typedef struct WGPUBindGroupDescriptor
    {
        WGPUChainedStruct* nextInChain;
        WGPUStringView label;
        WGPUBindGroupLayout layout;
        size_t entryCount;
        const WGPUBindGroupEntry* entries;
    } WGPUBindGroupDescriptor;

    typedef struct WGPUCommandEncoderDescriptor
    {
        WGPUChainedStruct* nextInChain;
        WGPUStringView label;
    } WGPUCommandEncoderDescriptor;

    typedef struct WGPUComputePassDescriptor
    {
        WGPUChainedStruct* nextInChain;
        WGPUStringView label;
        const void* timestampWrites;
    } WGPUComputePassDescriptor;

    typedef struct WGPUCommandBufferDescriptor
    {
        WGPUChainedStruct* nextInChain;
        WGPUStringView label;
    } WGPUCommandBufferDescriptor;

    /* Left incomplete, so callers cannot fill one in; a null pointer asks for an instance with
       default settings. */
    typedef struct WGPUInstanceDescriptor WGPUInstanceDescriptor;

    WGPUInstance wgpuCreateInstance (const WGPUInstanceDescriptor* descriptor);
    void wgpuInstanceRelease (WGPUInstance instance);
    WGPUFuture wgpuInstanceRequestAdapter (WGPUInstance instance, const WGPURequestAdapterOptions* options,
                                           WGPURequestAdapterCallbackInfo callbackInfo);
    /* Runs the callbacks that are due on the calling thread and returns without waiting, so a
       caller that needs a result has to call it repeatedly. */
    void wgpuInstanceProcessEvents (WGPUInstance instance);
    void wgpuAdapterRelease (WGPUAdapter adapter);
    /* The nextInChain member must be set before the call, normally to null, since the library
       follows it. */
    WGPUStatus wgpuAdapterGetLimits (WGPUAdapter adapter, WGPULimits* limits);
    WGPUFuture wgpuAdapterRequestDevice (WGPUAdapter adapter, const WGPUDeviceDescriptor* descriptor,
                                         WGPURequestDeviceCallbackInfo callbackInfo);
    WGPUStatus wgpuDeviceGetLimits (WGPUDevice device, WGPULimits* limits);
    WGPUQueue wgpuDeviceGetQueue (WGPUDevice device);
    void wgpuDeviceSetLoggingCallback (WGPUDevice device, WGPULoggingCallbackInfo callbackInfo);
    /* Destroy ends the device's work and frees its resources at once, whoever still holds
       references; Release only gives up one reference. Buffers have the same pair. */
    void wgpuDeviceDestroy (WGPUDevice device);
    void wgpuDeviceRelease (WGPUDevice device);
    WGPUBuffer wgpuDeviceCreateBuffer (WGPUDevice device, const WGPUBufferDescriptor* descriptor);
    WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout (WGPUDevice device,
                                                         const WGPUBindGroupLayoutDescriptor* descriptor);
    WGPUPipelineLayout wgpuDeviceCreatePipelineLayout (WGPUDevice device,
                                                       const WGPUPipelineLayoutDescriptor* descriptor);
    /* A shader that does not compile still yields a handle; the error goes to the device's error
       callback, so a non-null result does not prove success. */
    WGPUShaderModule wgpuDeviceCreateShaderModule (WGPUDevice device, const WGPUShaderModuleDescriptor* descriptor);
    WGPUComputePipeline wgpuDeviceCreateComputePipeline (WGPUDevice device,
                                                         const WGPUComputePipelineDescriptor* descriptor);
    WGPUBindGroup wgpuDeviceCreateBindGroup (WGPUDevice device, const WGPUBindGroupDescriptor* descriptor);
    WGPUCommandEncoder wgpuDeviceCreateCommandEncoder (WGPUDevice device,
                                                       const WGPUCommandEncoderDescriptor* descriptor);
    void wgpuQueueRelease (WGPUQueue queue);
    /* The data is copied before the call returns, so the caller may reuse it at once. The write
       takes effect before command buffers submitted later. Offset and size must be multiples of 4. */
    void wgpuQueueWriteBuffer (WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset, const void* data,
                               size_t size);
    /* A command buffer can be submitted only once; repeating the work means recording it again. */
    void wgpuQueueSubmit (WGPUQueue queue, size_t commandCount, const WGPUCommandBuffer* commands);
    WGPUFuture wgpuQueueOnSubmittedWorkDone (WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo callbackInfo);
    void wgpuBufferRelease (WGPUBuffer buffer);
    void wgpuBufferDestroy (WGPUBuffer buffer);
    /* The range can be read only after the callback reports success. Until the buffer is unmapped,
       it must not be used in submitted work. The offset must be a multiple of 8 and the size a
       multiple of 4. */
    WGPUFuture wgpuBufferMapAsync (WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size,
                                   WGPUBufferMapCallbackInfo callbackInfo);
    /* The pointer belongs to the buffer and dies with wgpuBufferUnmap, so copy the contents out
       first. Null means the range is not available. */
    const void* wgpuBufferGetConstMappedRange (WGPUBuffer buffer, size_t offset, size_t size);
    void wgpuBufferUnmap (WGPUBuffer buffer);
    void wgpuBindGroupLayoutRelease (WGPUBindGroupLayout layout);
    void wgpuBindGroupRelease (WGPUBindGroup group);
    void wgpuPipelineLayoutRelease (WGPUPipelineLayout layout);
    void wgpuShaderModuleRelease (WGPUShaderModule module);
    void wgpuComputePipelineRelease (WGPUComputePipeline pipeline);
    WGPUComputePassEncoder wgpuCommandEncoderBeginComputePass (WGPUCommandEncoder encoder,
                                                               const WGPUComputePassDescriptor* descriptor);
    /* Must be recorded outside a compute pass. The source needs CopySrc, the destination CopyDst,
       and both offsets and the size must be multiples of 4. */
    void wgpuCommandEncoderCopyBufferToBuffer (WGPUCommandEncoder encoder, WGPUBuffer source, uint64_t sourceOffset,
                                               WGPUBuffer destination, uint64_t destinationOffset, uint64_t size);
    WGPUCommandBuffer wgpuCommandEncoderFinish (WGPUCommandEncoder encoder,
                                                const WGPUCommandBufferDescriptor* descriptor);
    void wgpuCommandEncoderRelease (WGPUCommandEncoder encoder);
    void wgpuCommandBufferRelease (WGPUCommandBuffer commandBuffer);
    void wgpuComputePassEncoderSetPipeline (WGPUComputePassEncoder pass, WGPUComputePipeline pipeline);
    void wgpuComputePassEncoderSetBindGroup (WGPUComputePassEncoder pass, uint32_t groupIndex, WGPUBindGroup group,
                                             size_t dynamicOffsetCount, const uint32_t* dynamicOffsets);
    /* Counts workgroups, not elements: 1000 elements at a workgroup size of 64 need (1000 + 63) /
       64 = 16, and the shader must skip the 24 surplus invocations. */
    void wgpuComputePassEncoderDispatchWorkgroups (WGPUComputePassEncoder pass, uint32_t x, uint32_t y, uint32_t z);
    /* Has to come before wgpuCommandEncoderFinish; releasing the pass does not end it. */
    void wgpuComputePassEncoderEnd (WGPUComputePassEncoder pass);
    void wgpuComputePassEncoderRelease (WGPUComputePassEncoder pass);
}

/** A string view over a zero-terminated text. */
inline WGPUStringView wgpuString (const char* text)
{
    /* Nothing is copied, so the text must outlive the use of the view. */
    return WGPUStringView { text, WGPU_STRLEN };
}
