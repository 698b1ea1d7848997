#pragma once

/*
    The part of Apple's Accelerate framework that this system calls, for platforms without it. BLAS comes from
    OpenBLAS's CBLAS interface (the same cblas_* names and argument order); the vDSP functions are our own, written
    from what their callers expect of them. Only functions something here calls are declared; the header is plain
    C so that C sources can use it too.
*/

#include <cblas.h>

#ifdef __cplusplus
extern "C"
{
#endif

    /** Distance between successive elements of a vDSP operand, in elements; may be negative. */
    typedef long vDSP_Stride;

    /** Element count of a vDSP operation. */
    typedef unsigned long vDSP_Length;

    /**
        Vector times scalar: C[n * IC] = A[n * IA] * B[0] for n = 0 ... N - 1. C may be A itself (same stride), which
        is how the runtime scales a block in place.
    */
    void vDSP_vsmul (const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N);

#ifdef __cplusplus
}
#endif
