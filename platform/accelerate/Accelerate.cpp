#include "accelerate/Accelerate.h"

extern "C" void vDSP_vsmul (const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    // Read the scalar once: C may alias B's storage as well as A's.
    const float scale = *B;

    if (IA == 1 && IC == 1)
    {
        // The common unit-stride case as a plain loop the compiler vectorises.
        for (vDSP_Length n = 0; n < N; ++n)
            C[n] = A[n] * scale;

        return;
    }

    for (vDSP_Length n = 0; n < N; ++n)
        C[static_cast<vDSP_Stride> (n) * IC] = A[static_cast<vDSP_Stride> (n) * IA] * scale;
}
