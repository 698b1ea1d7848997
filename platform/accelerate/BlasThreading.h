#pragma once

#include <cblas.h>

namespace kestrune::platform
{
/**
    Loads OpenBLAS (our stand-in for Accelerate's BLAS) if it is not loaded yet and makes it run every product on
    the calling thread. OpenBLAS would otherwise hand larger products to its own worker threads, and an audio thread
    must not wake other threads and wait for them. Process-wide and idempotent: the first call loads and configures,
    later calls do nothing. Call it off the audio thread, before the first product there.

    OpenBLAS is not a load-time dependency: loading it starts a pool of a thread per core, each spinning for a
    while, which every process that loads the plug-in (a host's scan included) would pay although only the
    training multiplies matrices. cblas_sgemm is ours, and loads it on its first call; where it cannot be loaded,
    the products run in plainSgemm and a line on the standard error says so once.
*/
void useSingleThreadedBlas() noexcept;

/** True once OpenBLAS is loaded into the process, by this or anything else. */
bool blasLoaded() noexcept;

/** What cblas_sgemm computes, C = alpha op (A) op (B) + beta C, in plain loops (beta 0 never reads C). */
void plainSgemm (CBLAS_ORDER order, CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, int M, int N, int K, float alpha,
                 const float* A, int lda, const float* B, int ldb, float beta, float* C, int ldc) noexcept;
} // namespace kestrune::platform
