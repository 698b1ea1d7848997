/*
 * Designs the low-pass filters used for resampling and finds the tap that marks their delay.
 */
#include "FIRFilterSettings.h"

#include "dsp/fft/SpectralFunctions.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace Sorvik
{
template <typename T>
void designHalfbandFIR (T* coefficients, int length, int window)
{
    if (length <= 0)
        return;

    // An unknown window code writes nothing; starting from zeros turns that into a silent filter, not garbage.
    std::vector<T> windowValues (static_cast<std::size_t> (length), T (0));
    fillWindow (windowValues.data(), length, window);

    const T pi = std::numbers::pi_v<T>;
    const T centre = static_cast<T> (length - 1) / T (2);

    for (int i = 0; i < length; ++i)
    {
        const T distance = static_cast<T> (i) - centre;
        // At distance 0 the formula would be 0 / 0, so its limit 0.5 is used. At distance 1 it
        // gives 1 / pi, about 0.318, and at even distances the sine is practically zero. An even
        // length has its centre between two taps and does not reach the special case.
        const T ideal = distance == T (0) ? T (0.5) : std::sin (pi / T (2) * distance) / (pi * distance);
        coefficients[i] = ideal * windowValues[static_cast<std::size_t> (i)];
    }
}

template <typename T>
int findFIRPeak (const T* coefficients, int length)
{
    if (length < 2)
        return 0;

    int smallest = 0;
    int largest = 0;

    for (int i = 1; i < length; ++i)
    {
        if (coefficients[i] < coefficients[smallest])
            smallest = i;

        if (coefficients[i] > coefficients[largest])
            largest = i;
    }

    // Comparing both extremes by magnitude also finds the peak of an inverted filter.
    return std::abs (coefficients[largest]) < std::abs (coefficients[smallest]) ? smallest : largest;
}

template void designHalfbandFIR<float> (float*, int, int);
template void designHalfbandFIR<double> (double*, int, int);
template int findFIRPeak<float> (const float*, int);
template int findFIRPeak<double> (const double*, int);
} // namespace Sorvik
