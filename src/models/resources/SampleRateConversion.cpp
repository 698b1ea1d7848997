#include "SampleRateConversion.h"

#define SORVIK_RECORDING_KERNELS recordingBaseline
#include "SampleRateConversionKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace Sorvik
{
double dotRecordingRowAvx2 (const float* samples, const double* row, int count) noexcept;
void dotRecordingThreeRowsAvx2 (const float* samples, const double* before, const double* at, const double* after,
                                int count, double* sums) noexcept;

namespace
{
constexpr int zeroCrossings = 32;

/** Rows per unit of the kernel's argument in the table that serves ratios with too many phases to tabulate one by
    one: per input sample when converting up. */
constexpr int interpolatedPhases = 1024;

bool hasAvx2AndFma()
{
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
}

double dotRowKernel (const float* samples, const double* row, int count) noexcept
{
    return hasAvx2AndFma() ? dotRecordingRowAvx2 (samples, row, count)
                           : recordingBaseline::dotRow (samples, row, count);
}

void dotThreeRowsKernel (const float* samples, const double* before, const double* at, const double* after, int count,
                         double* sums) noexcept
{
    if (hasAvx2AndFma())
        dotRecordingThreeRowsAvx2 (samples, before, at, after, count, sums);
    else
        recordingBaseline::dotThreeRows (samples, before, at, after, count, sums);
}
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

/** The taps [begin, end) of a row whose tap 0 lies on input sample first that fall inside the recording. */
struct TapRange
{
    int begin, end;

    TapRange (int count, std::int64_t first, int width)
        : begin (static_cast<int> (std::max<std::int64_t> (0, -first)))
        , end (static_cast<int> (std::min<std::int64_t> (width, count - first)))
    {
    }
};

/** One output sample: the input around it weighted by one row of the table, whose tap 0 lies on input sample
    first. Taps outside the recording are left out; the kernel is zero at the row's ends, so every row has the
    same length. */
double dotRow (const float* samples, int count, std::int64_t first, const double* row, int width)
{
    const TapRange taps (count, first, width);

    if (taps.begin >= taps.end)
        return 0.0;

    return dotRowKernel (samples + first + taps.begin, row + taps.begin, taps.end - taps.begin);
}

/** Row k of a table for fractions of an input sample: tap j weighs input sample q - halfTaps + j for an output
    at q + fraction. */
void fillRow (double* row, double fraction, int halfTaps, int width, double cutoff)
{
    for (int k = 0; k < width; ++k)
        row[k] = windowedSinc ((fraction - (k - halfTaps)) * cutoff, zeroCrossings);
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
        fillRow (table.data() + p * width, static_cast<double> (p) / static_cast<double> (ratio.up), halfTaps, width,
                 conversion.cutoff);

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

/** Any other ratio: the kernel tabulated at fractions of an input sample (and one beyond each end), each output
    sample weighing the three rows nearest its fraction by quadratic interpolation. The rows are interpolated
    through their dot products, which is the same sum. The rows lie 1 / interpolatedPhases apart in the kernel's
    own argument, so a conversion down to a fraction of the rate (whose kernel spans that many more input samples)
    needs that many fewer rows. Against the kernel evaluated at every tap the difference stays near 1e-9 of the
    peak: the third derivative of the windowed sinc is below pi^3, the interpolation's error below that times
    (1 / 1024)^3 / 15. */
std::vector<float> resampleInterpolated (const float* samples, int count, double fromRate, double toRate,
                                         std::size_t outputCount)
{
    const Conversion conversion (fromRate, toRate);
    const auto halfTaps = static_cast<int> (std::floor (conversion.reach)) + 2;
    const auto width = 2 * halfTaps + 1;
    const auto phases =
        std::clamp (static_cast<int> (std::ceil (interpolatedPhases * conversion.cutoff)), 16, interpolatedPhases);
    const auto rows = phases + 3; // fractions -1 / phases .. (phases + 1) / phases
    std::vector<double> table (static_cast<std::size_t> (rows) * static_cast<std::size_t> (width));

    for (int r = 0; r < rows; ++r)
        fillRow (table.data() + static_cast<std::size_t> (r) * static_cast<std::size_t> (width),
                 static_cast<double> (r - 1) / phases, halfTaps, width, conversion.cutoff);

    std::vector<float> output (outputCount);

    for (std::size_t m = 0; m < outputCount; ++m)
    {
        const auto centre = static_cast<double> (m) * conversion.step;
        const auto whole = static_cast<std::int64_t> (std::floor (centre));
        const auto scaled = (centre - static_cast<double> (whole)) * phases;
        const auto nearest = static_cast<int> (std::lround (scaled));
        const auto t = scaled - nearest; // -0.5 .. 0.5 of a row

        const auto first = whole - halfTaps;
        const TapRange taps (count, first, width);

        if (taps.begin >= taps.end)
            continue;

        const double* at = table.data() + static_cast<std::size_t> (nearest + 1) * static_cast<std::size_t> (width);
        double sums[3];
        dotThreeRowsKernel (samples + first + taps.begin, at - width + taps.begin, at + taps.begin,
                            at + width + taps.begin, taps.end - taps.begin, sums);

        const auto value = 0.5 * t * (t - 1.0) * sums[0] + (1.0 - t * t) * sums[1] + 0.5 * t * (t + 1.0) * sums[2];
        output[m] = static_cast<float> (value * conversion.cutoff);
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

    return resampleInterpolated (samples, count, fromRate, toRate, static_cast<std::size_t> (outputCount));
}
} // namespace Sorvik
