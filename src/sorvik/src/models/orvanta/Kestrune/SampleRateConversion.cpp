#include "SampleRateConversion.h"

#include <algorithm>
#include <cmath>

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
} // namespace

std::vector<float> resampleRecording (const float* samples, int count, double fromRate, double toRate)
{
    if (samples == nullptr || count <= 0 || ! (fromRate > 0.0) || ! (toRate > 0.0))
        return {};

    if (fromRate == toRate)
        return std::vector<float> (samples, samples + count);

    // Judged in double precision: a damaged rate can make the length overflow an int.
    const auto exactCount = std::ceil (static_cast<double> (count) * toRate / fromRate);

    if (! (exactCount <= static_cast<double> (maximumResampledLength)))
        return {};

    std::vector<float> output (static_cast<std::size_t> (exactCount));

    const auto step = fromRate / toRate;            // input samples per output sample
    const auto cutoff = std::min (1.0, 1.0 / step); // of the input's Nyquist frequency
    const auto reach = zeroCrossings / cutoff;      // kernel half-width in input samples

    for (std::size_t m = 0; m < output.size(); ++m)
    {
        const auto centre = static_cast<double> (m) * step;
        const auto first = std::max (0, static_cast<int> (std::ceil (centre - reach)));
        const auto last = std::min (count - 1, static_cast<int> (std::floor (centre + reach)));

        double sum = 0.0;

        for (int n = first; n <= last; ++n)
            sum += samples[n] * windowedSinc ((centre - n) * cutoff, zeroCrossings);

        output[m] = static_cast<float> (sum * cutoff);
    }

    return output;
}
} // namespace Sorvik
