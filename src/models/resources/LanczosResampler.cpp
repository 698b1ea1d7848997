/*
 * Resamples by weighting 24 ring samples with a kernel interpolated from a table shared by the
 * whole process. The constructor turns the two rates into integer steps; push then stores a sample
 * and advances the input position, while pull derives the read point from the distance between the
 * input and output positions and advances the latter. That distance also decides availability and
 * the priming count.
 */
#include "LanczosResampler.h"

#include <cmath>
#include <iostream>
#include <numbers>
#include <numeric>

namespace Sorvik
{
namespace
{
constexpr int halfWidth = LanczosResampler::taps / 2;
constexpr int rows = LanczosResampler::tablePhases + 1;

struct KernelTables
{
    KernelTables()
        : kernel (static_cast<std::size_t> (rows * LanczosResampler::taps))
        , delta (kernel.size())
    {
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < LanczosResampler::taps; ++j)
                kernel[static_cast<std::size_t> (i * LanczosResampler::taps + j)] =
                    LanczosResampler::lanczos (j + static_cast<double> (i) / LanczosResampler::tablePhases - halfWidth);

        for (int i = 0; i + 1 < rows; ++i)
            for (int j = 0; j < LanczosResampler::taps; ++j)
            {
                // One row further is one phase later at the same tap, so pull can interpolate
                // linearly between neighbouring rows.
                const auto n = static_cast<std::size_t> (i * LanczosResampler::taps + j);
                delta[n] = kernel[n + LanczosResampler::taps] - kernel[n];
            }

        // The last row is only reached with a fraction of 0; it repeats the first difference.
        for (int j = 0; j < LanczosResampler::taps; ++j)
            delta[static_cast<std::size_t> ((rows - 1) * LanczosResampler::taps + j)] =
                delta[static_cast<std::size_t> (j)];
    }

    std::vector<double> kernel;
    std::vector<double> delta;
};

// Built by the first construction, which happens on a loading thread; the audio thread only reads through the
// pointers a resampler took then, so it never meets the initialisation guard.
const KernelTables& kernelTables()
{
    static const KernelTables tables;
    return tables;
}
} // namespace

double LanczosResampler::lanczos (double x) noexcept
{
    // At 0 the formula below would be 0 / 0; its limit there is 1.
    if (std::abs (x) < 1e-7)
        return 1.0;

    const double pi = std::numbers::pi;
    return halfWidth * std::sin (pi * x) * std::sin (pi * x / halfWidth) / (pi * pi * x * x);
}

std::int64_t LanczosResampler::toIntegralRate (float rate)
{
    const auto integral = static_cast<std::int64_t> (rate);

    // Casting back exposes a lost fraction: 44100.5 becomes 44100 and no longer matches.
    if (static_cast<float> (integral) != rate)
        std::cerr << "Expected long-like sample rate; got " << rate << " instead! Truncating..." << std::endl;

    return integral;
}

LanczosResampler::LanczosResampler (float newInputRate, float newOutputRate)
    : ring (2 * static_cast<std::size_t> (ringLength), 0.0)
    , inputRate (newInputRate)
    , outputRate (newOutputRate)
{
    const auto& tables = kernelTables();
    kernel = tables.kernel.data();
    delta = tables.delta.data();

    const auto input = toIntegralRate (newInputRate);
    const auto output = toIntegralRate (newOutputRate);
    const auto divisor = std::gcd (input, output);

    // Rates below 1 Hz leave no divisor; a 1:1 step keeps the arithmetic defined.
    if (input > 0 && output > 0 && divisor > 0)
    {
        // 44100 to 48000 has divisor 300: a push adds 160 units, a pull 147, and 160 units are one
        // input sample.
        inputStep = output / divisor;
        outputStep = input / divisor;
        positionUnit = output / divisor;
    }
}

void LanczosResampler::push (double sample) noexcept
{
    ring[static_cast<std::size_t> (writeIndex)] = sample;
    ring[static_cast<std::size_t> (writeIndex + ringLength)] = sample;
    // The mask wraps 131071 to 0, which works only because ringLength is a power of two.
    writeIndex = (writeIndex + 1) & (ringLength - 1);
    inputPosition += inputStep;
}

double LanczosResampler::pull() noexcept
{
    // x is the output's time in input samples, counted from the ring's start; the taps sit around x - 1.
    const double offset = static_cast<double> (inputPosition - outputPosition) / static_cast<double> (positionUnit);
    const double x = static_cast<double> (writeIndex) - offset;
    const double a = std::floor (x);
    // r lies above 0 and reaches 8192 when x is whole, hence the extra table row. With x =
    // 0.91875, a is 0 and r is 0.08125 * 8192 = 665.6: row 665, fraction 0.6.
    const double r = (a - x + 1.0) * tablePhases;
    const int row = static_cast<int> (r);
    const double fraction = r - row;

    auto wrapped = static_cast<std::int64_t> (a) % ringLength;

    // The remainder keeps the sign of a, which is negative when the read point lies before the
    // ring's start: -3 becomes 131069.
    if (wrapped < 0)
        wrapped += ringLength;

    // The taps begin 12 slots before base, so a low index moves to the second copy: 0 becomes
    // 131072 and reads slots 131060 to 131083.
    const auto base = wrapped < halfWidth + 1 ? wrapped + ringLength : wrapped;
    const double* samples = ring.data() + base - halfWidth;
    const double* weights = kernel + row * taps;
    const double* slopes = delta + row * taps;
    double sum = 0.0;

    for (int j = 0; j < taps; ++j)
        sum += (weights[j] + fraction * slopes[j]) * samples[j];

    outputPosition += outputStep;
    return sum;
}

int LanczosResampler::getPrimingCount() const noexcept
{
    const double lead =
        static_cast<double> (inputPosition - (outputPosition + outputStep)) / static_cast<double> (positionUnit);
    // Leaves a lead of about 14 input samples after the next pull. A new 96000 to 48000 resampler
    // has a lead of -2 here and gives 16.
    const double count = 14.0 - lead;
    return count > 0.0 ? static_cast<int> (count) : 0;
}
} // namespace Sorvik
