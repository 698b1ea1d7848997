/*
 * Fills window functions, finds the lag at which two signals match best, and turns magnitude
 * spectra into minimum-phase impulse responses. The correlation and the resampling pad their data
 * to powers of two in double precision and use a small wrapper around the FFT, while the in-place
 * conversion drives the FFT directly in float. Both conversions take the same path: log magnitude,
 * inverse transform to a cepstrum, a change to its two halves, forward transform to log gain and
 * phase, exponential, and inverse transform to samples.
 */
#include "SpectralFunctions.h"

#include "OouraFFTProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// These run at set-up time, not on the audio thread: each call allocates its own buffers and transforms.

namespace Sorvik
{
namespace
{
/** A real FFT with the usual sign, n/2 + 1 bins, and an inverse scaled by 1/n; size 1 is the identity. */
class RealTransform
{
public:
    explicit RealTransform (std::size_t transformSize)
        : n (transformSize)
    {
        // Size 1 never reaches the FFT, so forward and inverse must test for the same limit before
        // they touch it.
        if (n >= 2)
            fft.setSize (n);
    }

    std::size_t bins() const noexcept
    {
        return n / 2 + 1;
    }

    void forward (const double* input, double* re, double* im)
    {
        if (n >= 2)
        {
            fft.forwardSplit (input, re, im);
            return;
        }

        re[0] = input[0];
        im[0] = 0.0;
    }

