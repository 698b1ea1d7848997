// The SIMD FFT kernels for the baseline instruction set of x86-64 (SSE2), which every machine the plug-in runs on
// has.

#include "SimdFFTKernels.h"

namespace Sorvik::SimdFFTKernelEntries
{
// The table layout depends on the number of lanes, so the width comes from the same Sse2Float that
// the float transforms below run on. A plan has to be built here before they use it; one built at
// the AVX2 width does not fit them.
void buildSse2 (SimdFFTPlan<float>& plan, std::size_t n, bool referencePasses)
{
    buildPlan<float, Sse2Float::W> (plan, n, referencePasses);
}
void forwardSse2 (SimdFFTPlan<float>& plan, const float* input, float* re, float* im) noexcept
{
    realForward<Sse2Float, false> (plan, input, re, im);
}
// The true flag selects the variant that reads only the first n / 2 samples: for n = 32 that is
// firstHalf[0] to firstHalf[15].
void forwardZeroPaddedSse2 (SimdFFTPlan<float>& plan, const float* firstHalf, float* re, float* im) noexcept
{
    realForward<Sse2Float, true> (plan, firstHalf, re, im);
}
void inverseSse2 (SimdFFTPlan<float>& plan, float* output, const float* re, const float* im) noexcept
{
    realInverse<Sse2Float> (plan, output, re, im);
}

void buildSse2 (SimdFFTPlan<double>& plan, std::size_t n, bool referencePasses)
{
    buildPlan<double, Sse2Double::W> (plan, n, referencePasses);
}
void forwardSse2 (SimdFFTPlan<double>& plan, const double* input, double* re, double* im) noexcept
{
    realForward<Sse2Double, false> (plan, input, re, im);
}
void forwardZeroPaddedSse2 (SimdFFTPlan<double>& plan, const double* firstHalf, double* re, double* im) noexcept
{
    realForward<Sse2Double, true> (plan, firstHalf, re, im);
}
void inverseSse2 (SimdFFTPlan<double>& plan, double* output, const double* re, const double* im) noexcept
{
    realInverse<Sse2Double> (plan, output, re, im);
}
} // namespace Sorvik::SimdFFTKernelEntries
