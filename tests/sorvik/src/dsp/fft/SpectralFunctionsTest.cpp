#include "dsp/fft/SpectralFunctions.h"

#include "dsp/fft/OouraFFTProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <type_traits>
#include <vector>

namespace
{
using Sorvik::WindowFunction;

std::vector<float> makeNoise (std::size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> signal (length);

    for (auto& sample : signal)
        sample = distribution (generator);

    return signal;
}

// Magnitude of the DTFT of h at f cycles per sample.
double magnitudeAt (const std::vector<float>& h, double f)
{
    std::complex<double> sum = 0.0;

    for (std::size_t j = 0; j < h.size(); ++j)
        sum += static_cast<double> (h[j]) * std::polar (1.0, -2.0 * std::numbers::pi * f * static_cast<double> (j));

    return std::abs (sum);
}

double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}

//==============================================================================
template <typename T>
class Windows : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (Windows, SampleTypes);

// Where a value is known to the last bit of the type: what the rounding of the formulas costs.
template <typename T>
constexpr double windowTolerance = std::is_same_v<T, float> ? 1.0e-6 : 1.0e-13;

struct WindowCase
{
    WindowFunction window;
    std::vector<double> expected;
};

TYPED_TEST (Windows, TakeTheirAnalyticValues)
{
    using T = TypeParam;

    // Values worked out by hand at points where the cosines are 0 or +-1, some only to 7 digits.
    const WindowCase cases[] = {
        { WindowFunction::Bartlett, { 0.0, 0.5, 1.0, 0.5, 0.0 } },
        { WindowFunction::BartlettHann, { 0.0, 0.5, 1.0, 0.5, 0.0 } },
        { WindowFunction::Blackman, { 0.0, 0.34, 1.0, 0.34, 0.0 } },
        { WindowFunction::BlackmanHarris3, { 0.0049, 0.34401, 1.0, 0.34401, 0.0049 } },
        { WindowFunction::BlackmanHarris4, { 0.00006, 0.21747, 1.0, 0.21747, 0.00006 } },
        { WindowFunction::Sine, { 0.0, 1.0, 0.0 } },
        { WindowFunction::FlatTop, { 0.0, -0.262, 4.636, -0.262, 0.0 } },
        { WindowFunction::Gaussian, { 0.9650691, 0.9911505, 1.0, 0.9911505, 0.9650691 } },
        { WindowFunction::Hamming, { 0.08, 0.54, 1.0, 0.54, 0.08 } },
        { WindowFunction::NormalisedHamming, { 0.0402576, 0.2516103, 0.4629630, 0.2516103 } },
        { WindowFunction::Hann, { 0.0, 0.5, 1.0, 0.5, 0.0 } },
        { WindowFunction::Lanczos, { 0.0, 0.6366198, 1.0, 0.6366198, 0.0 } },
        { WindowFunction::Rectangular, { 1.0, 1.0, 1.0, 1.0 } },
        { WindowFunction::Triangular, { 0.25, 0.75, 0.75, 0.25 } },
        { WindowFunction::Triangular, { 0.2, 0.6, 1.0, 0.6, 0.2 } },
        { WindowFunction::Welch, { 0.5555556, 0.8888889, 1.0, 0.8888889, 0.5555556 } },
        { WindowFunction::BlackmanHarris3, { 1.0 } },
        { WindowFunction::BlackmanHarris4, { 1.0 } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (static_cast<int> (testCase.window));
        std::vector<T> buffer (testCase.expected.size(), T (-9));
        Sorvik::fillWindow (buffer.data(), static_cast<int> (buffer.size()), static_cast<int> (testCase.window));

        for (std::size_t i = 0; i < buffer.size(); ++i)
            EXPECT_NEAR (buffer[i], testCase.expected[i], 2.0e-6 * std::max (1.0, testCase.expected[i]))
                << "sample " << i;
    }
}

TYPED_TEST (Windows, KaiserAndNormalisedHammingHoldTheirDefiningProperties)
{
    using T = TypeParam;
    std::vector<T> kaiser (129);
    Sorvik::fillWindow (kaiser.data(), 129, static_cast<int> (WindowFunction::Kaiser));

    const double beta = 3.0 * std::numbers::pi;
    EXPECT_EQ (kaiser[64], T (1));
    EXPECT_NEAR (kaiser[0], 1.0 / std::cyl_bessel_i (0.0, beta), windowTolerance<T>);
    EXPECT_NEAR (kaiser[32], std::cyl_bessel_i (0.0, beta * std::sqrt (0.75)) / std::cyl_bessel_i (0.0, beta),
                 windowTolerance<T>);

    for (int i = 0; i < 129; ++i)
        EXPECT_EQ (kaiser[(std::size_t) i], kaiser[(std::size_t) (128 - i)]) << "sample " << i;

    // Its cosine spans whole periods over N samples, so the sum is 25 / (46 * 0.54) whatever N.
    for (const int length : { 8, 100, 1024 })
    {
        std::vector<T> hamming ((std::size_t) length);
        Sorvik::fillWindow (hamming.data(), length, static_cast<int> (WindowFunction::NormalisedHamming));
        double sum = 0.0;

        for (const auto value : hamming)
            sum += value;

        EXPECT_NEAR (sum, 25.0 / (46.0 * 0.54), 10.0 * windowTolerance<T>) << "length " << length;
    }
}

TYPED_TEST (Windows, UnknownWindowsAndEmptyLengthsLeaveTheBufferUntouched)
{
    using T = TypeParam;

    struct Request
    {
        int length, window;
    };

    for (const auto request : { Request { 8, 16 }, Request { 8, -1 }, Request { 0, 10 }, Request { -3, 10 } })
    {
        std::vector<T> buffer (8, T (3));
        Sorvik::fillWindow (buffer.data(), request.length, request.window);
        EXPECT_EQ (buffer, std::vector<T> (8, T (3))) << request.length << ", " << request.window;
    }
}

/** The double windows are the float ones' formulas, only rounded less: every window at every length agrees to
    float precision. A one-sample BlackmanHarris3 is the sum of its coefficients, evaluated in double. */
TEST (SpectralFunctions, DoubleWindowsAreTheFloatWindowsWithLessRounding)
{
    for (int window = 0; window <= 15; ++window)
    {
        for (const int length : { 2, 3, 64, 129, 1000 })
        {
            std::vector<float> single ((std::size_t) length);
            std::vector<double> precise ((std::size_t) length);
            Sorvik::fillWindow (single.data(), length, window);
            Sorvik::fillWindow (precise.data(), length, window);
            double worst = 0.0;

            for (std::size_t i = 0; i < single.size(); ++i)
                worst = std::max (worst, std::abs (single[i] - precise[i]) / std::max (1.0, std::abs (precise[i])));

            EXPECT_LT (worst, 2.0e-6) << "window " << window << ", length " << length;
        }
    }

    double precise = 0.0;
    Sorvik::fillWindow (&precise, 1, static_cast<int> (WindowFunction::BlackmanHarris3));
    EXPECT_EQ (precise, 0.42323 + 0.49755 + 0.07922);
}

//==============================================================================
struct LagCase
{
    int firstLength, secondLength, delay;
};

TEST (SpectralFunctions, CrossCorrelationFindsTheDelayOfTheFirstSignal)
{
    const LagCase cases[] = {
        { 1000, 1000, 0 }, { 1000, 1000, 10 }, { 1000, 1000, -25 }, { 1500, 600, 300 }, { 64, 200, 0 }, { 1, 1, 0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.delay);
        const auto second = makeNoise ((std::size_t) testCase.secondLength, 11);
        std::vector<float> first ((std::size_t) testCase.firstLength, 0.0f);

        for (int j = 0; j < testCase.firstLength; ++j)
        {
            const int source = j - testCase.delay;

            if (source >= 0 && source < testCase.secondLength)
                first[(std::size_t) j] = second[(std::size_t) source];
        }

        EXPECT_EQ (Sorvik::crossCorrelateFFT (first.data(), testCase.firstLength, second.data(), testCase.secondLength),
                   testCase.delay);
    }
}

//==============================================================================
// A one-pole low-pass h[j] = (1 - a) a^j is minimum-phase, so rebuilding it from its magnitude gives it back.
std::vector<float> onePole (double a, std::size_t length)
{
    std::vector<float> h (length);

    for (std::size_t j = 0; j < length; ++j)
        h[j] = static_cast<float> ((1.0 - a) * std::pow (a, static_cast<double> (j)));

    return h;
}

double onePoleMagnitude (double a, double f)
{
    return (1.0 - a) / std::abs (1.0 - a * std::polar (1.0, -2.0 * std::numbers::pi * f));
}

TEST (SpectralFunctions, ResamplingAMinimumPhaseResponseAtTheSameLengthReturnsIt)
{
    const auto source = onePole (0.9, 1024);
    std::vector<float> destination (1024);
    Sorvik::resampleMagnitudeResponse (source.data(), 1024, destination.data(), 1024);

    for (const double f : { 0.0, 0.05, 0.1, 0.25, 0.4 })
        EXPECT_NEAR (decibels (magnitudeAt (destination, f)), decibels (magnitudeAt (source, f)), 0.05) << f;

    // The new grid's last few bins lie beyond the source's last bin and are silenced; the notch this puts at
    // Nyquist rings at about 1 % of the first sample, which bounds the match in time.
    for (std::size_t j = 0; j < 1024; ++j)
        EXPECT_NEAR (destination[j], source[j], 2.0e-3) << "sample " << j;
}

TEST (SpectralFunctions, ResamplingToTwiceTheRateKeepsTheMagnitudeAtEachFrequency)
{
    // 10 ms of a 1 kHz one-pole at 48 kHz, rebuilt as 10 ms at 96 kHz.
    const double a = std::exp (-2.0 * std::numbers::pi * 1000.0 / 48000.0);
    const auto source = onePole (a, 480);
    std::vector<float> destination (960);
    Sorvik::resampleMagnitudeResponse (source.data(), 480, destination.data(), 960);

    for (const double hertz : { 100.0, 1000.0, 5000.0, 12000.0, 20000.0 })
    {
        const double expected = decibels (onePoleMagnitude (a, hertz / 48000.0));
        EXPECT_NEAR (decibels (magnitudeAt (destination, hertz / 96000.0)), expected, 0.1) << hertz << " Hz";
    }
}

TEST (SpectralFunctions, ResamplingMovesEnergyToTheStartAndSilencesTheTrimmedEnd)
{
    // A delayed impulse has a flat magnitude: its minimum-phase version is the undelayed impulse (and the
    // trailing zeros after the delay silence the rest).
    std::vector<float> delayed (256, 0.0f);
    delayed[50] = 1.0f;
    std::vector<float> rebuilt (256, 9.0f);
    Sorvik::resampleMagnitudeResponse (delayed.data(), 256, rebuilt.data(), 256);

    double energy = 0.0, moment = 0.0;

    for (std::size_t j = 0; j < rebuilt.size(); ++j)
    {
        energy += rebuilt[j] * rebuilt[j];
        moment += static_cast<double> (j) * rebuilt[j] * rebuilt[j];
    }

    EXPECT_GT (rebuilt[0], 0.9f);
    EXPECT_LT (moment / energy, 1.0) << "energy centroid in samples";

    for (const double f : { 0.0, 0.1, 0.25, 0.4 })
        EXPECT_NEAR (decibels (magnitudeAt (rebuilt, f)), 0.0, 0.2) << f;

    for (std::size_t j = 51; j < rebuilt.size(); ++j)
        EXPECT_EQ (rebuilt[j], 0.0f) << "sample " << j;

    // Trailing zeros after sample 600 of 1000: at half the length, everything from sample 300 on is silent.
    auto decaying = makeNoise (1000, 5);

    for (std::size_t j = 0; j < decaying.size(); ++j)
        decaying[j] = j < 600 ? decaying[j] * std::exp (-0.01f * (float) j) : 0.0f;

    std::vector<float> shorter (500, 9.0f);
    Sorvik::resampleMagnitudeResponse (decaying.data(), 1000, shorter.data(), 500);

    EXPECT_NE (shorter[0], 0.0f);

    for (std::size_t j = 300; j < shorter.size(); ++j)
        EXPECT_EQ (shorter[j], 0.0f) << "sample " << j;
}

//==============================================================================
// Step 5 of the reconstruction swaps the DC magnitude for the mean of all N + 2 interleaved values (half the
// mean magnitude, as the imaginary slots count too). That one-bin change bends the phase by O(1/N), so the
// targets below hold within a few N-ths and tighten as N grows.
TEST (SpectralFunctions, MinimumPhaseOfAFlatSpectrumIsAnImpulseWithoutDc)
{
    for (const int n : { 64, 1024, 4096 })
    {
        SCOPED_TRACE (n);
        std::vector<float> spectrum ((std::size_t) n + 2, 0.0f);

        for (int k = 0; k <= n / 2; ++k)
            spectrum[2 * (std::size_t) k] = 1.0f;

        Sorvik::makeMinimumPhaseResponse (spectrum.data(), n);

        // The unit impulse with its mean 1/N taken out.
        double energy = 0.0;

        for (int j = 0; j < n; ++j)
            energy += spectrum[(std::size_t) j] * spectrum[(std::size_t) j];

        EXPECT_NEAR (spectrum[0], 1.0 - 1.0 / n, 2.0 / n);
        EXPECT_GT (spectrum[0] * spectrum[0] / energy, 1.0 - 2.0 / n);
    }
}

TEST (SpectralFunctions, MinimumPhaseOfAOnePoleMagnitudeIsTheOnePole)
{
    for (const int n : { 1024, 4096 })
    {
        SCOPED_TRACE (n);
        // |H| of h[j] = 0.5^j in OouraFFTProcessor's interleaved layout; the rebuilt response is h without its
        // DC component, h[j] - H(0) / N with H(0) = 2.
        const double a = 0.5;
        std::vector<float> spectrum ((std::size_t) n + 2, 0.0f);

        for (int k = 0; k <= n / 2; ++k)
            spectrum[2 * (std::size_t) k] = static_cast<float> (onePoleMagnitude (a, (double) k / n) / (1.0 - a));

        Sorvik::makeMinimumPhaseResponse (spectrum.data(), n);

        for (int j = 0; j < n; ++j)
            EXPECT_NEAR (spectrum[(std::size_t) j], std::pow (a, (double) j) - 2.0 / n, 8.0 / n) << "sample " << j;
    }
}
} // namespace
