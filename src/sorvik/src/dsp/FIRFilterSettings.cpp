/*
 * Designs half-band low-pass filters by the window method and finds a filter's largest tap, whose
 * index the undersampling wrapper takes as the filter's delay. The designer first fills a window,
 * in the precision of the coefficient type, then multiplies it by the ideal response with its
 * cutoff at a quarter of the sample rate. Nothing is rescaled afterwards, so the window's own
 * level goes straight into the filter's gain. The functions share no state.
 */
#include "dsp/FIRFilterSettings.h"

#include "dsp/SpectralFunctions.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <vector>

namespace Sorvik
{
namespace
{
// Sums the power series of the modified Bessel function I0, making each term from the one before
// so that no factorial is formed. For z = 2 the terms run 1, 1, 0.25, 0.0278 and the sum nears
// 2.2796.
double besselI0 (double z)
{
    const double quarterSquare = 0.25 * z * z;
    double sum = 1.0;
    double term = 1.0;

    for (int m = 1; m < 500 && term > 1.0e-15; ++m)
    {
        term *= quarterSquare / (static_cast<double> (m) * static_cast<double> (m));
        sum += term;
    }

    return sum;
}

/* fillWindow's formulas in double precision. The oversampler's filters are designed in double, and a window
   rounded to float already moves the deepest parts of the Kaiser stop band by several dB, which the
   wrapper's measured rejection would show. */
void fillWindowInDoublePrecision (double* buffer, int length, int window)
{
    if (length < 1 || window < 0 || window > 15)
        return;

    const auto type = static_cast<WindowFunction> (window);
    const double pi = std::numbers::pi;
    const double n = length;
    const double e = n - 1.0;
    const double c = e / 2.0;

    // With one sample e and c are 0, and the formulas that divide by them would fail, so the
    // window's peak value is stored instead. For FlatTop that is 4.636, not 1.
    if (length == 1)
    {
        switch (type)
        {
            case WindowFunction::BlackmanHarris3:
                buffer[0] = 0.42323 + 0.49755 + 0.07922;
                return;
            case WindowFunction::FlatTop:
                buffer[0] = 1.0 + 1.93 + 1.29 + 0.388 + 0.028;
                return;
            case WindowFunction::Gaussian:
            case WindowFunction::NormalisedHamming:
            case WindowFunction::Rectangular:
            case WindowFunction::Triangular:
            case WindowFunction::Welch:
                break; // these formulas hold for one sample
            default:
                buffer[0] = 1.0;
                return;
        }
    }

    const auto formula = [&] (double i)
    {
        switch (type)
        {
            case WindowFunction::Bartlett:
                return 1.0 - 2.0 * std::abs (i - c) / e;
            case WindowFunction::BartlettHann:
                return 0.62 - 0.48 * std::abs (i / e - 0.5) - 0.38 * std::cos (2.0 * pi * i / e);
            case WindowFunction::Blackman:
                return 0.42 - 0.5 * std::cos (2.0 * pi * i / e) + 0.08 * std::cos (4.0 * pi * i / e);
            case WindowFunction::BlackmanHarris3:
                return 0.42323 - 0.49755 * std::cos (2.0 * pi * i / e) + 0.07922 * std::cos (4.0 * pi * i / e);
            case WindowFunction::BlackmanHarris4:
                return 0.35875 - 0.48829 * std::cos (2.0 * pi * i / e) + 0.14128 * std::cos (4.0 * pi * i / e)
                       - 0.01168 * std::cos (6.0 * pi * i / e);
            case WindowFunction::Sine:
                return std::sin (pi * i / e);
            case WindowFunction::FlatTop:
                return 1.0 - 1.93 * std::cos (2.0 * pi * i / e) + 1.29 * std::cos (4.0 * pi * i / e)
                       - 0.388 * std::cos (6.0 * pi * i / e) + 0.028 * std::cos (8.0 * pi * i / e);
            case WindowFunction::Gaussian:
                return std::exp (-2.0 * (i - c) * (i - c) / ((3.0 * n) * (3.0 * n)));
            case WindowFunction::Hamming:
                return 0.54 - 0.46 * std::cos (2.0 * pi * i / e);
            case WindowFunction::NormalisedHamming:
                return (25.0 / 46.0 - 21.0 / 46.0 * std::cos (2.0 * pi * i / n)) / (0.54 * n);
            case WindowFunction::Hann:
                return 0.5 * (1.0 - std::cos (2.0 * pi * i / e));
            case WindowFunction::Kaiser:
            {
                const double beta = 3.0 * pi;
                const double x = (i - c) / c;
                // At the two ends x is -1 and 1, so the value there is 1 / besselI0 (beta), small
                // but not zero.
                return besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - x * x))) / besselI0 (beta);
            }
            case WindowFunction::Lanczos:
            {
                const double x = 2.0 * i / e - 1.0;
                return x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
            }
            case WindowFunction::Rectangular:
                return 1.0;
            case WindowFunction::Triangular:
                // The ends are 1 / n, not 0 as with Bartlett: four samples give 0.25, 0.75, 0.75,
                // 0.25.
                return (n / 2.0 - std::abs (i - c)) * 2.0 / n;
            case WindowFunction::Welch:
            {
                const double ratio = (2.0 * i - e) / (e + 2.0);
                return 1.0 - ratio * ratio;
            }
        }

