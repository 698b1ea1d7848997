// The AVX2 kernels' vectors (eight floats, four doubles) built for AVX-512, chosen at run time where the CPU has
// it (SimdRealFFT asks the CPU) and never called on a machine without it. The instructions are the same, in the
// same order, so the results are the AVX2 kernels' bits; what AVX-512 brings is 32 vector registers instead of 16,
// which holds a radix-8 butterfly and its twiddles without spilling, and a whole 128-point transform's values.
// Everything the standard library brings is included before the target switch, as in SimdFFTAvx2.cpp.

#include "SimdFFTPlan.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma"))),                   \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma")
#endif
#define SORVIK_SIMD_FFT_AVX2 1

#include "SimdFFTKernels.h"

namespace Sorvik::SimdFFTKernelEntries
{
SORVIK_SIMD_FFT_WIDE_ENTRIES (Avx512)
} // namespace Sorvik::SimdFFTKernelEntries

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
