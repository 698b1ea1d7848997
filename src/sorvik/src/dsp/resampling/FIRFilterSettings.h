#pragma once

#include <cstdint>

namespace Sorvik
{
/** Lengths and window types (WindowFunction values) of the two filters of an FIR over- or undersampling
    wrapper: the interpolation filter that follows the zero-stuffing, and the anti-aliasing filter in front of
    the decimation. */
struct FIRFilterSettings
{
    std::int32_t interpolationFilterLength;
    std::int32_t decimationFilterLength;
    std::int32_t interpolationWindow;
    std::int32_t decimationWindow;
};

/** 129-tap Kaiser (beta = 3 pi) half-bands for both filters: the one value every owner uses. A plain constant,
    so each unit that includes this header holds its own copy. */
constexpr FIRFilterSettings DefaultFIRFilterSettings { 129, 129, 11, 11 };

/**
    Windowed-sinc half-band low-pass of `length` taps in T precision: cut-off at a quarter of the sampling rate,
    unity gain at DC (before windowing the centre tap of an odd length is exactly 0.5). A window code outside 0
    to 15 gives an all-zero filter. Allocates; meant for construction, not the audio thread.
*/
template <typename T>
void designHalfbandFIR (T* coefficients, int length, int window);

/** Index of the tap of largest magnitude (the smallest tap wins only when strictly larger in magnitude than
    the largest; the first of equal taps is taken), which for a linear-phase design is its group delay. A design
    of fewer than 2 taps has peak 0. */
template <typename T>
int findFIRPeak (const T* coefficients, int length);

extern template void designHalfbandFIR<float> (float*, int, int);
extern template void designHalfbandFIR<double> (double*, int, int);
extern template int findFIRPeak<float> (const float*, int);
extern template int findFIRPeak<double> (const double*, int);
} // namespace Sorvik
