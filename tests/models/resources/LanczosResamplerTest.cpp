#include "models/resources/LanczosResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
using Sorvik::LanczosResampler;

TEST (LanczosResampler, StepsComeFromTheGreatestCommonDivisor)
{
    struct Case
    {
        float in, out;
        std::int64_t inputStep, outputStep, unit;
        int priming;
    };

    // Priming on a new resampler: 14 plus the input-to-output ratio, truncated.
    const Case cases[] = {
        { 44100.0f, 48000.0f, 160, 147, 160, 14 }, { 48000.0f, 44100.0f, 147, 160, 147, 15 },
        { 44100.0f, 44100.0f, 1, 1, 1, 15 },       { 96000.0f, 48000.0f, 1, 2, 1, 16 },
        { 48000.0f, 96000.0f, 2, 1, 2, 14 },       { 22050.0f, 192000.0f, 1280, 147, 1280, 14 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.in << " to " << c.out);
        const LanczosResampler resampler (c.in, c.out);
        EXPECT_EQ (resampler.getInputStep(), c.inputStep);
        EXPECT_EQ (resampler.getOutputStep(), c.outputStep);
        EXPECT_EQ (resampler.getPositionUnit(), c.unit);
        EXPECT_EQ (resampler.getPrimingCount(), c.priming);
        EXPECT_FALSE (resampler.isOutputAvailable());
    }
}

TEST (LanczosResampler, KernelIsLanczosOfTwelveLobes)
{
    EXPECT_EQ (LanczosResampler::lanczos (0.0), 1.0);
    EXPECT_EQ (LanczosResampler::lanczos (5e-8), 1.0);

    for (const double x : { 1.0, -1.0, 5.0, 11.0, -11.0 })
        EXPECT_NEAR (LanczosResampler::lanczos (x), 0.0, 1e-15) << x;

    const double x = 0.5;
    const double pi = std::numbers::pi;
    EXPECT_DOUBLE_EQ (LanczosResampler::lanczos (x),
                      12.0 * std::sin (pi * x) * std::sin (pi * x / 12.0) / (pi * pi * x * x));
    EXPECT_DOUBLE_EQ (LanczosResampler::lanczos (-2.25), LanczosResampler::lanczos (2.25));
}

TEST (LanczosResampler, FractionalRatesAreTruncatedWithALine)
{
    testing::internal::CaptureStderr();
    const LanczosResampler resampler (44100.5f, 44100.0f);
    EXPECT_EQ (testing::internal::GetCapturedStderr(),
               "Expected long-like sample rate; got 44100.5 instead! Truncating...\n");
    EXPECT_EQ (resampler.getInputStep(), 1);
    EXPECT_EQ (resampler.getOutputStep(), 1);

    testing::internal::CaptureStderr();
    EXPECT_EQ (LanczosResampler::toIntegralRate (48000.0f), 48000);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
}

TEST (LanczosResampler, OneToOneIsADelayOfOneSample)
{
    LanczosResampler resampler (48000.0f, 48000.0f);
    const int priming = resampler.getPrimingCount();

    for (int i = 0; i < priming; ++i)
        resampler.push (0.0);

    std::vector<double> output;

    for (int i = 0; i < 100; ++i)
    {
        resampler.push (std::sin (0.1 * i) + 0.01 * i);

        while (resampler.isOutputAvailable())
            output.push_back (resampler.pull());
    }

    // Output j exists while more than 13 input samples lie ahead of it (j < priming + pushes - 13), and it is input
    // j - 1 - priming.
    ASSERT_EQ (priming, 15);
    ASSERT_EQ (output.size(), 102u);

    for (int j = priming + 1; j < 102; ++j)
        ASSERT_NEAR (output[(std::size_t) j], std::sin (0.1 * (j - 1 - priming)) + 0.01 * (j - 1 - priming), 1e-12)
            << j;
}

TEST (LanczosResampler, SinesArriveAtTheirTimeMinusOneInputSample)
{
    // Output j is the input interpolated at input time t = j * in / out - 1 with the 24 nearest samples weighted by
    // L(s - t); primed with P zeros, that is the signal's time t - P. Checked against that sum written out (the
    // tables' linear interpolation between 8193 phases is all that may differ) and against the analytic sine, to
    // within the kernel's own accuracy: 12 lobes without normalisation leave about -68 dB up to 5 kHz and -58 dB
    // at 10 kHz (44.1 kHz).
    struct Case
    {
        float in, out;
        double frequency;
        double tolerance;
    };

    const Case cases[] = {
        { 44100.0f, 48000.0f, 1000.0, 4e-4 },    { 48000.0f, 44100.0f, 1000.0, 4e-4 },
        { 44100.0f, 48000.0f, 10000.0, 1.3e-3 }, { 96000.0f, 44100.0f, 5000.0, 4e-4 },
        { 32000.0f, 96000.0f, 3000.0, 4e-4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.in << " to " << c.out << " at " << c.frequency << " Hz");
        LanczosResampler resampler (c.in, c.out);
        const int priming = resampler.getPrimingCount();

        for (int i = 0; i < priming; ++i)
            resampler.push (0.0);

        const double w = 2.0 * std::numbers::pi * c.frequency / c.in;
        const auto primed = [&] (long s)
        { return s < priming ? 0.0 : std::sin (w * static_cast<double> (s - priming)); };
        std::vector<double> output;
        const int length = static_cast<int> (c.in / 10.0f);

        for (int i = 0; i < length; ++i)
        {
            resampler.push (primed (priming + i));

            while (resampler.isOutputAvailable())
                output.push_back (resampler.pull());
        }

        const double ratio = static_cast<double> (c.in) / static_cast<double> (c.out);
        double largestFromSum = 0.0, largestFromSine = 0.0;

        for (std::size_t j = 0; j < output.size(); ++j)
        {
            const double t = static_cast<double> (j) * ratio - 1.0;
            const auto first = static_cast<long> (std::floor (t)) - 11;
            double sum = 0.0;

            for (long s = first; s < first + LanczosResampler::taps; ++s)
                sum += LanczosResampler::lanczos (static_cast<double> (s) - t) * primed (s);

            largestFromSum = std::max (largestFromSum, std::abs (output[j] - sum));

            if (t - priming >= 13.0)
                largestFromSine = std::max (largestFromSine, std::abs (output[j] - std::sin (w * (t - priming))));
        }

        EXPECT_LT (largestFromSum, 1e-8);
        EXPECT_LT (largestFromSine, c.tolerance);
        EXPECT_GT (output.size(), static_cast<std::size_t> (length / ratio) - 2);
    }
}
} // namespace
