/*
 * Checks that the WebGPU records declared at compile time agree with the library that is loaded at
 * run time. Record sizes and offsets are compared first, then real calls pass limits, buffers and
 * a shader through the library and look at what comes back. Those tests each build a Device, which
 * holds the instance, adapter and device for the length of one test and needs an OpenGL ES
 * adapter. The last test watches, in a separate process, when the library gets mapped.
 */
#include "webgpu/WebGpuCompat.h"
#include "webgpu/WebGpuLibrary.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Sizes and offsets of the records the library reads, as this Dawn build lays them out.
TEST (WebGpuAbi, RecordLayoutsMatchTheLibrary)
{
    struct Layout
    {
        const char* name;
        size_t actual, expected;
    };
    // The numbers hold for 64-bit targets: a string view is an 8-byte pointer and an 8-byte
    // length, 16 in all. Offsets inside WGPULimits catch fields that moved while the total size
    // stayed the same; maxImmediateSize at 164 plus its 4 bytes ends the record at 168.
    const Layout layouts[] = {
        { "WGPUStringView", sizeof (WGPUStringView), 16 },
        { "WGPULimits", sizeof (WGPULimits), 168 },
        { "WGPULimits.maxBufferSize", offsetof (WGPULimits, maxBufferSize), 96 },
        { "WGPULimits.maxComputeInvocationsPerWorkgroup", offsetof (WGPULimits, maxComputeInvocationsPerWorkgroup),
          128 },
        { "WGPULimits.maxComputeWorkgroupSizeX", offsetof (WGPULimits, maxComputeWorkgroupSizeX), 132 },
        { "WGPULimits.maxImmediateSize", offsetof (WGPULimits, maxImmediateSize), 164 },
        { "WGPURequestAdapterOptions", sizeof (WGPURequestAdapterOptions), 32 },
        { "WGPUDeviceDescriptor", sizeof (WGPUDeviceDescriptor), 144 },
        { "WGPUBufferDescriptor", sizeof (WGPUBufferDescriptor), 48 },
        { "WGPUBindGroupLayoutEntry", sizeof (WGPUBindGroupLayoutEntry), 120 },
        { "WGPUBindGroupLayoutEntry.buffer", offsetof (WGPUBindGroupLayoutEntry, buffer), 32 },
        { "WGPUPipelineLayoutDescriptor", sizeof (WGPUPipelineLayoutDescriptor), 48 },
        { "WGPUComputePipelineDescriptor", sizeof (WGPUComputePipelineDescriptor), 80 },
        { "WGPUBindGroupEntry", sizeof (WGPUBindGroupEntry), 56 },
        { "WGPUBindGroupDescriptor", sizeof (WGPUBindGroupDescriptor), 48 },
        { "WGPUShaderSourceWGSL", sizeof (WGPUShaderSourceWGSL), 32 },
    };
    for (const auto& layout : layouts)
        EXPECT_EQ (layout.actual, layout.expected) << layout.name;
}

// Owns the three handles for one test. Construction stops at the first failure and leaves the
// remaining handles null instead of throwing, so a test must assert the device before using it.
struct Device
{
    WGPUInstance instance = wgpuCreateInstance (nullptr);
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;

    Device()
    {
        adapter = webgpu_compat::requestAdapter (instance, WGPUBackendType_OpenGLES, WGPUFeatureLevel_Compatibility);
        if (adapter == nullptr)
            return;
        auto limits = webgpu_compat::undefinedLimits();
        // The compute test's shader uses a workgroup of 256 along x, which needs both the size and
        // the invocation limit to be at least 256.
        limits.maxComputeWorkgroupSizeX = 256;
        limits.maxComputeInvocationsPerWorkgroup = 256;
        device = webgpu_compat::requestDevice (instance, adapter, &limits, nullptr);
    }
    // Releases in the reverse order of creation; adapter and device may be null when the
    // constructor gave up early.
    ~Device()
    {
        if (device != nullptr)
            wgpuDeviceRelease (device);
        if (adapter != nullptr)
            wgpuAdapterRelease (adapter);
        wgpuInstanceRelease (instance);
    }
};

