#pragma once

// The dot products of the recording resampler, written with the compiler's generic vectors of four doubles. This
// header is compiled twice: in SampleRateConversion.cpp for the baseline instruction set (each vector is two SSE2
// registers) and in SampleRateConversionAvx2.cpp with AVX2 and FMA (one register), each time into the namespace
// SORVIK_RECORDING_KERNELS. The taps' order of summation differs from a scalar loop's, which the resampler's
// tolerance allows.

#include <cstring>

// The vectors never cross a call between the two builds (each build's functions stay in its own file), so the
// warning that their passing differs between instruction sets does not apply. GCC gives it at the end of the
// file that includes this one, so it stays off there.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Sorvik::SORVIK_RECORDING_KERNELS
{
using Doubles = double __attribute__ ((vector_size (32)));

inline Doubles widen (const float* samples) noexcept
{
    return Doubles { samples[0], samples[1], samples[2], samples[3] };
}

inline Doubles load (const double* values) noexcept
{
    Doubles vector;
    std::memcpy (&vector, values, sizeof (vector));
    return vector;
}

inline double total (Doubles sums) noexcept
{
    return (sums[0] + sums[2]) + (sums[1] + sums[3]);
}

/** The sum of samples[k] × row[k] for k in [0, count). */
inline double dotRow (const float* samples, const double* row, int count) noexcept
{
    Doubles first {}, second {};
    int k = 0;

    for (; k + 8 <= count; k += 8)
    {
        first += widen (samples + k) * load (row + k);
        second += widen (samples + k + 4) * load (row + k + 4);
    }

    double sum = total (first + second);

    for (; k < count; ++k)
        sum += static_cast<double> (samples[k]) * row[k];

    return sum;
}

/** The three sums of samples[k] × row[k] over the three rows, for k in [0, count), into sums. */
inline void dotThreeRows (const float* samples, const double* before, const double* at, const double* after, int count,
                          double* sums) noexcept
{
    Doubles a {}, b {}, c {};
    int k = 0;

    for (; k + 4 <= count; k += 4)
    {
        const auto x = widen (samples + k);
        a += x * load (before + k);
        b += x * load (at + k);
        c += x * load (after + k);
    }

    sums[0] = total (a);
    sums[1] = total (b);
    sums[2] = total (c);

    for (; k < count; ++k)
    {
        const auto x = static_cast<double> (samples[k]);
        sums[0] += x * before[k];
        sums[1] += x * at[k];
        sums[2] += x * after[k];
    }
}
} // namespace Sorvik::SORVIK_RECORDING_KERNELS
