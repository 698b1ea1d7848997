// The SIMD FFT kernels for AVX2 with FMA, chosen at run time (SimdRealFFT asks the CPU) and never called on a
// machine without them. Everything the standard library brings is included before the target switch, so only the
// kernels below are built for AVX2; the kernels have internal linkage, so none of them can replace a baseline one.

#include "dsp/SimdFFTPlan.h"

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

#include "dsp/SimdFFTKernels.h"

namespace Sorvik::SimdFFTKernelEntries
{
void buildAvx2 (SimdFFTPlan<float>& plan, std::size_t n, bool referencePasses)
{
    buildPlan<float, Avx2Float::W> (plan, n, referencePasses);
}
void forwardAvx2 (SimdFFTPlan<float>& plan, const float* input, float* re, float* im) noexcept
{
    realForward<Avx2Float, false> (plan, input, re, im);
    leaveAvx();
}
void forwardZeroPaddedAvx2 (SimdFFTPlan<float>& plan, const float* firstHalf, float* re, float* im) noexcept
{
    realForward<Avx2Float, true> (plan, firstHalf, re, im);
    leaveAvx();
}
void inverseAvx2 (SimdFFTPlan<float>& plan, float* output, const float* re, const float* im) noexcept
{
    realInverse<Avx2Float> (plan, output, re, im);
    leaveAvx();
}

void buildAvx2 (SimdFFTPlan<double>& plan, std::size_t n, bool referencePasses)
{
    buildPlan<double, Avx2Double::W> (plan, n, referencePasses);
}
void forwardAvx2 (SimdFFTPlan<double>& plan, const double* input, double* re, double* im) noexcept
{
    realForward<Avx2Double, false> (plan, input, re, im);
    leaveAvx();
}
void forwardZeroPaddedAvx2 (SimdFFTPlan<double>& plan, const double* firstHalf, double* re, double* im) noexcept
{
    realForward<Avx2Double, true> (plan, firstHalf, re, im);
    leaveAvx();
}
void inverseAvx2 (SimdFFTPlan<double>& plan, double* output, const double* re, const double* im) noexcept
{
    realInverse<Avx2Double> (plan, output, re, im);
    leaveAvx();
}
} // namespace Sorvik::SimdFFTKernelEntries

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
