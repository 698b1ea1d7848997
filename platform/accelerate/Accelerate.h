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

    /*
        Element-wise vector arithmetic, C[n * IC] = A[n * IA] op B[n * IB] for n = 0 ... N - 1. A stride of 0 repeats
        one element. C may be A or B itself with the same stride (in place). Note the operand order of the two
        non-commutative ones: the subtrahend and the divisor come first.
    */
    /** C = A + B. */
    void vDSP_vadd (const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC,
                    vDSP_Length N);
    /** C = A - B, called as vDSP_vsub (B, IB, A, IA, C, IC, N). */
    void vDSP_vsub (const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC,
                    vDSP_Length N);
    /** C = A * B. */
    void vDSP_vmul (const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC,
                    vDSP_Length N);
    /** C = A / B, called as vDSP_vdiv (B, IB, A, IA, C, IC, N). */
    void vDSP_vdiv (const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC,
                    vDSP_Length N);

    /** *C = the sum of A[n * IA] for n = 0 ... N - 1 (0 for N = 0). */
    void vDSP_sve (const float* A, vDSP_Stride IA, float* C, vDSP_Length N);

    /** *C = the largest of A[n * IA] for n = 0 ... N - 1 (minus infinity for N = 0). */
    void vDSP_maxv (const float* A, vDSP_Stride IA, float* C, vDSP_Length N);

    /** y[i] = tanh (x[i]) for i = 0 ... *n - 1, to single-precision accuracy; y may be x (in place). */
    void vvtanhf (float* y, const float* x, const int* n);

#ifdef __cplusplus
}
#endif
