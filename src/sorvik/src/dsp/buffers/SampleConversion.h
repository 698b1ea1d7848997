#pragma once

#include <emmintrin.h>

namespace Sorvik
{
/**
    Sample arrays from one precision to the other, four samples per step. Each sample is converted as a plain
    cast would (to float: rounded in the current rounding mode; to double: exactly), so these are drop-in for
    the element-wise loops, which the compiler leaves scalar at our optimisation level. Source and destination
    may not overlap.
*/
inline void convertSamples (const double* source, float* destination, int numSamples) noexcept
{
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 low = _mm_cvtpd_ps (_mm_loadu_pd (source + i));
        const __m128 high = _mm_cvtpd_ps (_mm_loadu_pd (source + i + 2));
        _mm_storeu_ps (destination + i, _mm_movelh_ps (low, high));
    }

    for (; i < numSamples; ++i)
        destination[i] = static_cast<float> (source[i]);
}

inline void convertSamples (const float* source, double* destination, int numSamples) noexcept
{
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 samples = _mm_loadu_ps (source + i);
        _mm_storeu_pd (destination + i, _mm_cvtps_pd (samples));
        _mm_storeu_pd (destination + i + 2, _mm_cvtps_pd (_mm_movehl_ps (samples, samples)));
    }

    for (; i < numSamples; ++i)
        destination[i] = static_cast<double> (source[i]);
}
} // namespace Sorvik
