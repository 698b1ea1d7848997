#include "webgpu/WebGpuCompat.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>

namespace webgpu_compat
{
namespace
{
std::atomic<LogCallback> logCallback { nullptr };
std::atomic<void*> logUserdata { nullptr };
std::atomic<int> logLevel { 0 };

int levelOf (WGPULoggingType type)
{
    switch (type)
    {
        case WGPULoggingType_Error:
            return 1;
        case WGPULoggingType_Warning:
            return 2;
        case WGPULoggingType_Info:
            return 3;
        case WGPULoggingType_Verbose:
            return 4;
    }
    return 5;
}

void onDeviceLog (WGPULoggingType type, WGPUStringView message, void*, void*)
{
    const auto callback = logCallback.load();
    const int level = levelOf (type);
    if (callback == nullptr || level > logLevel.load())
        return;
    const std::string text = message.length == WGPU_STRLEN ? std::string (message.data ? message.data : "")
                                                           : std::string (message.data, message.length);
    callback (level, text.c_str(), logUserdata.load());
}

struct AdapterRequest
{
    WGPUAdapter adapter = nullptr;
    volatile bool done = false;
};

struct DeviceRequest
{
    WGPUDevice device = nullptr;
    volatile bool done = false;
};
} // namespace

void setLogCallback (LogCallback callback, void* userdata)
{
    logUserdata.store (userdata);
    logCallback.store (callback);
}

void setLogLevel (int level)
{
    logLevel.store (level);
}

void installDeviceLogging (WGPUDevice device)
{
    WGPULoggingCallbackInfo info {};
    info.callback = onDeviceLog;
    wgpuDeviceSetLoggingCallback (device, info);
}

WGPUAdapter requestAdapter (WGPUInstance instance, WGPUBackendType backend, WGPUFeatureLevel level)
{
    if (backend == WGPUBackendType_OpenGLES || backend == WGPUBackendType_OpenGL)
        setenv ("EGL_PLATFORM", "surfaceless", 0);

    WGPURequestAdapterOptions options {};
    options.featureLevel = level;
    options.powerPreference = WGPUPowerPreference_HighPerformance;
    options.backendType = backend;

    AdapterRequest request;
    WGPURequestAdapterCallbackInfo info {};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = [] (WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView, void* userdata, void*)
    {
        auto& r = *static_cast<AdapterRequest*> (userdata);
        r.adapter = status == WGPURequestAdapterStatus_Success ? adapter : nullptr;
        r.done = true;
    };
    info.userdata1 = &request;
    wgpuInstanceRequestAdapter (instance, &options, info);
    pollUntil (instance, request.done);
    return request.adapter;
}

WGPULimits undefinedLimits()
{
    WGPULimits limits;
    std::memset (&limits, 0xff, sizeof (limits));
    limits.nextInChain = nullptr;
    return limits;
}

WGPUDevice requestDevice (WGPUInstance instance, WGPUAdapter adapter, const WGPULimits* requiredLimits,
                          WGPUUncapturedErrorCallback onError)
{
    WGPUDeviceDescriptor descriptor {};
    descriptor.requiredLimits = requiredLimits;
    descriptor.uncapturedErrorCallbackInfo.callback = onError;

    DeviceRequest request;
    WGPURequestDeviceCallbackInfo info {};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = [] (WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView, void* userdata, void*)
    {
        auto& r = *static_cast<DeviceRequest*> (userdata);
        r.device = status == WGPURequestDeviceStatus_Success ? device : nullptr;
        r.done = true;
    };
    info.userdata1 = &request;
    wgpuAdapterRequestDevice (adapter, &descriptor, info);
    pollUntil (instance, request.done);
    return request.device;
}

void pollUntil (WGPUInstance instance, const volatile bool& done)
{
    // The events complete on this thread inside ProcessEvents; yielding between rounds leaves the cores to
    // the device's own worker threads.
    for (;;)
    {
        wgpuInstanceProcessEvents (instance);
        if (done)
            return;
        sched_yield();
    }
}

void waitForQueue (WGPUInstance instance, WGPUQueue queue)
{
    volatile bool done = false;
    WGPUQueueWorkDoneCallbackInfo info {};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = [] (WGPUQueueWorkDoneStatus, WGPUStringView, void* userdata, void*)
    { *static_cast<volatile bool*> (userdata) = true; };
    info.userdata1 = const_cast<bool*> (&done);
    wgpuQueueOnSubmittedWorkDone (queue, info);
    pollUntil (instance, done);
}
} // namespace webgpu_compat
