#include "SampleRateConversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace Sorvik
{
namespace
{
constexpr int zeroCrossings = 32;
constexpr double pi = 3.14159265358979323846;

double windowedSinc (double x, double halfWidth)
{
    if (std::abs (x) >= halfWidth)
        return 0.0;

    const auto sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
    const auto phase = pi * (x / halfWidth + 1.0); // 0 .. 2 pi across the kernel
    const auto window = 0.42 - 0.5 * std::cos (phase) + 0.08 * std::cos (2.0 * phase);
    return sinc * window;
}

struct Conversion
{
    double step;   // input samples per output sample
    double cutoff; // of the input's Nyquist frequency
    double reach;  // kernel half-width in input samples

    Conversion (double fromRate, double toRate)
        : step (fromRate / toRate)
        , cutoff (std::min (1.0, 1.0 / step))
        , reach (zeroCrossings / cutoff)
    {
    }
};

/** The reduced ratio of two integral rates: output sample m sits at input position m × down / up. */
struct Ratio
{
    std::int64_t up, down;
};

std::optional<Ratio> integralRatio (double fromRate, double toRate)
{
    constexpr double largest = 2147483647.0;

    if (fromRate > largest || toRate > largest || fromRate != std::floor (fromRate) || toRate != std::floor (toRate))
        return std::nullopt;

    const auto from = static_cast<std::int64_t> (fromRate);
    const auto to = static_cast<std::int64_t> (toRate);
    const auto divisor = std::gcd (from, to);
    const Ratio ratio { to / divisor, from / divisor };

    if (ratio.up > maxPolyphasePhases)
        return std::nullopt;

    return ratio;
}

/** One output sample: the input around it weighted by one row of the table, whose tap 0 lies on input sample
    first. Taps outside the recording are left out. Eight running sums keep the dot product from waiting on
    each addition; the kernel is zero at the row's ends, so every row has the same length. */
double dotRow (const float* samples, int count, std::int64_t first, const double* row, int width)
{
    const auto begin = static_cast<int> (std::max<std::int64_t> (0, -first));
    const auto end = static_cast<int> (std::min<std::int64_t> (width, count - first));

    if (begin >= end)
        return 0.0;

    const float* input = samples + first;
    std::array<double, 8> sums {};
    int k = begin;

    for (; k + 8 <= end; k += 8)
        for (int lane = 0; lane < 8; ++lane)
            sums[static_cast<std::size_t> (lane)] += static_cast<double> (input[k + lane]) * row[k + lane];

    double sum = ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));

    for (; k < end; ++k)
        sum += static_cast<double> (input[k]) * row[k];

    return sum;
}

std::vector<float> resamplePolyphase (const float* samples, int count, double fromRate, double toRate, Ratio ratio,
                                      std::size_t outputCount)
{
    const Conversion conversion (fromRate, toRate);

    // Row p holds the kernel for an output sample p / up of an input sample past an input sample q; its taps
    // cover q - halfTaps .. q + halfTaps, every input sample within reach of any phase.
    const auto halfTaps = static_cast<int> (std::floor (conversion.reach)) + 1;
    const auto width = 2 * halfTaps + 1;
    std::vector<double> table (static_cast<std::size_t> (ratio.up) * static_cast<std::size_t> (width));

    for (std::int64_t p = 0; p < ratio.up; ++p)
    {
        const auto fraction = static_cast<double> (p) / static_cast<double> (ratio.up);

        for (int k = 0; k < width; ++k)
            table[static_cast<std::size_t> (p * width + k)] =
                windowedSinc ((fraction - (k - halfTaps)) * conversion.cutoff, zeroCrossings);
    }

    std::vector<float> output (outputCount);

    for (std::size_t m = 0; m < outputCount; ++m)
    {
        const auto position = static_cast<std::int64_t> (m) * ratio.down;
        const auto whole = position / ratio.up;
        const auto phase = position % ratio.up;
        const double* row = table.data() + phase * width;
        output[m] = static_cast<float> (dotRow (samples, count, whole - halfTaps, row, width) * conversion.cutoff);
    }

    return output;
}
} // namespace

std::int64_t resampledLength (int count, double fromRate, double toRate)
{
    if (count < 0 || ! (fromRate > 0.0) || ! (toRate > 0.0))
        return -1;

    const auto length = std::ceil (static_cast<double> (count) * toRate / fromRate);

    if (! (length <= static_cast<double> (maximumResampledLength)))
        return -1;

    return static_cast<std::int64_t> (length);
}

std::vector<float> resampleRecordingDirect (const float* samples, int count, double fromRate, double toRate)
{
    if (samples == nullptr || count <= 0)
        return {};

    const auto outputCount = resampledLength (count, fromRate, toRate);

    if (outputCount < 0)
        return {};

    if (fromRate == toRate)
        return std::vector<float> (samples, samples + count);

    std::vector<float> output (static_cast<std::size_t> (outputCount));
    const Conversion conversion (fromRate, toRate);

    for (std::size_t m = 0; m < output.size(); ++m)
    {
        const auto centre = static_cast<double> (m) * conversion.step;
        const auto first = std::max (0, static_cast<int> (std::ceil (centre - conversion.reach)));
        const auto last = std::min (count - 1, static_cast<int> (std::floor (centre + conversion.reach)));

        double sum = 0.0;

        for (int n = first; n <= last; ++n)
            sum += samples[n] * windowedSinc ((centre - n) * conversion.cutoff, zeroCrossings);

        output[m] = static_cast<float> (sum * conversion.cutoff);
    }

    return output;
}

std::vector<float> resampleRecording (const float* samples, int count, double fromRate, double toRate)
{
    if (samples == nullptr || count <= 0)
        return {};

    const auto outputCount = resampledLength (count, fromRate, toRate);

    if (outputCount < 0)
        return {};

    if (fromRate == toRate)
        return std::vector<float> (samples, samples + count);

    if (const auto ratio = integralRatio (fromRate, toRate))
        return resamplePolyphase (samples, count, fromRate, toRate, *ratio, static_cast<std::size_t> (outputCount));

    return resampleRecordingDirect (samples, count, fromRate, toRate);
}
} // namespace Sorvik
