#include "dsp/fft/OouraFFTProcessor.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using Sorvik::OouraFFTProcessor;

// Both parities of log2 (n / 2) at several lengths: the half-length complex FFT starts with a radix-2 pass
// exactly when that is odd.
constexpr std::size_t transformSizes[] = { 2, 4, 8, 16, 32, 64, 128, 512, 4096, 8192 };

template <typename T>
std::vector<T> makeNoise (std::size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<T> signal (length);

    for (auto& sample : signal)
        sample = static_cast<T> (distribution (generator));

    return signal;
}

struct Bin
{
    double re, im;
};

// exp (2 pi i r / n) for r < n in long double, so the direct transforms below need no trigonometry per term.
struct UnitCircle
{
    explicit UnitCircle (std::size_t n)
        : cosines (n)
        , sines (n)
    {
        for (std::size_t r = 0; r < n; ++r)
        {
            const auto angle =
                2.0L * std::numbers::pi_v<long double> * static_cast<long double> (r) / static_cast<long double> (n);
            cosines[r] = std::cos (angle);
            sines[r] = std::sin (angle);
        }
    }

    std::vector<long double> cosines, sines;
};

// Direct DFT with the usual sign, im[k] = -sum x[j] sin (2 pi j k / n), bins 0 .. n/2.
template <typename T>
std::vector<Bin> directDft (const std::vector<T>& x)
{
    const auto n = x.size();
    const UnitCircle circle (n);
    std::vector<Bin> bins (n / 2 + 1);

    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        long double re = 0, im = 0;

        for (std::size_t j = 0; j < n; ++j)
        {
            re += static_cast<long double> (x[j]) * circle.cosines[(j * k) % n];
            im -= static_cast<long double> (x[j]) * circle.sines[(j * k) % n];
        }

        bins[k] = { static_cast<double> (re), static_cast<double> (im) };
    }

    return bins;
}

double largestMagnitude (const std::vector<Bin>& bins)
{
    double largest = 0.0;

    for (const auto& bin : bins)
        largest = std::max (largest, std::hypot (bin.re, bin.im));

    return largest;
}

// Relative to the largest bin: the results are rounded to T once, after a double-precision transform.
template <typename T>
constexpr double relativeTolerance = std::is_same_v<T, float> ? 1.0e-6 : 1.0e-13;

template <typename T>
class OouraFFTProcessorTyped : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (OouraFFTProcessorTyped, SampleTypes);

TYPED_TEST (OouraFFTProcessorTyped, ForwardTransformsMatchTheDirectDftInBothLayouts)
{
    using T = TypeParam;

    for (const auto n : transformSizes)
    {
        SCOPED_TRACE (n);
        const auto input = makeNoise<T> (n, static_cast<unsigned> (n));
        const auto expected = directDft (input);
        const double tolerance = relativeTolerance<T> * largestMagnitude (expected);

        OouraFFTProcessor fft;
        fft.setSize (n);

        std::vector<T> interleaved (n + 2, T (7));
        fft.forward (input.data(), interleaved.data());

        std::vector<T> inPlace (input);
        inPlace.resize (n + 2);
        fft.forwardInPlace (inPlace.data());

        std::vector<T> re (n / 2 + 1), im (n / 2 + 1);
        fft.forwardSplit (input.data(), re.data(), im.data());

        for (std::size_t k = 0; k <= n / 2; ++k)
        {
            // The interleaved layout carries Ooura's sign: its imaginary parts are the negated usual ones.
            EXPECT_NEAR (interleaved[2 * k], expected[k].re, tolerance) << "bin " << k;
            EXPECT_NEAR (interleaved[2 * k + 1], -expected[k].im, tolerance) << "bin " << k;
            EXPECT_EQ (inPlace[2 * k], interleaved[2 * k]);
            EXPECT_EQ (inPlace[2 * k + 1], interleaved[2 * k + 1]);
            EXPECT_NEAR (re[k], expected[k].re, tolerance) << "bin " << k;
            EXPECT_NEAR (im[k], expected[k].im, tolerance) << "bin " << k;
        }

        EXPECT_EQ (interleaved[1], T (0));
        EXPECT_EQ (interleaved[n + 1], T (0));
        EXPECT_EQ (im[0], T (0));
        EXPECT_EQ (im[n / 2], T (0));
    }
}

