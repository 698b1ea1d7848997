// The fused dilated-layer kernel, built for AVX2 with FMA in its own target region and chosen at run time; the
// layer keeps its matrix-product path (SSE2, every x86-64) for other machines and channel counts, and as the
// reference. Everything the standard library brings is included before the target switch, and the kernels have
// internal linkage, so nothing built for AVX2 can stand in for code of the baseline build.

#include "runtime/FusedLayerKernel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

bool fusedLayerKernelAvailable (std::size_t channels) noexcept
{
    static const bool cpuHasAvx2 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return cpuHasAvx2 && (channels == 4 || channels == 8 || channels == 16);
}

// GCC takes the target for the region by pragma; clang ignores that pragma and takes an attribute for every
// function in the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace
{
// A column of C channels is held in P parts of L lanes: one or two registers of eight (8 and 16 channels), or one
// of four (4 channels).
typedef float Lanes8 __attribute__ ((vector_size (32)));
typedef float Lanes4 __attribute__ ((vector_size (16)));

template <int C>
struct Column
{
    using Part = std::conditional_t<(C >= 8), Lanes8, Lanes4>;
    static constexpr int L = C >= 8 ? 8 : 4;
    static constexpr int P = C / L;
};

template <typename Part>
inline __attribute__ ((always_inline)) Part load (const float* source) noexcept
{
    Part v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

template <typename Part>
inline __attribute__ ((always_inline)) void store (float* destination, Part v) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

// The runtime's rational tanh (FastTanh.cpp) on a register: the same constants and steps.
constexpr float tanhLimit = 7.753905296325684f;

template <typename Part>
inline __attribute__ ((always_inline)) Part clampKeepingSign (Part x) noexcept;

template <>
inline __attribute__ ((always_inline)) Lanes8 clampKeepingSign (Lanes8 x) noexcept
{
    const __m256 signMask = _mm256_set1_ps (-0.0f);
    const __m256 sign = _mm256_and_ps (signMask, x);
    const __m256 magnitude = _mm256_andnot_ps (signMask, x);
    // A comparison with NaN is false, so NaN takes the limit as well.
    const __m256 below = _mm256_cmp_ps (magnitude, _mm256_set1_ps (tanhLimit), _CMP_LT_OQ);
    return _mm256_or_ps (_mm256_blendv_ps (_mm256_set1_ps (tanhLimit), magnitude, below), sign);
}

template <>
inline __attribute__ ((always_inline)) Lanes4 clampKeepingSign (Lanes4 x) noexcept
{
    const __m128 signMask = _mm_set1_ps (-0.0f);
    const __m128 sign = _mm_and_ps (signMask, x);
    const __m128 magnitude = _mm_andnot_ps (signMask, x);
    const __m128 below = _mm_cmp_ps (magnitude, _mm_set1_ps (tanhLimit), _CMP_LT_OQ);
    return _mm_or_ps (_mm_blendv_ps (_mm_set1_ps (tanhLimit), magnitude, below), sign);
}

template <typename Part>
inline __attribute__ ((always_inline)) Part tanhPart (Part x) noexcept
{
    const Part signedY = clampKeepingSign (x);
    const Part s = signedY * signedY;
    const Part numerator = (((47.5177116394043f * s + 12634.853515625f) * s + 560564.625f) * s + 4351839.5f) * signedY;
    const Part denominator = (((s + 1009.4534301757812f) * s + 102790.15625f) * s + 2011170.0f) * s + 4351839.5f;
    return numerator / denominator;
}

/** Columns [first, first + Cols) of the block. */
template <int C, int Cols>
inline __attribute__ ((always_inline)) void runColumns (const FusedLayerOperands& op, std::size_t first) noexcept
{
    using Part = typename Column<C>::Part;
    constexpr int L = Column<C>::L;
    constexpr int P = Column<C>::P;
    Part z[Cols][P];

#pragma GCC unroll 8
    for (int c = 0; c < Cols; ++c)
#pragma GCC unroll 2
        for (int p = 0; p < P; ++p)
            z[c][p] = load<Part> (op.convBias + p * L);

    // Tap kernelSize - 1 reads the current column, tap 0 the oldest.
    for (std::size_t t = 0; t < op.kernelSize; ++t)
    {
        const float* weights = op.convWeight + t * C * C;
        const auto back = static_cast<std::ptrdiff_t> ((op.kernelSize - 1 - t) * op.dilation);
        const float* x = op.input + (static_cast<std::ptrdiff_t> (first) - back) * C;

#pragma GCC unroll 16
        for (int k = 0; k < C; ++k)
        {
            Part w[P];

#pragma GCC unroll 2
            for (int p = 0; p < P; ++p)
                w[p] = load<Part> (weights + k * C + p * L);

#pragma GCC unroll 8
            for (int c = 0; c < Cols; ++c)
            {
                const float xk = x[c * C + k];

#pragma GCC unroll 2
                for (int p = 0; p < P; ++p)
                    z[c][p] += w[p] * xk;
            }
        }
    }

    for (std::size_t s = 0; s < op.conditionSize; ++s)
#pragma GCC unroll 2
        for (int p = 0; p < P; ++p)
        {
            const Part w = load<Part> (op.mixWeight + s * C + p * L);

#pragma GCC unroll 8
            for (int c = 0; c < Cols; ++c)
                z[c][p] += w * op.condition[(first + static_cast<std::size_t> (c)) * op.conditionSize + s];
        }

    alignas (64) float activation[Cols][C];

#pragma GCC unroll 8
    for (int c = 0; c < Cols; ++c)
    {
        float* head = op.head + (first + static_cast<std::size_t> (c)) * C;

#pragma GCC unroll 2
        for (int p = 0; p < P; ++p)
        {
            const Part a = tanhPart (z[c][p]);
            store (head + p * L, load<Part> (head + p * L) + a);
            store (activation[c] + p * L, a);
        }
    }

    if (op.output == nullptr)
        return;

    Part out[Cols][P];

#pragma GCC unroll 8
    for (int c = 0; c < Cols; ++c)
#pragma GCC unroll 2
        for (int p = 0; p < P; ++p)
            out[c][p] = load<Part> (op.input + (first + static_cast<std::size_t> (c)) * C + p * L)
                        + load<Part> (op.oneByOneBias + p * L);

#pragma GCC unroll 16
    for (int k = 0; k < C; ++k)
    {
        Part w[P];

#pragma GCC unroll 2
        for (int p = 0; p < P; ++p)
            w[p] = load<Part> (op.oneByOneWeight + k * C + p * L);

#pragma GCC unroll 8
        for (int c = 0; c < Cols; ++c)
#pragma GCC unroll 2
            for (int p = 0; p < P; ++p)
                out[c][p] += w[p] * activation[c][k];
    }

#pragma GCC unroll 8
    for (int c = 0; c < Cols; ++c)
#pragma GCC unroll 2
        for (int p = 0; p < P; ++p)
            store (op.output + (first + static_cast<std::size_t> (c)) * C + p * L, out[c][p]);
}

// Columns a tile at a time, so each weight vector loaded serves the whole tile; the rest one at a time.
template <int C, int Cols>
void runLayer (const FusedLayerOperands& op) noexcept
{
    std::size_t first = 0;

    for (; first + Cols <= op.columns; first += Cols)
        runColumns<C, Cols> (op, first);

    for (; first < op.columns; ++first)
        runColumns<C, 1> (op, first);
}
} // namespace

void runFusedLayerAvx2 (const FusedLayerOperands& operands) noexcept
{
    switch (operands.channels)
    {
        case 4:
            return runLayer<4, 8> (operands);
        case 8:
            return runLayer<8, 8> (operands);
        case 16:
            return runLayer<16, 4> (operands);
        default:
            return;
    }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