    void inverse (double* output, const double* re, const double* im)
    {
        if (n >= 2)
        {
            fft.inverseSplit (output, re, im);
            return;
        }

        output[0] = re[0];
    }

private:
    std::size_t n;
    OouraFFTProcessor fft;
};

std::size_t powerOfTwoAtLeast (std::int64_t value)
{
    // Zero and negative values give 1 as well; 5 gives 8, and 8 stays 8.
    std::size_t result = 1;

    while (static_cast<std::int64_t> (result) < value)
        result <<= 1;

    return result;
}

// Sums the power series of the modified Bessel function I0, each term made from the last by the
// factor (z / 2)^2 / m^2. For z = 3 pi that factor starts at 22.2 and falls below 1 from m = 5, so
// the terms grow before they shrink. The sum is at least 1, so the absolute stop at 1e-15 is a
// relative one too.
double besselI0 (double z)
{
    const double quarterSquare = 0.25 * z * z;
    double sum = 1.0;
    double term = 1.0;

    for (int m = 1; m < 500; ++m)
    {
        term *= quarterSquare / (static_cast<double> (m) * static_cast<double> (m));
        sum += term;

        if (term <= 1.0e-15)
            break;
    }

    return sum;
}

// The value at the window's centre: what a one-sample window holds where the formula divides by N - 1 = 0.
// BlackmanHarris3's coefficients sum to 1 only in single precision; in double they stop 1 ulp short.
template <typename T>
T centreValue (WindowFunction window)
{
    switch (window)
    {
        case WindowFunction::FlatTop:
            // At the centre the cosines are -1 and +1 in turn, so the alternating signs of the
            // formula all become plus: the peak is 4.636, not 1.
            return T (1) + T (1.93) + T (1.29) + T (0.388) + T (0.028);
        case WindowFunction::BlackmanHarris3:
            return T (0.42323) + T (0.49755) + T (0.07922);
        default:
            return T (1);
    }
}

// One set of formulas for both precisions: the arithmetic, pi included, is done in T, except the Kaiser
// window's Bessel series, which is always summed in double.
template <typename T>
void fillWindowIn (T* buffer, int length, int window)
{
    if (buffer == nullptr || length < 1 || window < 0 || window > 15)
        return;

    const auto type = static_cast<WindowFunction> (window);
    const T pi = std::numbers::pi_v<T>;
    const T n = static_cast<T> (length);
    const T e = n - T (1);
    const T c = e / T (2);

    // The windows listed here divide by N, by N + 1 or by nothing, so their own formulas hold for
    // one sample: Triangular gives (0.5 - 0) * 2 / 1 = 1.
    const bool dividesByE = type != WindowFunction::Gaussian && type != WindowFunction::NormalisedHamming
                            && type != WindowFunction::Rectangular && type != WindowFunction::Triangular
                            && type != WindowFunction::Welch;

    if (length == 1 && dividesByE)
    {
        buffer[0] = centreValue<T> (type);
        return;
    }

    // Computes the first half and copies it, so both sides are equal to the last bit. With length
    // 5 the last step, i = 2, writes the middle sample onto itself. With length 4 it writes
    // formula (2) to buffer[2] and then over buffer[1], so the middle pair comes from i = 2.
    auto mirrored = [&] (auto&& formula)
    {
        for (int i = 0; i <= length / 2; ++i)
        {
            buffer[i] = formula (static_cast<T> (i));
            buffer[length - 1 - i] = buffer[i];
        }
    };

    auto each = [&] (auto&& formula)
    {
        for (int i = 0; i < length; ++i)
            buffer[i] = formula (static_cast<T> (i));
    };

    switch (type)
    {
        case WindowFunction::Bartlett:
            each ([&] (T i) { return T (1) - T (2) * std::abs (i - c) / e; });
            break;
        case WindowFunction::BartlettHann:
            each (
                [&] (T i) {
                    return T (0.62) - T (0.48) * std::abs (i / e - T (0.5)) - T (0.38) * std::cos (T (2) * pi * i / e);
                });
            break;
        case WindowFunction::Blackman:
            each (
                [&] (T i) {
                    return T (0.42) - T (0.5) * std::cos (T (2) * pi * i / e)
                           + T (0.08) * std::cos (T (4) * pi * i / e);
                });
            break;
        case WindowFunction::BlackmanHarris3:
            mirrored (
                [&] (T i) {
                    return T (0.42323) - T (0.49755) * std::cos (T (2) * pi * i / e)
                           + T (0.07922) * std::cos (T (4) * pi * i / e);
                });
            break;
        case WindowFunction::BlackmanHarris4:
            mirrored (
                [&] (T i)
                {
                    return T (0.35875) - T (0.48829) * std::cos (T (2) * pi * i / e)
                           + T (0.14128) * std::cos (T (4) * pi * i / e) - T (0.01168) * std::cos (T (6) * pi * i / e);
                });
            break;
        case WindowFunction::Sine:
            each ([&] (T i) { return std::sin (pi * i / e); });
            break;
        case WindowFunction::FlatTop:
            each (
                [&] (T i)
                {
                    return T (1) - T (1.93) * std::cos (T (2) * pi * i / e) + T (1.29) * std::cos (T (4) * pi * i / e)
                           - T (0.388) * std::cos (T (6) * pi * i / e) + T (0.028) * std::cos (T (8) * pi * i / e);
                });
            break;
        case WindowFunction::Gaussian:
            // The width grows with N: the ends of a long window lie near exp (-1 / 18), about
            // 0.95.
            each ([&] (T i) { return std::exp (-T (2) * (i - c) * (i - c) / ((T (3) * n) * (T (3) * n))); });
            break;
        case WindowFunction::Hamming:
            each ([&] (T i) { return T (0.54) - T (0.46) * std::cos (T (2) * pi * i / e); });
            break;
        case WindowFunction::NormalisedHamming:
            // The period is N, not N - 1, so for two samples or more the cosine cancels over the
            // window and the values add up to (25 / 46) / 0.54, about 1.006, at every length.
            each ([&] (T i)
                  { return (T (25) / T (46) - T (21) / T (46) * std::cos (T (2) * pi * i / n)) / (T (0.54) * n); });
            break;
        case WindowFunction::Hann:
            each ([&] (T i) { return T (0.5) * (T (1) - std::cos (T (2) * pi * i / e)); });
            break;
        case WindowFunction::Kaiser:
        {
            const T beta = T (3) * pi;
            const double denominator = besselI0 (beta);
            each (
                [&] (T i)
                {
                    const T x = (i - c) / c;
                    // At the ends x is -1 and 1, where rounding could push 1 - x * x below zero;
                    // the clamp keeps the square root from giving NaN.
                    const T argument = beta * std::sqrt (std::max (T (0), T (1) - x * x));
                    return static_cast<T> (besselI0 (argument) / denominator);
                });
            break;
        }
        case WindowFunction::Lanczos:
            each (
                [&] (T i)
                {
                    const T x = T (2) * i / e - T (1);
                    // An odd length has a sample exactly at x = 0, where the quotient would be 0 /
                    // 0; its limit is 1.
                    return x == T (0) ? T (1) : std::sin (pi * x) / (pi * x);
                });
            break;
        case WindowFunction::Rectangular:
            each ([] (T) { return T (1); });
            break;
        case WindowFunction::Triangular:
            // Unlike Bartlett, the ends stay above zero: four samples give 0.25, 0.75, 0.75, 0.25.
            each ([&] (T i) { return (n / T (2) - std::abs (i - c)) * T (2) / n; });
            break;
        case WindowFunction::Welch:
            each (
                [&] (T i)
                {
                    // The divisor is N + 1, which puts the zeros one sample outside the window at
                    // either end: three samples give 0.75, 1, 0.75.
                    const T ratio = (T (2) * i - e) / (e + T (2));
                    return T (1) - ratio * ratio;
                });
            break;
    }
}
} // namespace

void fillWindow (float* buffer, int length, int window)
{
    fillWindowIn (buffer, length, window);
}

void fillWindow (double* buffer, int length, int window)
{
    fillWindowIn (buffer, length, window);
}

// Returns the shift of second that matches first best, from -(secondLength - 1) to firstLength -
// 1, positive when the match lies later in first. Missing or empty input returns 0, which is also
// a valid lag.
int crossCorrelateFFT (const float* first, int firstLength, const float* second, int secondLength)
{
    if (first == nullptr || second == nullptr || firstLength <= 0 || secondLength <= 0)
        return 0;

    // Room for the whole linear result, so the circular convolution of the FFT cannot wrap one end
    // onto the other. The sum is taken in 64 bits because two int lengths could overflow.
    const auto n = powerOfTwoAtLeast (static_cast<std::int64_t> (firstLength) + secondLength - 1);
    std::vector<double> a (n, 0.0), b (n, 0.0), correlation (n, 0.0);

    std::copy (first, first + firstLength, a.begin());

    // Convolving with the reversed signal is correlating with the signal itself, so the product of
    // the two spectra needs no conjugate.
    for (int i = 0; i < secondLength; ++i)
        b[static_cast<std::size_t> (i)] = second[secondLength - 1 - i];

    RealTransform transform (n);
    const auto bins = transform.bins();
    std::vector<double> aRe (bins), aIm (bins), bRe (bins), bIm (bins), cRe (bins), cIm (bins);
    transform.forward (a.data(), aRe.data(), aIm.data());
    transform.forward (b.data(), bRe.data(), bIm.data());

    for (std::size_t k = 0; k < bins; ++k)
    {
        cRe[k] = aRe[k] * bRe[k] - aIm[k] * bIm[k];
        cIm[k] = aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }

    transform.inverse (correlation.data(), cRe.data(), cIm.data());

    std::size_t peak = 0;

    // Absolute values let an inverted match win too. The strict comparison keeps the first of
    // equal peaks, which is the lowest lag.
    for (std::size_t i = 1; i < n; ++i)
        if (std::abs (correlation[i]) > std::abs (correlation[peak]))
            peak = i;

    // The reversal moved lag 0 to index secondLength - 1. For first = {0, 0, 1, 0} and second =
    // {1, 0} the peak is at index 3, and 3 - 1 gives lag 2.
    return static_cast<int> (peak) - (secondLength - 1);
}

// Makes a minimum-phase response of destinationLength samples whose magnitude follows that of
// source, by interpolating the magnitude on a new frequency grid and rebuilding the phase from the
// cepstrum. A missing source clears the destination.
void resampleMagnitudeResponse (const float* source, int sourceLength, float* destination, int destinationLength)
{
    if (destination == nullptr || destinationLength <= 0)
        return;

    const auto m = static_cast<std::size_t> (destinationLength);

    if (source == nullptr || sourceLength <= 0)
    {
        std::fill (destination, destination + m, 0.0f);
        return;
    }

    const auto n = static_cast<std::size_t> (sourceLength);

    // Effective length: where the trailing zeros start (a NaN is not a zero).
    std::size_t effectiveLength = n;

    while (effectiveLength > 0 && source[effectiveLength - 1] == 0.0f)
        --effectiveLength;

    // An all-zero source counts as full length, so the clearing at the end then touches nothing.
    if (effectiveLength == 0)
        effectiveLength = n;

    // Magnitude response of the source.
    const auto sourceSize = powerOfTwoAtLeast (sourceLength);
    const auto sourceBins = sourceSize / 2 + 1;
    std::vector<double> padded (sourceSize, 0.0);
    std::copy (source, source + n, padded.begin());

    std::vector<double> re (sourceBins), im (sourceBins), magnitude (sourceBins);
    RealTransform (sourceSize).forward (padded.data(), re.data(), im.data());

    for (std::size_t k = 0; k < sourceBins; ++k)
        magnitude[k] = std::sqrt (re[k] * re[k] + im[k] * im[k]);

    // The new grid: eight times the destination's power of two, so the cepstrum below has room to decay.
    const auto c = powerOfTwoAtLeast (destinationLength);
    const auto newSize = 8 * c;
    const auto newBins = 4 * c + 1;

    // Both axes in source samples x bins: equal positions mean equal frequencies when the lengths cover
    // the same duration.
    auto sourceX = [&] (std::size_t k)
    { return static_cast<double> (k) / static_cast<double> (sourceBins) * static_cast<double> (n); };
    auto newX = [&] (std::size_t j)
    { return static_cast<double> (j) / static_cast<double> (newBins) * static_cast<double> (m); };

    const auto lastSourceBin = sourceBins - 1;
    std::vector<double> spectrum (newBins, 0.0);
    std::int64_t low = 0;

    while (low < static_cast<std::int64_t> (newBins) && newX (static_cast<std::size_t> (low)) <= sourceX (0))
        spectrum[static_cast<std::size_t> (low++)] = magnitude[0];

    std::int64_t high = static_cast<std::int64_t> (newBins) - 1;

    // New bins at or above the last source bin have nothing to interpolate from. A longer
    // destination reaches further up than the source did, and that band is left empty.
    while (high >= 0 && newX (static_cast<std::size_t> (high)) >= sourceX (lastSourceBin))
        spectrum[static_cast<std::size_t> (high--)] = 0.0;

    // Positions rise with j, so each search resumes at the segment the last one found instead of
    // starting from bin 0.
    std::size_t segment = 0;

    for (auto j = low; j <= high; ++j)
    {
        const double x = newX (static_cast<std::size_t> (j));

        for (std::size_t t = segment; t < lastSourceBin; ++t)
        {
            if (sourceX (t) <= x && x <= sourceX (t + 1))
            {
                segment = t;
                break;
            }
        }

        if (lastSourceBin == 0)
        {
            spectrum[static_cast<std::size_t> (j)] = magnitude[0];
            continue;
        }

        const double x0 = sourceX (segment), x1 = sourceX (segment + 1);
        spectrum[static_cast<std::size_t> (j)] =
            magnitude[segment] + (x - x0) * (magnitude[segment + 1] - magnitude[segment]) / (x1 - x0);
    }

    // Log magnitude with a small energy floor tied to the quietest bin, so empty bands stay finite.
    double smallest = 1.0;

    for (const auto value : spectrum)
        if (value > 0.0 && value < smallest)
            smallest = value;

    const double floorEnergy = 1.0e-7 * smallest;
    std::vector<double> logRe (newBins), logIm (newBins, 0.0), cepstrum (newSize);

    // With smallest = 1 an empty bin becomes 0.5 * ln (1e-7), about -8.06, which is -70 dB, where
    // a plain logarithm would give minus infinity.
    for (std::size_t j = 0; j < newBins; ++j)
        logRe[j] = 0.5 * std::log (spectrum[j] * spectrum[j] + floorEnergy);

    RealTransform transform (newSize);
    transform.inverse (cepstrum.data(), logRe.data(), logIm.data());

    // Fold the real cepstrum onto its causal side: that makes the response minimum-phase.
    for (std::size_t q = 1; q < m; ++q)
        cepstrum[q] *= 2.0;

    // The cut is at m, well below the cepstrum's midpoint of 4 * c, so the fast ripple of the log
    // spectrum is dropped as well and the new magnitude is a smoothed one. Entry 0, the mean log
    // level, has no mirror image and is not doubled.
    for (std::size_t q = m + 1; q < newSize; ++q)
        cepstrum[q] = 0.0;

    transform.forward (cepstrum.data(), logRe.data(), logIm.data());

    // The folded cepstrum transforms to log gain in the real part and phase in the imaginary part;
    // the exponential turns the pair into an ordinary complex bin.
    for (std::size_t j = 0; j < newBins; ++j)
    {
        const double gain = std::exp (logRe[j]);
        const double phase = logIm[j];
        logRe[j] = gain * std::cos (phase);
        logIm[j] = gain * std::sin (phase);
    }

    transform.inverse (cepstrum.data(), logRe.data(), logIm.data());

    for (std::size_t q = 0; q < m; ++q)
        destination[q] = static_cast<float> (cepstrum[q]);

    // Scales the start of the source's trailing zeros to the new length: 50 of 100 samples becomes
    // 100 of 200. It cannot pass m, as effectiveLength is at most n.
    const auto silentFrom = static_cast<std::size_t> (static_cast<double> (m) * static_cast<double> (effectiveLength)
                                                      / static_cast<double> (n));

    for (std::size_t q = silentFrom; q < m; ++q)
        destination[q] = 0.0f;
}

// Works in place: spectrum comes in as n / 2 + 1 interleaved (re, im) bins, so it must hold
// transformLength + 2 floats, and goes out as time samples.
void makeMinimumPhaseResponse (float* spectrum, int transformLength)
{
    if (spectrum == nullptr || transformLength < 2)
        return;

    const auto n = static_cast<std::size_t> (transformLength);
    const auto values = n + 2;
    float* x = spectrum;
    // A copy of the bins as they came in, since x is overwritten by the cepstrum before their real
    // parts are needed again.
    const std::vector<float> given (x, x + values);

    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        x[2 * k] = std::sqrt (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
        x[2 * k + 1] = 0.0f;
    }

    float peak = x[0];
    double sum = 0.0;

    for (std::size_t i = 0; i < values; ++i)
    {
        peak = std::max (peak, x[i]);
        sum += x[i];
    }

    // Nothing to take the logarithm of: the only response with that magnitude is silence.
    if (! (peak > 0.0f) || ! std::isfinite (peak))
    {
        // A NaN in the first bin stays in peak and fails the comparison, so it ends here too, as
        // does an infinite peak.
        std::fill (x, x + values, 0.0f);
        return;
    }

    // This is 120 dB below the peak, or peak * 1e-6; it keeps the logarithm of empty bins finite.
    const auto floorMagnitude = static_cast<float> (std::pow (10.0, (20.0 * std::log10 (peak) - 120.0) / 20.0));

    for (std::size_t k = 0; k <= n / 2; ++k)
        x[2 * k] = std::max (x[2 * k], floorMagnitude);

    // Bin 0 gets the sum divided by all n + 2 values, zero imaginary parts included: three
    // magnitudes of 1 with n = 4 give 3 / 6 = 0.5. A positive peak makes this positive, so its
    // logarithm exists.
    x[0] = static_cast<float> (sum / static_cast<double> (values));
    x[1] = 0.0f;

    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        const float magnitude = x[2 * k];
        x[2 * k] = std::log (magnitude);
        x[2 * k + 1] = std::atan2 (x[2 * k + 1], magnitude);
    }

