#pragma once

#include <cstddef>

/**
    C <- A * B + beta * C for single-precision column-major matrices A (M x K), B (K x N) and C (M x N), neither
    transposed. beta is 0 (C is overwritten without being read, so it may hold NaN) or 1 (accumulate); any other
    value scales C.

    Every shape runs on our own kernels, on the calling thread: the products run on the audio thread, and a BLAS
    library may take a mutex on every call (OpenBLAS does, even single-threaded and uncontended). The shapes a
    captured model of 4, 8 or 16 channels produces - (M, K) = (4, 1), (8, 1), (16, 1), (1, 4), (1, 8), (4, 4),
    (4, 8), (8, 8), (8, 16) and (16, 16) - run fully unrolled kernels when the operands are packed (lda = M,
    ldb = K, ldc = M); every other shape or layout runs a kernel that keeps up to 16 rows of a column of C in
    registers and honours the leading dimensions. Allocates nothing, takes no lock, throws nothing.
*/
void matMul (std::size_t M, std::size_t N, std::size_t K, const float* A, std::size_t lda, const float* B,
             std::size_t ldb, float beta, float* C, std::size_t ldc) noexcept;
