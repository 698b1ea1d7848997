#include "runtime/MatMul.h"

#include "accelerate/Accelerate.h"

#include <cstring>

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
} // namespace

void matMul (std::size_t M, std::size_t N, std::size_t K, const float* A, std::size_t lda, const float* B,
             std::size_t ldb, float beta, float* C, std::size_t ldc) noexcept
{
    if (M == 8 && K == 1)
        return multiplyColumns<8, 1> (N, A, B, beta, C);

    if (M == 16 && K == 1)
        return multiplyColumns<16, 1> (N, A, B, beta, C);

    if (M == 1 && K == 8)
        return multiplyRow<8> (N, A, B, beta, C);

    if (M == 8 && K == 8)
        return multiplyColumns<8, 8> (N, A, B, beta, C);

    if (M == 8 && K == 16)
        return multiplyColumns<8, 16> (N, A, B, beta, C);

    if (M == 16 && K == 16)
        return multiplyColumns<16, 16> (N, A, B, beta, C);

    if (M == 0 || N == 0)
        return;

    cblas_sgemm (CblasColMajor, CblasNoTrans, CblasNoTrans, static_cast<int> (M), static_cast<int> (N),
                 static_cast<int> (K), 1.0f, A, static_cast<int> (lda), B, static_cast<int> (ldb), beta, C,
                 static_cast<int> (ldc));
}
