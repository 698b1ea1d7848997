#pragma once

#include <cstddef>

/**
    C <- A * B + beta * C for single-precision column-major matrices A (M x K), B (K x N) and C (M x N), neither
    transposed. beta is 0 (C is overwritten without being read, so it may hold NaN) or 1 (accumulate); any other
    value scales C.

    The shapes a captured model of 8 or 16 channels produces - (M, K) = (8, 1), (16, 1), (1, 8), (8, 8), (8, 16) and
    (16, 16) - run unrolled kernels that take the operands as packed (lda = M, ldb = K, ldc = M); every other shape
    goes to cblas_sgemm with the given leading dimensions. Allocates nothing and takes no lock of its own.
*/
void matMul (std::size_t M, std::size_t N, std::size_t K, const float* A, std::size_t lda, const float* B,
             std::size_t ldb, float beta, float* C, std::size_t ldc) noexcept;