TYPED_TEST (OouraFFTProcessorTyped, ImpulsesGiveTheirAnalyticSpectra)
{
    using T = TypeParam;

    for (const auto n : transformSizes)
    {
        SCOPED_TRACE (n);
        OouraFFTProcessor fft;
        fft.setSize (n);

        std::vector<T> data (n + 2, T (0));
        data[0] = T (1);
        fft.forwardInPlace (data.data());

        for (std::size_t k = 0; k <= n / 2; ++k)
        {
            EXPECT_NEAR (data[2 * k], 1.0, 1.0e-12) << "bin " << k;
            EXPECT_NEAR (data[2 * k + 1], 0.0, 1.0e-12) << "bin " << k;
        }
    }

    // A unit impulse at sample 1 of four turns bin 1 by a quarter circle, in each layout's own sign.
    OouraFFTProcessor fft;
    fft.setSize (4);
    const std::vector<T> delayed { 0, 1, 0, 0 };

    std::vector<T> interleaved (6);
    fft.forward (delayed.data(), interleaved.data());
    EXPECT_NEAR (interleaved[2], 0.0, 1.0e-15);
    EXPECT_NEAR (interleaved[3], 1.0, 1.0e-15);

    std::vector<T> re (3), im (3);
    fft.forwardSplit (delayed.data(), re.data(), im.data());
    EXPECT_NEAR (re[1], 0.0, 1.0e-15);
    EXPECT_NEAR (im[1], -1.0, 1.0e-15);
}

TYPED_TEST (OouraFFTProcessorTyped, InverseSplitUndoesForwardSplit)
{
    using T = TypeParam;

    for (const auto n : transformSizes)
    {
        SCOPED_TRACE (n);
        const auto input = makeNoise<T> (n, 17u + static_cast<unsigned> (n));

        OouraFFTProcessor fft;
        fft.setSize (n);

        std::vector<T> re (n / 2 + 1), im (n / 2 + 1), output (n);
        fft.forwardSplit (input.data(), re.data(), im.data());
        fft.inverseSplit (output.data(), re.data(), im.data());
        // Single precision runs in single precision: a round trip keeps a float within 1e-6 of the peak (1).
        const double tolerance = std::is_same_v<T, float> ? 1.0e-6 : 1.0e-14;

        for (std::size_t j = 0; j < n; ++j)
            EXPECT_NEAR (output[j], input[j], tolerance) << "sample " << j;
    }
}

TEST (OouraFFTProcessor, InverseInPlaceIsOourasScaledInverseAndKeepsTheNyquistSlots)
{
    for (const auto n : transformSizes)
    {
        SCOPED_TRACE (n);
        // Arbitrary values, not the spectrum of any real signal: the imaginary parts of bins 0 and n/2
        // must be ignored, and the rest follows Ooura's definition
        // x[j] = (2/n) ((R0 + R(n/2) cos (pi j)) / 2 + sum R[k] cos (2 pi j k / n) + I[k] sin (2 pi j k / n)).
        const auto spectrum = makeNoise<float> (n + 2, 99u + static_cast<unsigned> (n));

        const UnitCircle circle (n);
        std::vector<float> data (spectrum);
        OouraFFTProcessor fft;
        fft.setSize (n);
        fft.inverseInPlace (data.data());

        for (std::size_t j = 0; j < n; ++j)
        {
            long double sum = 0.5L * (spectrum[0] + spectrum[n] * ((j % 2) == 0 ? 1.0L : -1.0L));

            for (std::size_t k = 1; k < n / 2; ++k)
                sum += spectrum[2 * k] * circle.cosines[(j * k) % n] + spectrum[2 * k + 1] * circle.sines[(j * k) % n];

            EXPECT_NEAR (data[j], static_cast<double> (2.0L * sum / static_cast<long double> (n)), 2.0e-6)
                << "sample " << j;
        }

        EXPECT_EQ (data[n], spectrum[n]);
        EXPECT_EQ (data[n + 1], spectrum[n + 1]);

        // And it undoes forwardInPlace.
        const auto signal = makeNoise<float> (n, 5u + static_cast<unsigned> (n));
        std::vector<float> roundTrip (signal);
        roundTrip.resize (n + 2);
        fft.forwardInPlace (roundTrip.data());
        fft.inverseInPlace (roundTrip.data());

        // In single precision throughout: within 1e-6 of the peak (1).
        for (std::size_t j = 0; j < n; ++j)
            EXPECT_NEAR (roundTrip[j], signal[j], 1.0e-6) << "sample " << j;
    }
}

TEST (OouraFFTProcessor, ResizingToTheSameSizeAndTransformingAllocateNothing)
{
    OouraFFTProcessor fft;
    fft.setSize (1024);

    auto floats = makeNoise<float> (1026, 3);
    auto doubles = makeNoise<double> (1026, 4);
    std::vector<float> floatRe (513), floatIm (513);
    std::vector<double> doubleRe (513), doubleIm (513);

    kestrune::test::AllocationCounter counter;
    fft.setSize (1024);
    fft.forwardInPlace (floats.data());
    fft.inverseInPlace (floats.data());
    fft.forwardSplit (floats.data(), floatRe.data(), floatIm.data());
    fft.inverseSplit (floats.data(), floatRe.data(), floatIm.data());
    fft.forwardInPlace (doubles.data());
    fft.forwardSplit (doubles.data(), doubleRe.data(), doubleIm.data());
    fft.inverseSplit (doubles.data(), doubleRe.data(), doubleIm.data());
    EXPECT_EQ (counter.total(), 0u);
}
} // namespace
