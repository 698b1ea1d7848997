/*
 * Chains two compressor stages into an output gain and a clip, passing reset and rate changes to
 * both stages so that they stay in step.
 */
#include "Limiter.h"

#include <algorithm>

namespace Sorvik
{
template <typename T>
Limiter<T>::Limiter()
{
    first.setThreshold (T (-10));
    first.setAttackRelease (T (2), T (200));
    first.setInverseRatio (T (0.25));

    second.setThreshold (threshold);
    second.setAttackRelease (T (0.001), release);
    second.setInverseRatio (T (0.001));
}

template <typename T>
Limiter<T>::~Limiter() = default;

template <typename T>
T Limiter<T>::process (T x)
{
    const T y = first.processSample (x, x);
    // The gain comes before the clip, so it cannot lift the result past the ceiling: 0.5 with a
    // gain of 4 becomes 2 and returns 1.
    return std::clamp (second.processSample (y, y) * outputGain, T (-1), T (1));
}

template <typename T>
void Limiter<T>::reset()
{
    first.reset();
    second.reset();
}

template <typename T>
void Limiter<T>::setSampleRate (float newSampleRate)
{
    first.setSampleRate (newSampleRate);
    second.setSampleRate (newSampleRate);
}

template class Limiter<double>;
} // namespace Sorvik
