// The triode stages' four-lane solve (both channels' two stages) in 256-bit registers, chosen at run time by the
// tube-and-tape preamp and never called on a machine without AVX2. Only AVX2 is enabled, not FMA: the lanes must
// round every product and sum on its own, as the scalar solve does. Everything the standard library brings is
// included before the target switch.

#include "TubeAndTapePreampModel.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <utility>

// GCC takes the target for the region by pragma; clang ignores that pragma and takes an attribute for every
// function in the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define SORVIK_TRIODE_LANES_AVX2 1

#include "TriodeStageLanes.h"

namespace Sorvik
{
void runTriodeStagePairsAvx2 (TriodeStage* const* stages, const double* const* driven, double* const* tube,
                              double interStageGain, int numSamples) noexcept
{
    runStagePairs<FourLanes> (stages, driven, tube, interStageGain, numSamples);
}
} // namespace Sorvik

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
