#pragma once

#include <cstddef>

namespace Sorvik
{
/**
    A real-input FFT of power-of-two size with float and double entry points.

    Interleaved layout: n + 2 values, bin k as (re, im) at 2k and 2k + 1 with Ooura's sign
    (im = +sum x[j] sin (2 pi j k / n)); the imaginary parts of bins 0 and n/2 are 0.
    Split layout: re[k] and im[k], k = 0 .. n/2, with the usual DFT sign (im = -sum x[j] sin (...)).
    Forward transforms are unnormalised; inverse transforms undo them exactly.
*/
class BaseFFTProcessor
{
public:
    virtual ~BaseFFTProcessor() = default;

    virtual void setSize (std::size_t newSize) = 0;

    virtual void forwardInPlace (float* data) noexcept = 0;
    virtual void forward (const float* input, float* output) noexcept = 0;
    virtual void forwardSplit (const float* input, float* re, float* im) noexcept = 0;
    virtual void inverseSplit (float* output, const float* re, const float* im) noexcept = 0;

    virtual void forwardInPlace (double* data) noexcept = 0;
    virtual void forward (const double* input, double* output) noexcept = 0;
    virtual void forwardSplit (const double* input, double* re, double* im) noexcept = 0;
    virtual void inverseSplit (double* output, const double* re, const double* im) noexcept = 0;
};
} // namespace Sorvik
