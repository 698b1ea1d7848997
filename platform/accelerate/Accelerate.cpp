#include "accelerate/Accelerate.h"

#include <cmath>
#include <cstdint>
#include <cstring>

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

namespace
{
// Unit strides take a plain loop the compiler vectorises (once per instruction set the processor may have); any
// other stride, 0 included, takes the general indexed loop.
template <typename Op>
inline void elementWise (const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC,
                         vDSP_Length N, Op op)
{
    if (IA == 1 && IB == 1 && IC == 1)
    {
        for (vDSP_Length n = 0; n < N; ++n)
            C[n] = op (A[n], B[n]);
        return;
    }

    for (vDSP_Length n = 0; n < N; ++n)
    {
        const auto i = static_cast<vDSP_Stride> (n);
        C[i * IC] = op (A[i * IA], B[i * IB]);
    }
}
} // namespace

// A clone per instruction set, chosen once when the program loads. The sanitizers' runtimes are not ready that
// early (the chooser would run instrumented before them), so their builds keep the baseline only.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KESTRUNE_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_SANITIZED_BUILD 1
#endif

// Clang before 15 names the chooser of a cloned function "<name>.ifunc", which callers in other files cannot
// reach, so its builds keep the baseline too.
#if defined(KESTRUNE_SANITIZED_BUILD) || (defined(__clang__) && __clang_major__ < 15)
#define KESTRUNE_VECTOR_CLONES
#else
#define KESTRUNE_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif

extern "C" KESTRUNE_VECTOR_CLONES void vDSP_vadd (const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB,
                                                  float* C, vDSP_Stride IC, vDSP_Length N)
{
    elementWise (A, IA, B, IB, C, IC, N, [] (float a, float b) { return a + b; });
}

extern "C" KESTRUNE_VECTOR_CLONES void vDSP_vsub (const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA,
                                                  float* C, vDSP_Stride IC, vDSP_Length N)
{
    elementWise (A, IA, B, IB, C, IC, N, [] (float a, float b) { return a - b; });
}

extern "C" KESTRUNE_VECTOR_CLONES void vDSP_vmul (const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB,
                                                  float* C, vDSP_Stride IC, vDSP_Length N)
{
    elementWise (A, IA, B, IB, C, IC, N, [] (float a, float b) { return a * b; });
}

extern "C" KESTRUNE_VECTOR_CLONES void vDSP_vdiv (const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA,
                                                  float* C, vDSP_Stride IC, vDSP_Length N)
{
    elementWise (A, IA, B, IB, C, IC, N, [] (float a, float b) { return a / b; });
}

extern "C" void vDSP_sve (const float* A, vDSP_Stride IA, float* C, vDSP_Length N)
{
    // Eight running sums: vectorisable without reassociating a single accumulator, and more accurate than one.
    float lanes[8] = {};
    vDSP_Length n = 0;
    if (IA == 1)
        for (; n + 8 <= N; n += 8)
            for (int k = 0; k < 8; ++k)
                lanes[k] += A[n + static_cast<vDSP_Length> (k)];

    float sum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    for (; n < N; ++n)
        sum += A[static_cast<vDSP_Stride> (n) * IA];
    *C = sum;
}

extern "C" void vDSP_maxv (const float* A, vDSP_Stride IA, float* C, vDSP_Length N)
{
    float max = -INFINITY;
    for (vDSP_Length n = 0; n < N; ++n)
    {
        const float a = A[static_cast<vDSP_Stride> (n) * IA];
        max = a > max ? a : max;
    }
    *C = max;
}

namespace
{
uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

float floatOf (uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

/** condition ? a : b by a bit mask: a select the vectoriser takes in every clone, where `?:` may stay a branch. */
inline float pick (bool condition, float a, float b)
{
    const uint32_t mask = 0u - static_cast<uint32_t> (condition);
    return floatOf ((bitsOf (a) & mask) | (bitsOf (b) & ~mask));
}

/** e^x for 0 <= x <= 80: x = n ln 2 + r with |r| <= ln 2 / 2, e^r by its series to r^7 (error below 1e-8). */
inline float expNonNegative (float x)
{
    const int n = static_cast<int> (x * 1.44269504f + 0.5f);
    const float fn = static_cast<float> (n);
    // ln 2 split in two so that n * the high part is exact.
    const float r = (x - fn * 0.693145751953125f) - fn * 1.428606765330187e-06f;
    float p = 1.0f / 5040.0f;
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    return p * floatOf (static_cast<uint32_t> (n + 127) << 23);
}

inline float tanhOne (float x)
{
    const float a = std::fabs (x);

    // Near zero the odd series (to x^15; the next term is below 1e-8 relative at 0.5) avoids the cancellation of
    // the exponential form.
    const float a2 = a * a;
    float s = -929569.0f / 638512875.0f;
    s = s * a2 + 21844.0f / 6081075.0f;
    s = s * a2 - 1382.0f / 155925.0f;
    s = s * a2 + 62.0f / 2835.0f;
    s = s * a2 - 17.0f / 315.0f;
    s = s * a2 + 2.0f / 15.0f;
    s = s * a2 - 1.0f / 3.0f;
    const float small = a + a * a2 * s;

    // Beyond, 1 - 2 / (e^2a + 1), which is exactly 1 in single precision from 2a = 20 on; the exponent is capped at
    // 80 so that e stays finite. Both forms are computed for every element and one is chosen, which lets the loop
    // run on vectors. NaN falls through to the second form and stays NaN.
    const float e = expNonNegative (pick (a < 40.0f, 2.0f * a, 80.0f));
    const float large = 1.0f - 2.0f / (e + 1.0f);

    const float magnitude = pick (a < 0.5f, small, pick (a != a, a, large));
    return std::copysign (magnitude, x);
}
} // namespace

extern "C" KESTRUNE_VECTOR_CLONES void vvtanhf (float* y, const float* x, const int* n)
{
    const int count = *n;
    for (int i = 0; i < count; ++i)
        y[i] = tanhOne (x[i]);
}
