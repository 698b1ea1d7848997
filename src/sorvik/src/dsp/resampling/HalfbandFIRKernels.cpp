/*
 * Runs the shared correlation loop on 16-byte vectors as the road for CPUs without AVX2, and
 * prepares what the AVX2 road needs: its tap layout and the CPU query.
 */
#include "HalfbandFIRKernels.h"

#include "HalfbandFIRKernelBody.h"

#include <cstring>

namespace Sorvik::HalfbandFIRKernels
{
namespace
{
// x86-64 always has SSE2: 16-byte vectors, a multiply and an add per tap.
template <typename T>
struct Sse2Lanes
{
    typedef T V __attribute__ ((vector_size (16)));
    static constexpr int width = static_cast<int> (16 / sizeof (T));

    static inline V zero() noexcept
    {
        return V {};
    }
    static inline V broadcast (T c) noexcept
    {
        return V {} + c;
    }
    static inline V load (const T* p) noexcept
    {
        V v;
        std::memcpy (&v, p, sizeof (V));
        return v;
    }
    static inline V madd (V c, V x, V acc) noexcept
    {
        return acc + c * x;
    }
};
} // namespace

void correlateBaseline (const float* taps, int numTaps, const float* source, float* out, int count) noexcept
{
    correlateWith<float, Sse2Lanes<float>> (taps, numTaps, source, out, count);
}

void correlateBaseline (const double* taps, int numTaps, const double* source, double* out, int count) noexcept
{
    correlateWith<double, Sse2Lanes<double>> (taps, numTaps, source, out, count);
}

namespace
{
template <typename T>
void layOut (const T* taps, int numTaps, T* laid) noexcept
{
    // Must equal the AVX2 lane width (8 floats or 4 doubles), since correlateLaid loads one row of
    // this many values per step.
    constexpr int lanes = static_cast<int> (32 / sizeof (T));
    const int steps = numTaps + lanes - 1;

    // With three double taps there are 3 + 4 - 1 = 6 rows: row 0 is t0 0 0 0, row 2 is t2 t1 t0 0,
    // row 5 is 0 0 0 t2.
    for (int u = 0; u < steps; ++u)
        for (int l = 0; l < lanes; ++l)
            laid[u * lanes + l] = u - l >= 0 && u - l < numTaps ? taps[u - l] : T (0);
}
} // namespace

int laidTapsLength (int numTaps, int bytesPerValue) noexcept
{
    const int lanes = 32 / bytesPerValue;
    // Has to match layOut's loops, which write this many values: 24 for three doubles.
    return (numTaps + lanes - 1) * lanes;
}

void layOutTaps (const float* taps, int numTaps, float* laid) noexcept
{
    layOut (taps, numTaps, laid);
}

void layOutTaps (const double* taps, int numTaps, double* laid) noexcept
{
    layOut (taps, numTaps, laid);
}

bool cpuHasAvx2() noexcept
{
    // Both are required because the AVX2 unit is compiled for both; the answer is kept after the
    // first call.
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
}
} // namespace Sorvik::HalfbandFIRKernels
