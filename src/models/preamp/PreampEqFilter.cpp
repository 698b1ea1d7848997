#include "PreampEqFilter.h"

#include <cmath>

namespace Sorvik
{
PreampEqFilter::PreampEqFilter()
{
    settings[bass] = 0.5f;
    settings[treble] = 0.5f;
    settings[level] = 0.5f;

    // Designed once at the framework's initial 44100 Hz, so the filter plays flat before any rate is set.
    designAnalog (settings[bass], settings[treble], settings[level], analogDenominator, analogNumerator);
    bilinearTransform (analogDenominator, analogNumerator, a, b, (double) getSampleRate());
}

PreampEqFilter::~PreampEqFilter() = default;

void PreampEqFilter::updateCoefficients()
{
    designAnalog (settings[bass], settings[treble], settings[level], analogDenominator, analogNumerator);
    bilinearTransform (analogDenominator, analogNumerator, a, b, (double) getSampleRate());
    notifyCoefficientsChanged();
}

void PreampEqFilter::designAnalog (double B, double T, double V, double* A, double* N) noexcept
{
    // A passive tone stack: d and e are the two halves of the bass potentiometer, h and l those of the treble
    // one, in ohms. Swapping the halves of both turns the denominator into the numerator, hence flat at mid.
    const double d = (1.0 - B) * 100000.0 + 1.0;
    const double e = B * 100000.0 + 1.0;
    const double h = (1.0 - T) * 100000.0 + 10000.0;
    const double l = T * 100000.0 + 10000.0;
    const double g = std::pow (10.0, (36.0 * V - 18.0) / 20.0);

    A[0] = (d + 22000.01) * (h + l);
    A[1] = 1e-9 * d * h * (e + l) + 0.00107800049 * h * (d + e) + 0.00103400047 * l * (d + e) + 2.200001e-5 * h * l
           + 1.4520013200003 * h;
    A[2] = h * (2.06800094e-12 * d * e + 1.03400047e-12 * l * (d + e) + 6.82440620400141e-8 * (d + e));

    N[0] = g * ((e + 22000.01) * (h + l));
    N[1] = g
           * (1e-9 * e * l * (d + h) + 0.00103400047 * h * (d + e) + 0.00107800049 * l * (d + e) + 2.200001e-5 * h * l
              + 1.4520013200003 * l);
    N[2] = g * (l * (2.06800094e-12 * d * e + 1.03400047e-12 * h * (d + e) + 6.82440620400141e-8 * (d + e)));
}
} // namespace Sorvik
