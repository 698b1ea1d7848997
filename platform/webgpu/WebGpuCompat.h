#pragma once
/*
    A thin layer over the futures-style calls of the Dawn build we link, giving the back end the blocking,
    callback-shaped steps it is written around: ask for an adapter and a device and have them when the call
    returns, wait until a flag set by a callback is up (what older WebGPU libraries call a device poll), and one
    process-wide log callback with a level.
*/
#include "webgpu/WebGpu.h"

namespace webgpu_compat
{
/** Receives a log line: level 1 error, 2 warning, 3 info, 4 debug, 5 trace. */
using LogCallback = void (*) (int level, const char* message, void* userdata);

void setLogCallback (LogCallback callback, void* userdata);
/** Lines above this level are dropped. */
void setLogLevel (int level);
/** Routes the device's own log lines to the callback set above. */
void installDeviceLogging (WGPUDevice device);

/**
    An adapter of the given back end at the given feature level, or null. The OpenGL ES back end runs without a
    display: EGL is pointed at its surfaceless platform unless the environment already chose one.
*/
WGPUAdapter requestAdapter (WGPUInstance instance, WGPUBackendType backend, WGPUFeatureLevel level);

/** A device of the adapter with these limits (null: the defaults), or null. */
WGPUDevice requestDevice (WGPUInstance instance, WGPUAdapter adapter, const WGPULimits* requiredLimits,
                          WGPUUncapturedErrorCallback onError);

/** Limits with every field undefined, which asks for the defaults. */
WGPULimits undefinedLimits();

/** Processes the instance's events until `done` is set by one of their callbacks. */
void pollUntil (WGPUInstance instance, const volatile bool& done);

/** Waits until the queue has finished the work submitted so far. */
void waitForQueue (WGPUInstance instance, WGPUQueue queue);

/**
    Leaves the calling thread without a current EGL context. The OpenGL ES back end makes its context current on
    the thread that uses the device and leaves it there, and EGL lets a context be current on one thread only: a
    device built on one thread and driven from another (a training thread) would wait forever for work that never
    runs. Every blocking step of the back end ends with this, so the next may come from any thread; the back end
    makes the context current again where it needs it. Does nothing where EGL is not loaded or no context is
    current.
*/
void releaseThreadContext();
} // namespace webgpu_compat