// The limits record goes both ways: what we ask for at the offsets we declare comes back at the same offsets.
TEST (WebGpuAbi, RequestedLimitsComeBackAtTheirOffsets)
{
    Device d;
    ASSERT_NE (d.adapter, nullptr) << "no OpenGL ES adapter (EGL_PLATFORM=surfaceless, Mesa llvmpipe)";
    ASSERT_NE (d.device, nullptr);
    WGPULimits limits {};
    ASSERT_EQ (wgpuDeviceGetLimits (d.device, &limits), WGPUStatus_Success);
    EXPECT_EQ (limits.maxComputeWorkgroupSizeX, 256u);
    EXPECT_EQ (limits.maxComputeInvocationsPerWorkgroup, 256u);
    // The constructor does not set this limit; it checks a value the library fills in by itself.
    EXPECT_EQ (limits.minUniformBufferOffsetAlignment, 256u);
    EXPECT_GE (limits.maxBufferSize, limits.maxStorageBufferBindingSize);
    EXPECT_GE (limits.maxBindGroups, 4u);
}

// Bytes written through the queue, doubled by a compute shader and copied out come back as written.
TEST (WebGpuAbi, ComputeRoundTripThroughABuffer)
{
    Device d;
    ASSERT_NE (d.device, nullptr);
    const WGPUQueue queue = wgpuDeviceGetQueue (d.device);

    std::vector<float> input (1000);
    // The values run from -300.5 to 698.5 in steps of one. They and their doubles are exact in a
    // float, so the results can be compared for equality.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float> (i) - 300.5f;
    const uint64_t bytes = input.size() * sizeof (float);

    WGPUBufferDescriptor storageDesc {};
    // The buffer is filled by the queue (CopyDst), changed by the shader (Storage) and copied out
    // afterwards (CopySrc).
    storageDesc.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
    storageDesc.size = bytes;
    const WGPUBuffer storage = wgpuDeviceCreateBuffer (d.device, &storageDesc);
    WGPUBufferDescriptor readDesc {};
    // WebGPU lets MapRead be combined only with CopyDst, so the storage buffer cannot be mapped
    // itself and the result needs this second one.
    readDesc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    readDesc.size = bytes;
    const WGPUBuffer readBack = wgpuDeviceCreateBuffer (d.device, &readDesc);
    wgpuQueueWriteBuffer (queue, storage, 0, input.data(), bytes);

    WGPUBindGroupLayoutEntry entry {};
    entry.binding = 0;
    entry.visibility = WGPUShaderStage_Compute;
    entry.buffer.type = WGPUBufferBindingType_Storage;
    WGPUBindGroupLayoutDescriptor layoutDesc {};
    layoutDesc.entryCount = 1;
    layoutDesc.entries = &entry;
    const WGPUBindGroupLayout layout = wgpuDeviceCreateBindGroupLayout (d.device, &layoutDesc);
    WGPUPipelineLayoutDescriptor pipelineLayoutDesc {};
    pipelineLayoutDesc.bindGroupLayoutCount = 1;
    pipelineLayoutDesc.bindGroupLayouts = &layout;
    const WGPUPipelineLayout pipelineLayout = wgpuDeviceCreatePipelineLayout (d.device, &pipelineLayoutDesc);

    WGPUShaderSourceWGSL source {};
    source.chain.sType = WGPUSType_ShaderSourceWGSL;
    source.code = wgpuString ("@group(0) @binding(0) var<storage, read_write> data: array<f32>;\n"
                              "@compute @workgroup_size(256) fn main(@builtin(global_invocation_id) id: vec3u) {\n"
                              "  if (id.x < arrayLength(&data)) { data[id.x] = data[id.x] * 2.0; }\n}\n");
    WGPUShaderModuleDescriptor moduleDesc {};
    // The shader text travels as a chained record: the descriptor points at the chain header
    // inside source, and sType tells the library how to read what follows it. source must
    // therefore stay alive until the module is created.
    moduleDesc.nextInChain = &source.chain;
    const WGPUShaderModule module = wgpuDeviceCreateShaderModule (d.device, &moduleDesc);
    WGPUComputePipelineDescriptor pipelineDesc {};
    pipelineDesc.layout = pipelineLayout;
    pipelineDesc.compute.module = module;
    pipelineDesc.compute.entryPoint = wgpuString ("main");
    const WGPUComputePipeline pipeline = wgpuDeviceCreateComputePipeline (d.device, &pipelineDesc);

    // Binding and offset stay zero, matching the layout entry and @binding(0) in the shader.
    WGPUBindGroupEntry groupEntry {};
    groupEntry.buffer = storage;
    groupEntry.size = bytes;
    WGPUBindGroupDescriptor groupDesc {};
    groupDesc.layout = layout;
    groupDesc.entryCount = 1;
    groupDesc.entries = &groupEntry;
    const WGPUBindGroup group = wgpuDeviceCreateBindGroup (d.device, &groupDesc);

    const WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder (d.device, nullptr);
    const WGPUComputePassEncoder pass = wgpuCommandEncoderBeginComputePass (encoder, nullptr);
    wgpuComputePassEncoderSetPipeline (pass, pipeline);
    wgpuComputePassEncoderSetBindGroup (pass, 0, group, 0, nullptr);
    // Four groups of 256 give 1024 invocations for 1000 values; the arrayLength check in the
    // shader makes the last 24 do nothing.
    wgpuComputePassEncoderDispatchWorkgroups (pass, 4, 1, 1);
    wgpuComputePassEncoderEnd (pass);
    // The copy is recorded after the pass has ended, as the encoder takes no other commands while
    // a pass is open, and so it reads the doubled values.
    wgpuCommandEncoderCopyBufferToBuffer (encoder, storage, 0, readBack, 0, bytes);
    const WGPUCommandBuffer commands = wgpuCommandEncoderFinish (encoder, nullptr);
    wgpuQueueSubmit (queue, 1, &commands);

    volatile bool mapped = false;
    WGPUBufferMapCallbackInfo mapInfo {};
    // In this mode the callback runs only while the instance processes events, so the code must
    // poll before it can see the flag change.
    mapInfo.mode = WGPUCallbackMode_AllowProcessEvents;
    mapInfo.callback = [] (WGPUMapAsyncStatus status, WGPUStringView, void* userdata, void*)
    {
        EXPECT_EQ (status, WGPUMapAsyncStatus_Success);
        *static_cast<volatile bool*> (userdata) = true;
    };
    // The user data pointer is not volatile, so the qualifier is cast away here and put back
    // inside the callback.
    mapInfo.userdata1 = const_cast<bool*> (&mapped);
    wgpuBufferMapAsync (readBack, WGPUMapMode_Read, 0, bytes, mapInfo);
    webgpu_compat::pollUntil (d.instance, mapped);
    std::vector<float> output (input.size());
    // The mapped range is valid only until the unmap below, so the values are copied out first.
    std::memcpy (output.data(), wgpuBufferGetConstMappedRange (readBack, 0, bytes), bytes);
    wgpuBufferUnmap (readBack);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (output[i], input[i] * 2.0f) << i;

    wgpuCommandBufferRelease (commands);
    wgpuComputePassEncoderRelease (pass);
    wgpuCommandEncoderRelease (encoder);
    wgpuBindGroupRelease (group);
    wgpuComputePipelineRelease (pipeline);
    wgpuShaderModuleRelease (module);
    wgpuPipelineLayoutRelease (pipelineLayout);
    wgpuBindGroupLayoutRelease (layout);
    wgpuBufferRelease (readBack);
    wgpuBufferRelease (storage);
    wgpuQueueRelease (queue);
}

