/*
 * Computes the coefficients of one filter section from the settings in its record. The pole pair
 * comes first, from damping and angular frequency; sums over that denominator then feed the
 * numerator formulas, which solve for a wanted magnitude at chosen frequencies. Shelves discard
 * the pole pair and build a first-order section from two corners instead. Nothing is kept between
 * calls, so a changed setting takes effect only after another call.
 */
#include "BiquadDesign.h"

#include <cmath>
#include <numbers>

namespace Sorvik
{
namespace
{
/** Pole (or zero) coefficient of a matched first-order section, from beta of its analog corner. */
double firstOrderCoefficient (double beta)
{
    // The root is real for beta of at least -0.5; beta = 0 gives 0, and large beta approaches -1
    // without reaching it, which keeps a pole inside the unit circle.
    return -beta / (std::sqrt (2.0 * beta + 1.0) + beta + 1.0);
}

// For positive x, 2 beta + 1 equals 4 (x + 1) / pi^2, so the root in firstOrderCoefficient stays
// real.
double shelfBeta (double x)
{
    constexpr double piSquared = std::numbers::pi * std::numbers::pi;
    return (x + 1.0) * 2.0 / piSquared - 0.5;
}
} // namespace

void designBiquad (BiquadDesign& design)
{
    constexpr double pi = std::numbers::pi;
    const auto type = (BiquadType) design.type;

    // Ratio and limit in single precision; a NaN ratio fails the comparison and takes the limit.
    const float ratio = design.frequency / design.sampleRate;
    const float limited = ratio < 0.7f ? ratio : 0.7f;
    const double w = 2.0 * pi * (double) limited;

    float e = 2.0f * design.q;

    if (type == BiquadType::Peak)
        e *= std::sqrt (design.gain);

    // Damping is 1 / (2 q), so q = 0.5 gives exactly 1. A peak with q = 1 and gain 4 has e = 4 and
    // damping 0.25.
    const double zeta = 1.0 / (double) e;

    const double p = std::exp (-zeta * w);
    // Up to damping 1 the poles are a complex pair; beyond it they are two real ones and cosh
    // takes over, so neither root gets a negative argument.
    double a1 = zeta <= 1.0 ? -2.0 * p * std::cos (std::sqrt (1.0 - zeta * zeta) * w)
                            : -2.0 * p * std::cosh (std::sqrt (zeta * zeta - 1.0) * w);
    double a2 = std::exp (-2.0 * zeta * w);

    const double sinHalf = std::sin (w / 2.0);
    const double phi1 = sinHalf * sinHalf;
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;
    // r and h are the denominator at z = 1 and z = -1, that is at DC and at half the rate.
    const double r = 1.0 + a1 + a2;
    const double h = 1.0 - a1 + a2;
    const double A0 = r * r;
    const double A1 = h * h;
    const double A2 = -4.0 * a2;
    // R1 is the denominator's squared magnitude at the design frequency, and R2 its slope there
    // with respect to phi1.
    const double R1 = A0 * phi0 + A1 * phi1 + A2 * phi2;
    const double R2 = -A0 + A1 + 4.0 * (phi0 - phi1) * A2;
    const double W = std::sqrt ((1.0 - w * w) * (1.0 - w * w) + w * w / (zeta * zeta));
    const double Q = design.q;
    const double G = design.gain;

    double b0 = design.b0;
    double b1 = design.b1;
    double b2 = design.b2;

    switch (type)
    {
        case BiquadType::LowPass:
            if (design.alternativeNumerator)
            {
                b0 = (h * w * w / W + r) / 2.0;
                b1 = r - b0;
            }
            else
            {
                // b0 + b1 equals |r|, which gives unity gain at DC, while the root sets the gain
                // at the design frequency to Q.
                b0 = (std::sqrt ((R1 * Q * Q - A0 * phi0) / phi1) + std::abs (r)) / 2.0;
                b1 = std::abs (r) - b0;
            }
            b2 = 0.0;
            break;

        case BiquadType::HighPass:
            b0 = design.alternativeNumerator ? h / (4.0 * W) : Q * std::sqrt (R1) / (4.0 * phi1);
            b1 = -2.0 * b0;
            b2 = b0;
            break;

        case BiquadType::BandPass:
            if (design.alternativeNumerator)
            {
                b1 = -h * (w / Q) / (2.0 * std::sqrt ((1.0 - w * w) * (1.0 - w * w) + w * w / (Q * Q)));
                b0 = (r / (pi * w * Q) - b1) / 2.0;
            }
            else
            {
                // Matching both R1 and R2 gives gain 1 at the design frequency and a level slope,
                // so the peak sits there.
                const double B2 = (R1 - R2 * phi1) / (4.0 * phi1 * phi1);
                b1 = -std::sqrt (4.0 * (phi1 - phi0) * B2 + R2) / 2.0;
                b0 = (std::sqrt (b1 * b1 + B2) - b1) / 2.0;
            }
            b2 = -b0 - b1;
            break;

        case BiquadType::Peak:
        {
            // Demands gain 1 at DC and G, with a level slope, at the design frequency. With G = 1,
            // B2 reduces to A2 and root to h, so b0 = 1, b1 = a1, b2 = a2 and the section is flat.
            const double B2 = (R1 * G * G - R2 * G * G * phi1 - A0) / (4.0 * phi1 * phi1);
            const double root = std::sqrt (4.0 * (phi1 - phi0) * B2 + A0 + R2 * G * G);
            const double m = (std::abs (r) + root) / 2.0;
            b0 = (std::sqrt (m * m + B2) + m) / 2.0;
            b1 = (std::abs (r) - root) / 2.0;
            b2 = -B2 / (4.0 * b0);
            break;
        }

        case BiquadType::HighShelf:
        case BiquadType::LowShelf:
        {
            // First order: the pole and zero corners sit a factor sqrt (G) either side of the frequency.
            const bool high = type == BiquadType::HighShelf;
            const double poleAlpha = firstOrderCoefficient (shelfBeta (high ? 1.0 / (w * w * G) : G / (w * w)));
            const double zeroAlpha = firstOrderCoefficient (shelfBeta (high ? G / (w * w) : 1.0 / (w * w * G)));
            a1 = poleAlpha;
            a2 = 0.0;
            // Scaled so that the gain at DC is 1 for a high shelf and G for a low one.
            b0 = (high ? 1.0 : G) * (1.0 + poleAlpha) / (1.0 + zeroAlpha);
            b1 = zeroAlpha * b0;
            b2 = 0.0;
            break;
        }

        default:
            break;
    }

    design.a1 = a1;
    design.a2 = a2;
    design.b0 = b0 * design.outputGain;
    design.b1 = b1 * design.outputGain;
    design.b2 = b2 * design.outputGain;
}
} // namespace Sorvik
