#include "MatchedBiquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <emmintrin.h>

namespace Sorvik
{
bool isFullyWet (const MatchedBiquad& s) noexcept
{
    return s.mix > 0.9999f && s.mix < 1.0001f;
}

namespace
{

// Well above Nyquist (0.5): the matched design stays defined there, and the cap only keeps the poles from
// wrapping around the unit circle for absurd ratios.
constexpr float maximumFrequencyRatio = 0.7f;
} // namespace

void computeMatchedBiquad (MatchedBiquad& s) noexcept
{
    // The ratio, the damping and the peak's square root are formed in single precision, like the fields they
    // come from; everything after is double, since the zeros are solved from differences of nearly equal terms.
    const float ratio = std::min (s.frequency / s.sampleRate, maximumFrequencyRatio);
    const double w0 = static_cast<double> (ratio) * 2.0 * std::numbers::pi;

    float damping = s.q + s.q;

    if (s.type == MatchedBiquadType::Peak)
        damping *= std::sqrt (s.gain);

    const double zeta = 1.0 / static_cast<double> (damping);

    // Poles: the prototype's s-plane poles mapped through z = e^(sT). Overdamped prototypes (q < 0.5) have two
    // real poles, hence cosh.
    const double c =
        zeta <= 1.0 ? std::cos (w0 * std::sqrt (1.0 - zeta * zeta)) : std::cosh (w0 * std::sqrt (zeta * zeta - 1.0));
    const double a1 = -2.0 * std::exp (-zeta * w0) * c;
    const double a2 = std::exp (-2.0 * zeta * w0);

    // The squared magnitudes of the denominator at DC, at Nyquist and its cross term, in the sin^2 (w/2) basis
    // in which the zeros are solved for.
    const double sn = std::sin (w0 / 2.0);
    const double phi1 = sn * sn;
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;
    const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const double A2 = -4.0 * a2;
    const double P = A0 * phi0 + A1 * phi1 + A2 * phi2;

    const double Q = s.q;
    const double G = s.gain;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;

    switch (s.type)
    {
        case MatchedBiquadType::LowPass:
        {
            const double B1 = (P * Q * Q - A0 * phi0) / phi1;
            b0 = (std::sqrt (A0) + std::sqrt (B1)) / 2.0;
            b1 = std::sqrt (A0) - b0;
            b2 = 0.0;
            break;
        }

        case MatchedBiquadType::HighPass:
            b0 = Q * std::sqrt (P) / (4.0 * phi1);
            b1 = -2.0 * b0;
            b2 = b0;
            break;

        case MatchedBiquadType::BandPass:
        {
            const double R2 = -A0 + A1 + 4.0 * (phi0 - phi1) * A2;
            const double B2 = (P - R2 * phi1) / (4.0 * phi1 * phi1);
            const double B1 = R2 + 4.0 * (phi1 - phi0) * B2;
            b1 = -std::sqrt (B1) / 2.0;
            b0 = (std::sqrt (B2 + b1 * b1) - b1) / 2.0;
            b2 = -b0 - b1;
            break;
        }

        case MatchedBiquadType::Peak:
        {
            const double R1 = P * G * G;
            const double R2 = (-A0 + A1 + 4.0 * (phi0 - phi1) * A2) * G * G;
            const double B2 = (R1 - R2 * phi1 - A0) / (4.0 * phi1 * phi1);
            const double B1 = R2 + A0 + 4.0 * (phi1 - phi0) * B2;
            const double W = (std::sqrt (A0) + std::sqrt (B1)) / 2.0;
            b0 = (W + std::sqrt (W * W + B2)) / 2.0;
            b1 = (std::sqrt (A0) - std::sqrt (B1)) / 2.0;
            b2 = -B2 / (4.0 * b0);
            break;
        }
    }

    const double outputGain = s.outputGain;
    s.b0 = b0 * outputGain;
    s.b1 = b1 * outputGain;
    s.b2 = b2 * outputGain;
    s.a1 = a1;
    s.a2 = a2;
}

void runMatchedBiquadMixed (MatchedBiquad& s, const double* input, double* output, int numSamples) noexcept
{
    if (isFullyWet (s))
    {
        for (int i = 0; i < numSamples; ++i)
            output[i] = tickMatchedBiquad (s, input[i]);

        return;
    }

    const double wet = s.mix;
    const double dry = 1.0 - wet;

    for (int i = 0; i < numSamples; ++i)
    {
        const double x = input[i];
        output[i] = tickMatchedBiquad (s, x) * wet + x * dry;
    }
}

void runMatchedBiquadMixedPair (MatchedBiquad& f, const double* fIn, double* fOut, MatchedBiquad& g, const double* gIn,
                                double* gOut, int numSamples) noexcept
{
    // The fully wet run returns the filtered sample as it is, the mixed one blends; a pair that differs there runs
    // one section after the other, since a lane cannot skip the blend without changing its rounding.
    const bool wet = isFullyWet (f);

    if (wet != isFullyWet (g))
    {
        runMatchedBiquadMixed (f, fIn, fOut, numSamples);
        runMatchedBiquadMixed (g, gIn, gOut, numSamples);
        return;
    }

    MatchedBiquadLanes lanes (f, g);
    const __m128d wetGain = MatchedBiquadLanes::pair (f.mix, g.mix);
    const __m128d dryGain = _mm_sub_pd (_mm_set1_pd (1.0), wetGain);

    const auto run = [&]<bool blend>
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const __m128d x = MatchedBiquadLanes::pair (fIn[i], gIn[i]);
            const __m128d y = lanes.tick (x);
            const __m128d result = blend ? _mm_add_pd (_mm_mul_pd (y, wetGain), _mm_mul_pd (x, dryGain)) : y;
            _mm_storel_pd (fOut + i, result);
            _mm_storeh_pd (gOut + i, result);
        }
    };

    if (wet)
        run.template operator()<false>();
    else
        run.template operator()<true>();

    lanes.keep (f, g);
}
} // namespace Sorvik
