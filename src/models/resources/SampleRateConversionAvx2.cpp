// The recording resampler's dot products in 256-bit registers with fused multiply-adds, chosen at run time where
// the CPU has AVX2 and FMA. Everything the standard library brings is included before the target switch.

#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

#define SORVIK_RECORDING_KERNELS recordingAvx2
#include "SampleRateConversionKernels.h"

namespace Sorvik
{
double dotRecordingRowAvx2 (const float* samples, const double* row, int count) noexcept
{
    return recordingAvx2::dotRow (samples, row, count);
}

void dotRecordingThreeRowsAvx2 (const float* samples, const double* before, const double* at, const double* after,
                                int count, double* sums) noexcept
{
    recordingAvx2::dotThreeRows (samples, before, at, after, count, sums);
}
} // namespace Sorvik

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