    OouraFFTProcessor fft;
    fft.setSize (n);
    fft.inverseInPlace (x);

    // Odd part of the cepstrum: its transform carries the minimum phase as imaginary part.
    x[n / 2] = 0.0f;

    // The upper half holds the negative times, mirrored from the lower half because the log
    // spectrum is real. Changing its sign makes the sequence odd, apart from x[0], which adds the
    // same real value to every bin.
    for (std::size_t q = n / 2 + 1; q <= n; ++q)
        x[q] = -x[q];

    fft.forwardInPlace (x);

    double gainSum = 0.0;

    // Bin 0 is left out of both the rebuild and the gain sum, as it is cleared below.
    for (std::size_t k = 1; k <= n / 2; ++k)
    {
        const double gain = std::exp (static_cast<double> (x[2 * k]));
        const double phase = x[2 * k + 1];
        const double magnitude = given[2 * k];
        x[2 * k] = static_cast<float> (gain * magnitude * std::cos (phase));
        x[2 * k + 1] = static_cast<float> (gain * magnitude * std::sin (phase));
        gainSum += gain;
    }

    // Every bin carries the same gain (e to the cepstrum's first value); dividing by it leaves the given
    // magnitudes.
    const auto scale = static_cast<float> (static_cast<double> (n / 2) / gainSum);

    for (std::size_t i = 0; i < values; ++i)
        x[i] *= scale;

    // Clearing bin 0 before the last transform gives the response a mean of zero.
    x[0] = 0.0f;
    x[1] = 0.0f;

    fft.inverseInPlace (x);
}
} // namespace Sorvik
