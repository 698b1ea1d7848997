/*
 * Each factory turns a frequency, a Q and a sample rate into the coefficients of a second-order
 * filter, and the private constructor divides them by a0 so the sample loop needs no division. An
 * object holds coefficients alone: process keeps its history in locals, so one filter can run over
 * several signals independently.
 */
#include "Biquad.h"

#include <cmath>
#include <numbers>

namespace
{
struct Angle
{
    double cosine, alpha;
};

Angle angleOf (double frequency, double q, double sampleRate)
{
    const auto w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    return { std::cos (w0), std::sin (w0) / (2.0 * q) };
}
} // namespace

Biquad::Biquad (double b0_, double b1_, double b2_, double a0, double a1_, double a2_)
    : b0 (b0_ / a0)
    , b1 (b1_ / a0)
    , b2 (b2_ / a0)
    , a1 (a1_ / a0)
    , a2 (a2_ / a0)
{
}

Biquad Biquad::lowPass (double frequency, double q, double sampleRate)
{
    const auto [c, alpha] = angleOf (frequency, q, sampleRate);
    return { (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha };
}

Biquad Biquad::highPass (double frequency, double q, double sampleRate)
{
    const auto [c, alpha] = angleOf (frequency, q, sampleRate);
    return { (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha };
}

Biquad Biquad::peak (double frequency, double q, double gainDecibels, double sampleRate)
{
    const auto [c, alpha] = angleOf (frequency, q, sampleRate);
    // The gain at the centre frequency is a squared, hence 40 and not 20: 12 dB gives an a of
    // about 2 and a gain of about 4. At 0 dB a is 1, both halves of the filter match and the
    // signal passes unchanged.
    const auto a = std::pow (10.0, gainDecibels / 40.0);
    return { 1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a };
}

void Biquad::process (std::vector<double>& signal) const
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    for (auto& sample : signal)
    {
        const auto x = sample;
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value of each pair must move first, or x1 and y1 would be lost before x2 and
        // y2 take them.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        sample = y;
    }
}
