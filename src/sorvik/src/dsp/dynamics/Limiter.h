#pragma once

#include "Compressor.h"

namespace Sorvik
{
/**
    Two compressors in series, an output gain and a hard clip at ±1: the first stage rounds off the level, the
    second catches what the first lets through, and the clip guarantees the ceiling whatever the stages do.

    `threshold` and `release` record what the owner configured the second stage with; processing reads only the
    stages and `outputGain`.

    As built: a first stage at −10 dB, 4:1, 2 ms attack, 200 ms release and a second stage at −10 dB, 1000:1,
    0.001 ms attack, 100 ms release, output gain 1, at 44100 Hz.
*/
template <typename T>
class Limiter
{
public:
    Limiter();
    virtual ~Limiter();

    /** Never returns a magnitude above 1 for a finite input. */
    T process (T x);

    void reset();
    void setSampleRate (float newSampleRate);

    Compressor<T> first;
    Compressor<T> second;
    T threshold = T (-10);
    T release = T (100);
    T outputGain = T (1);
};

extern template class Limiter<double>;
} // namespace Sorvik
