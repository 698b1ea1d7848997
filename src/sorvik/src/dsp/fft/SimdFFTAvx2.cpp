// The SIMD FFT kernels for AVX2 with FMA, chosen at run time (SimdRealFFT asks the CPU) and never called on a
// machine without them. Everything the standard library brings is included before the target switch, so only the
// kernels below are built for AVX2; the kernels have internal linkage, so none of them can replace a baseline one.

#include "SimdFFTPlan.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

// GCC takes the target for the region by pragma; clang ignores that pragma and takes an attribute for every
// function in the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
#define SORVIK_SIMD_FFT_AVX2 1

#include "SimdFFTKernels.h"

namespace Sorvik::SimdFFTKernelEntries
{
void buildAvx2 (SimdFFTPlan<float>& plan, std::size_t n, bool referencePasses)
{
    buildPlan<float, Avx2Float::W> (plan, n, referencePasses);
}
void buildAvx2 (SimdFFTPlan<double>& plan, std::size_t n, bool referencePasses)
{
    buildPlan<double, Avx2Double::W> (plan, n, referencePasses);
}

SORVIK_SIMD_FFT_WIDE_ENTRIES (Avx2)
} // namespace Sorvik::SimdFFTKernelEntries

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
