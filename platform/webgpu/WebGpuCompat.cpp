/*
 * Wraps callback-driven WebGPU requests into calls that block. Adapter, device and queue requests
 * each point the callback at a flag on the caller's stack and let pollUntil process events on this
 * thread until it is set. Device messages take another path, through a handler that filters them
 * by a process-wide level and passes them to one registered callback. EGL contexts can also be
 * detached from the calling thread.
 */
#include "webgpu/WebGpuCompat.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sched.h>
#include <string>

namespace webgpu_compat
{
namespace
{
std::atomic<LogCallback> logCallback { nullptr };
std::atomic<void*> logUserdata { nullptr };
// Levels start at 1, so the initial 0 lets no message through.
std::atomic<int> logLevel { 0 };

// Reverses the library's order so that lower means more severe: Error, 4 there, becomes 1. Unknown
// types get 5, behind Verbose.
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
    // The copy adds the terminating zero a sized message may lack; it lives only until the
    // callback returns.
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
    // Stored before the callback, because onDeviceLog loads them in the opposite order: whoever
    // sees the new callback also finds its userdata.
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
    // Surfaceless EGL needs no display server. The final 0 keeps a value already set in the
    // environment.
    if (backend == WGPUBackendType_OpenGLES || backend == WGPUBackendType_OpenGL)
        setenv ("EGL_PLATFORM", "surfaceless", 0);

    WGPURequestAdapterOptions options {};
    options.featureLevel = level;
    options.powerPreference = WGPUPowerPreference_HighPerformance;
    options.backendType = backend;

    // May live on the stack because pollUntil does not return before the callback has written to
    // it.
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
    // The fill also set this pointer to all ones, which the library would follow as a chain.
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

// Has no timeout: it returns only once a callback run by this instance's events sets the flag.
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

// An EGL context can be current on only one thread at a time, so it must be let go here before
// another thread can bind it.
void releaseThreadContext()
{
    using GetCurrent = void* (*) ();
    using MakeCurrent = unsigned (*) (void*, void*, void*, void*);
    struct Egl
    {
        GetCurrent display = nullptr, context = nullptr;
        MakeCurrent makeCurrent = nullptr;
    };
    // Looked up once EGL is there: the back end loads it when it opens an OpenGL ES device.
    static std::atomic<const Egl*> found { nullptr };
    const Egl* egl = found.load();
    if (egl == nullptr)
    {
        // RTLD_NOLOAD finds the library only if it is already loaded. Otherwise nothing is cached,
        // and the next call looks again.
        void* library = dlopen ("libEGL.so.1", RTLD_NOLOAD | RTLD_LAZY);
        if (library == nullptr)
            return;
        // Initialised once even if threads arrive together. The handle is never closed, which
        // keeps these function pointers valid.
        static const Egl loaded { reinterpret_cast<GetCurrent> (dlsym (library, "eglGetCurrentDisplay")),
                                  reinterpret_cast<GetCurrent> (dlsym (library, "eglGetCurrentContext")),
                                  reinterpret_cast<MakeCurrent> (dlsym (library, "eglMakeCurrent")) };
        found = egl = &loaded;
    }
    if (egl->display == nullptr || egl->context == nullptr || egl->makeCurrent == nullptr || egl->context() == nullptr)
        return;
    // No surfaces and no context: this unbinds the current context without destroying it.
    egl->makeCurrent (egl->display(), nullptr, nullptr, nullptr);
}
} // namespace webgpu_compat
