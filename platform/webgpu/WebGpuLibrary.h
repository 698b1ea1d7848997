#pragma once
/*
    Dawn's library is large: mapping and relocating it costs a fresh process tens of milliseconds, and a process
    that only plays (a host scanning or opening the plug-in) never calls it. The WebGPU functions of WebGpu.h are
    therefore defined here, forwarding to the library, which the first of them (or this) opens.
*/

namespace webgpu_compat
{
/** Whether Dawn's library is open, opening it on the first call. Without it the functions return nothing. */
bool isLibraryAvailable();
} // namespace webgpu_compat
