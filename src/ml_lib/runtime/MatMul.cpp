#include "runtime/MatMul.h"

#include <array>
#include <cstring>
#include <utility>

namespace
{
typedef float Vector4 __attribute__ ((vector_size (16)));

inline Vector4 load (const float* source) noexcept
{
    Vector4 v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

inline void store (float* destination, Vector4 v) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

// M rows of C (a multiple of four) from K rows of B, one column at a time. The column of C stays in registers
// while the K columns of A stream past it; the loops over K and the vectors must unroll completely, or the
// accumulators live on the stack (16 x 16 runs at less than half speed then).
template <int M, int K>
void multiplyColumns (std::size_t N, const float* A, const float* B, float beta, float* C) noexcept
{
    constexpr int vectors = M / 4;
    const bool overwrite = beta == 0.0f;

    for (std::size_t n = 0; n < N; ++n)
    {
        const float* b = B + n * K;
        float* c = C + n * M;
        Vector4 sum[vectors];

#pragma GCC unroll 4
        for (int v = 0; v < vectors; ++v)
            sum[v] = load (A + 4 * v) * b[0];

#pragma GCC unroll 16
        for (int k = 1; k < K; ++k)
#pragma GCC unroll 4
            for (int v = 0; v < vectors; ++v)
                sum[v] += load (A + k * M + 4 * v) * b[k];

#pragma GCC unroll 4
        for (int v = 0; v < vectors; ++v)
            store (c + 4 * v, overwrite ? sum[v] : load (c + 4 * v) * beta + sum[v]);
    }
}

// One row of C: the dot product of A's K values with each column of B.
template <int K>
void multiplyRow (std::size_t N, const float* A, const float* B, float beta, float* C) noexcept
{
    static_assert (K % 4 == 0);
    constexpr int vectors = K / 4;
    const bool overwrite = beta == 0.0f;
    Vector4 a[vectors];

    for (int v = 0; v < vectors; ++v)
        a[v] = load (A + 4 * v);

    for (std::size_t n = 0; n < N; ++n)
    {
        const float* b = B + n * K;
        Vector4 sum = a[0] * load (b);

        for (int v = 1; v < vectors; ++v)
            sum += a[v] * load (b + 4 * v);

        const float dot = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        C[n] = overwrite ? dot : C[n] * beta + dot;
    }
}

// Up to 16 rows of C for any K and any leading dimensions: the column of C is a fixed-size array the compiler keeps
// in registers, and the loop over K stays a loop. Rows beyond 16 are done 16 at a time by the caller.
template <int M>
void multiplyAnyColumns (std::size_t N, std::size_t K, const float* A, std::size_t lda, const float* B, std::size_t ldb,
                         float beta, float* C, std::size_t ldc) noexcept
{
    const bool overwrite = beta == 0.0f;

    for (std::size_t n = 0; n < N; ++n)
    {
        const float* b = B + n * ldb;
        float* c = C + n * ldc;
        float sum[M] = {};

        for (std::size_t k = 0; k < K; ++k)
        {
            const float* a = A + k * lda;
            const float bk = b[k];

#pragma GCC unroll 16
            for (int m = 0; m < M; ++m)
                sum[m] += a[m] * bk;
        }

#pragma GCC unroll 16
        for (int m = 0; m < M; ++m)
            c[m] = overwrite ? sum[m] : c[m] * beta + sum[m];
    }
}

using AnyColumnsKernel = void (*) (std::size_t, std::size_t, const float*, std::size_t, const float*, std::size_t,
                                   float, float*, std::size_t) noexcept;

constexpr std::size_t tileRows = 16;

template <std::size_t... rows>
constexpr auto makeAnyColumnsKernels (std::index_sequence<rows...>)
{
    return std::array<AnyColumnsKernel, sizeof...(rows)> { &multiplyAnyColumns<static_cast<int> (rows + 1)>... };
}

// Entry m - 1 handles m rows.
constexpr auto anyColumnsKernels = makeAnyColumnsKernels (std::make_index_sequence<tileRows>());

using PackedKernel = void (*) (std::size_t, const float*, const float*, float, float*) noexcept;

// The shapes of captured models of 4, 8 or 16 channels, fully unrolled; null for any other shape.
PackedKernel packedKernel (std::size_t M, std::size_t K) noexcept
{
    if (M == 4 && K == 1)
        return &multiplyColumns<4, 1>;

    if (M == 8 && K == 1)
        return &multiplyColumns<8, 1>;

    if (M == 16 && K == 1)
        return &multiplyColumns<16, 1>;

    if (M == 1 && K == 4)
        return &multiplyRow<4>;

    if (M == 1 && K == 8)
        return &multiplyRow<8>;

    if (M == 4 && K == 4)
        return &multiplyColumns<4, 4>;

    if (M == 4 && K == 8)
        return &multiplyColumns<4, 8>;

    if (M == 8 && K == 8)
        return &multiplyColumns<8, 8>;

    if (M == 8 && K == 16)
        return &multiplyColumns<8, 16>;

    if (M == 16 && K == 16)
        return &multiplyColumns<16, 16>;

    return nullptr;
}
} // namespace

void matMul (std::size_t M, std::size_t N, std::size_t K, const float* A, std::size_t lda, const float* B,
             std::size_t ldb, float beta, float* C, std::size_t ldc) noexcept
{
    if (M == 0 || N == 0)
        return;

    if (lda == M && ldb == K && ldc == M)
    {
        if (const auto kernel = packedKernel (M, K))
            return kernel (N, A, B, beta, C);
    }

    for (std::size_t row = 0; row < M; row += tileRows)
    {
        const auto rows = M - row < tileRows ? M - row : tileRows;
        anyColumnsKernels[rows - 1](N, K, A + row, lda, B, ldb, beta, C + row, ldc);
    }
}