        return 0.0;
    };

    // The two Blackman-Harris windows are computed on the first half and mirrored, as fillWindow does.
    if (type == WindowFunction::BlackmanHarris3 || type == WindowFunction::BlackmanHarris4)
    {
        // Running to length / 2 inclusive reaches the middle of an odd length. An even length goes
        // one past it: with 4 samples, i = 2 writes index 1 again, with a value that is equal but
        // for rounding.
        for (int i = 0; i <= length / 2; ++i)
            buffer[length - 1 - i] = buffer[i] = formula (i);

        return;
    }

    for (int i = 0; i < length; ++i)
        buffer[i] = formula (i);
}
} // namespace

template <typename T>
void designHalfbandFIR (T* coefficients, int length, int window)
{
    if (length <= 0)
        return;

    // An unknown window code writes nothing; starting from zeros turns that into a silent filter, not garbage.
    std::vector<T> windowValues (static_cast<std::size_t> (length), T (0));

    if constexpr (std::is_same_v<T, float>)
        fillWindow (windowValues.data(), length, window);
    else
        fillWindowInDoublePrecision (windowValues.data(), length, window);

    const T pi = std::numbers::pi_v<T>;
    // An odd length puts the centre on a tap. An even one puts it between two, so distance is
    // never 0 there.
    const T centre = static_cast<T> (length - 1) / T (2);

    for (int i = 0; i < length; ++i)
    {
        const T distance = static_cast<T> (i) - centre;
        // At distance 0 the quotient would be 0 / 0, so its limit 0.5 is used. At 1 and 3 the
        // result is about 0.318 and -0.106; at 2 and 4 the sine is zero but for rounding, and
        // HalfbandFIRFilter::setTaps leaves those taps out.
        const T ideal = distance == T (0) ? T (0.5) : std::sin (pi / T (2) * distance) / (pi * distance);
        coefficients[i] = ideal * windowValues[static_cast<std::size_t> (i)];
    }
}

// Tracks the lowest and the highest value and returns the index of the one with the greater
// magnitude. For 0.1, -0.6, 0.5 these are indices 1 and 2, and the result is 1. Among equal values
// the first index stays.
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

    return std::abs (coefficients[largest]) < std::abs (coefficients[smallest]) ? smallest : largest;
}

// The template bodies live in this file, so a further coefficient type needs its own lines here to
// link.
template void designHalfbandFIR<float> (float*, int, int);
template void designHalfbandFIR<double> (double*, int, int);
template int findFIRPeak<float> (const float*, int);
template int findFIRPeak<double> (const double*, int);
} // namespace Sorvik
