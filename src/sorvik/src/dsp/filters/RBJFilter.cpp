/*
 * Turns a section's type, frequency, gains and Q into normalised digital coefficients. Shared
 * terms come first, the type then selects six raw values, and these are divided by a0 and stored
 * where the base class's processing reads them. The running state is not touched, so a redesign
 * between two blocks carries on from the same history.
 */
#include "RBJFilter.h"

#include <cmath>
#include <numbers>

namespace Sorvik
{
template <typename T, template <typename, int> class Structure>
RBJFilter<T, Structure>::RBJFilter()
{
    // Inside the constructor this call runs this class's own version; the member defaults and the
    // base's 44100 Hz are already in place.
    updateCoefficients();
}

template <typename T, template <typename, int> class Structure>
RBJFilter<T, Structure>::~RBJFilter() = default;

template <typename T, template <typename, int> class Structure>
void RBJFilter<T, Structure>::updateCoefficients()
{
    if (type < (int) RBJType::LowPass || type > (int) RBJType::AllPass)
        return;

    // A is the square root of the linear gain, because peak and shelves reach A * A: 6 dB gives A
    // = 1.413 and a full gain of about 1.995.
    const T A = std::pow (T (10), gain / T (40));
    // 1000 Hz at 44100 Hz gives w0 = 0.1425 and, with Q 0.7071, alpha = 0.1004. `q` is a divisor
    // and must not be zero.
    const T w0 = T (2) * std::numbers::pi_v<T> * frequency / (T) this->sampleRate;
    const T sn = std::sin (w0);
    const T cs = std::cos (w0);
    const T alpha = sn / (T (2) * q);
    const T shelf = T (2) * std::sqrt (A) * alpha;

    T b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;

    switch ((RBJType) type)
    {
        case RBJType::LowPass:
            // Both b0 + b1 + b2 and a0 + a1 + a2 come to 2 (1 - cs), so the gain at DC is 1.
            b0 = (T (1) - cs) / T (2);
            b1 = T (1) - cs;
            b2 = (T (1) - cs) / T (2);
            a0 = T (1) + alpha;
            a1 = T (-2) * cs;
            a2 = T (1) - alpha;
            break;

        case RBJType::HighPass:
            b0 = (T (1) + cs) / T (2);
            b1 = -(T (1) + cs);
            b2 = (T (1) + cs) / T (2);
            a0 = T (1) + alpha;
            a1 = T (-2) * cs;
            a2 = T (1) - alpha;
            break;

        case RBJType::BandPass:
            b0 = alpha;
            b1 = T (0);
            b2 = -alpha;
            a0 = T (1) + alpha;
            a1 = T (-2) * cs;
            a2 = T (1) - alpha;
            break;

        case RBJType::Notch:
            b0 = T (1);
            b1 = T (-2) * cs;
            b2 = T (1);
            a0 = T (1) + alpha;
            a1 = T (-2) * cs;
            a2 = T (1) - alpha;
            break;

        case RBJType::LowShelf:
            // These sums give a gain of A * A at DC and 1 at half the sample rate; the high shelf
            // swaps the two ends.
            b0 = A * ((A + T (1)) - (A - T (1)) * cs + shelf);
            b1 = T (2) * A * ((A - T (1)) - (A + T (1)) * cs);
            b2 = A * ((A + T (1)) - (A - T (1)) * cs - shelf);
            a0 = (A + T (1)) + (A - T (1)) * cs + shelf;
            a1 = T (-2) * ((A - T (1)) + (A + T (1)) * cs);
            a2 = (A + T (1)) + (A - T (1)) * cs - shelf;
            break;

        case RBJType::HighShelf:
            b0 = A * ((A + T (1)) + (A - T (1)) * cs + shelf);
            b1 = T (-2) * A * ((A - T (1)) + (A + T (1)) * cs);
            b2 = A * ((A + T (1)) + (A - T (1)) * cs - shelf);
            a0 = (A + T (1)) - (A - T (1)) * cs + shelf;
            a1 = T (2) * ((A - T (1)) - (A + T (1)) * cs);
            a2 = (A + T (1)) - (A - T (1)) * cs - shelf;
            break;

        case RBJType::Peak:
            b0 = T (1) + alpha * A;
            b1 = T (-2) * cs;
            b2 = T (1) - alpha * A;
            a0 = T (1) + alpha / A;
            a1 = T (-2) * cs;
            a2 = T (1) - alpha / A;
            break;

        case RBJType::AllPass:
            // The numerator is the denominator in reverse order, so only the phase changes, not
            // the level.
            b0 = T (1) - alpha;
            b1 = T (-2) * cs;
            b2 = T (1) + alpha;
            a0 = T (1) + alpha;
            a1 = T (-2) * cs;
            a2 = T (1) - alpha;
            break;
    }

    auto& a = this->coefficients.a;
    auto& b = this->coefficients.b;

    if (! enabled)
    {
        // These values copy the input, so a disabled section ignores `outputGain` as well.
        a[0] = T (1);
        a[1] = T (0);
        a[2] = T (0);
        b[0] = T (1);
        b[1] = T (0);
        b[2] = T (0);
        return;
    }

    // This is a plain amplitude, hence 20 and not 40. It scales only the numerator, which leaves
    // the poles where they are.
    const T g = std::pow (T (10), outputGain / T (20));
    a[0] = T (1);
    a[1] = a1 / a0;
    a[2] = a2 / a0;
    b[0] = g * b0 / a0;
    b[1] = g * b1 / a0;
    b[2] = g * b2 / a0;
}

template class RBJFilter<double, TDFII>;
} // namespace Sorvik
