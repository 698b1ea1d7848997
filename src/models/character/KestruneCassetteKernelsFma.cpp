// The cassette's packed kernels with fused multiply-adds, chosen at run time (KestruneCassetteProcessor asks the CPU)
// and never called on a machine without them. Everything the kernels bring is included before the target switch, so
// only the kernels below are built for it. Contraction stays off: only the multiply-adds written as such are fused,
// and the stages after the hysteresis keep their rounding bit for bit.

#include "KestruneCassetteProcessor.h"
#include "dsp/simd/PackedExp.h"
#include "models/chain/KestruneModuleHelpers.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

// GCC takes the target for the region by pragma; clang ignores that pragma and takes an attribute for every function
// in the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC optimize("fp-contract=off")
#endif

#include "KestruneCassetteKernels.h"

namespace Sorvik::CassetteKernelEntries
{
void runStereoTapeFma (TapeHysteresis (&hysteresis)[2], TapeWowFlutter (&wowFlutter)[2], TapeBandFilter (&band)[2],
                       double* left, double* right, int numSamples) noexcept
{
    runStereoTape<true> (hysteresis, wowFlutter, band, left, right, numSamples);
}

void runMonoTapeFma (TapeHysteresis& hysteresis, TapeHysteresis& idleLane, TapeWowFlutter& wowFlutter,
                     TapeBandFilter& band, double* x, int numSamples) noexcept
{
    runMonoTape<true> (hysteresis, idleLane, wowFlutter, band, x, numSamples);
}

void runPairsFma (TapeHysteresis& left, TapeHysteresis& right, double* x, double* y, int numSamples) noexcept
{
    runPairs<true> (left, right, x, y, numSamples);
}
} // namespace Sorvik::CassetteKernelEntries

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
