#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kestrune::test
{
/** Amplitude of the sinusoid of angular frequency w (radians per sample) in x[first .. last), by a least-squares
    fit of a sine and a cosine, which stays exact when the range holds no whole number of cycles. */
inline double fittedAmplitude (const std::vector<double>& x, double w, int first, int last)
{
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;

    for (int n = first; n < last; ++n)
    {
        const double s = std::sin (w * n), c = std::cos (w * n);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x[(size_t) n] * s;
        xc += x[(size_t) n] * c;
    }

    const double determinant = ss * cc - sc * sc;
    const double alpha = (xs * cc - xc * sc) / determinant;
    const double beta = (xc * ss - xs * sc) / determinant;
    return std::hypot (alpha, beta);
}

/**
    Gain in dB of a linear filter at one frequency, from a real signal: a 1 s unit sine is run through
    `process (input, output, numSamples)` in blocks of 512 and both signals are measured over the second half,
    after the start-up transient has died away.
*/
template <typename Process>
double measureGainDb (Process&& process, double frequency, double sampleRate)
{
    const int length = (int) sampleRate;
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    std::vector<double> input ((size_t) length), output ((size_t) length);

    for (int n = 0; n < length; ++n)
        input[(size_t) n] = std::sin (w * n);

    for (int start = 0; start < length; start += 512)
    {
        const int count = std::min (512, length - start);
        process (input.data() + start, output.data() + start, count);
    }

    return 20.0
           * std::log10 (fittedAmplitude (output, w, length / 2, length)
                         / fittedAmplitude (input, w, length / 2, length));
}

inline double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}
} // namespace kestrune::test