// Searches the memory map that Linux gives for the current process, where a loaded library appears
// by its file name. If the map cannot be opened, no line is read and the answer is false.
bool libraryIsMapped()
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;

    while (std::getline (maps, line))
        if (line.find ("libwebgpu_wrapper") != std::string::npos)
            return true;

    return false;
}

// A process that never calls WebGPU (a host that only plays) never maps the library; the first call opens it.
TEST (WebGpuAbi, TheLibraryIsMappedOnlyFromTheFirstCall)
{
    // "threadsafe" runs the case in a freshly started copy of this executable, where no case has called WebGPU.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The child reports through its exit code: 1 if the library was mapped before the first call,
    // 2 if it was not mapped afterwards or no instance came back, 3 for both. Only 0 passes.
    EXPECT_EXIT (
        {
            const bool before = libraryIsMapped();
            const WGPUInstance instance = wgpuCreateInstance (nullptr);
            const bool after = libraryIsMapped();

            if (instance != nullptr)
                wgpuInstanceRelease (instance);

            std::exit ((before ? 1 : 0) + (after && instance != nullptr ? 0 : 2));
        },
        ::testing::ExitedWithCode (0), "");
    // This runs in the parent process, since the calls above were made in the child.
    EXPECT_TRUE (webgpu_compat::isLibraryAvailable());
}
} // namespace
