// The triode stages' four-lane solve with its linear solve rearranged (`ReformulatedTriodeLanes`), in 256-bit
// registers with fused multiply-adds, chosen at run time by the tube-and-tape preamp and never called on a machine
// without AVX2 and FMA. Contraction stays off: only the multiply-adds written as such are fused, so every call site
// of the solve rounds alike and the output does not depend on where the blocks are cut. The pair's tape paths run in
// the same loop, each lane rounding as the baseline build of the same code does (no multiply-add is written there).
// Everything the standard library brings is included before the target switch.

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
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC optimize("fp-contract=off")
#endif
#define SORVIK_TRIODE_LANES_AVX2 1
#define SORVIK_TRIODE_LANES_FMA 1

#include "TriodeStageLanes.h"

namespace Sorvik
{
void runTriodeStagePairsWithTapeFma (TriodeStage* const* stages, TubeAndTapePreampModel::TapePathPair& tape,
                                     double interStageGain, int numSamples) noexcept
{
    // Lanes 1 and 3 hold the channels' second stages.
    runStagePairsFrom<FourLanes, ReformulatedTriodeLanes<FourLanes>> (
        stages, [&tape](int i) __attribute__ ((always_inline)) { return tape.step (i); },
        [&tape](int i, FourLanes output) __attribute__ ((always_inline)) {
            tape.addTube (i, _mm_unpackhi_pd (_mm256_castpd256_pd128 (output.v), _mm256_extractf128_pd (output.v, 1)));
        },
        interStageGain, numSamples);
}
} // namespace Sorvik

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
