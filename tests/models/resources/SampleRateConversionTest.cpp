#include "models/resources/SampleRateConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
std::vector<float> seededNoise (int count, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> samples (static_cast<std::size_t> (count));

    for (auto& sample : samples)
        sample = distribution (generator);

    return samples;
}
} // namespace

TEST (SampleRateConversion, TabulatedKernelMatchesTheKernelEvaluatedAtEveryTap)
{
    struct Case
    {
        double from, to;
    };

    // The rates the archives and hosts use, both ways, and an odd pair whose reduced ratio still tabulates; then
    // ratios with too many phases to tabulate one by one, fractional rates and a validator's odd rates, which
    // interpolate between the rows of a finer table.
    const Case cases[] = { { 96000.0, 44100.0 }, { 96000.0, 48000.0 },  { 48000.0, 44100.0 }, { 44100.0, 48000.0 },
                           { 44100.0, 96000.0 }, { 48000.0, 192000.0 }, { 22050.0, 48000.0 }, { 44100.0, 88200.0 },
                           { 32000.0, 44100.0 }, { 48000.0, 8000.0 },   { 11025.0, 48000.0 }, { 44100.0, 48001.0 },
                           { 44100.5, 48000.0 }, { 96000.0, 123457.0 }, { 48000.0, 2469.14 }, { 48000.0, 1234567.8 },
                           { 96000.0, 88199.0 } };

    for (const auto& c : cases)
    {
        for (const int count : { 1, 7, 100, 4801 })
        {
            const auto input = seededNoise (count, static_cast<unsigned> (count) + 17u);
            const auto tabulated = Sorvik::resampleRecording (input.data(), count, c.from, c.to);
            const auto direct = Sorvik::resampleRecordingDirect (input.data(), count, c.from, c.to);

            ASSERT_EQ (tabulated.size(), direct.size()) << c.from << " to " << c.to << ", " << count;

            float peak = 0.0f;
            for (const float sample : direct)
                peak = std::max (peak, std::abs (sample));

            for (std::size_t i = 0; i < direct.size(); ++i)
                ASSERT_NEAR (tabulated[i], direct[i], 1.0e-6f * peak)
                    << c.from << " to " << c.to << ", " << count << " samples, at " << i;
        }
    }
}

TEST (SampleRateConversion, LengthsAreCountedWithoutOverflow)
{
    EXPECT_EQ (Sorvik::resampledLength (1000, 44100.0, 48000.0), 1089);
    EXPECT_EQ (Sorvik::resampledLength (0, 44100.0, 48000.0), 0);
    EXPECT_EQ (Sorvik::resampledLength (-1, 44100.0, 48000.0), -1);
    EXPECT_EQ (Sorvik::resampledLength (10, 0.0, 48000.0), -1);
    EXPECT_EQ (Sorvik::resampledLength (std::numeric_limits<int>::max(), 1.0, 2.0), -1);
    EXPECT_EQ (Sorvik::resampledLength (1000, 1.0e-300, 1.0e300), -1);
    EXPECT_EQ (Sorvik::resampledLength (1000, 1000.0, 1000.0 + Sorvik::maximumResampledLength), -1);
    EXPECT_EQ (Sorvik::resampledLength (1000, 1000.0, 1000.0 * (Sorvik::maximumResampledLength / 1000)),
               Sorvik::maximumResampledLength / 1000 * 1000);
    EXPECT_EQ (Sorvik::resampledLength (10, 1.0, std::numeric_limits<double>::quiet_NaN()), -1);
}

// A rate ratio from a damaged file would otherwise overflow the length computation or ask for gigabytes.
TEST (SampleRateConversion, RefusesResultsLongerThanTheBoundBeforeAllocating)
{
    // Lengths at the bound itself take seconds to compute; the paths below it are covered with the modules.
    const std::vector<float> recording (1000, 0.5f);
    const auto limit = static_cast<double> (Sorvik::maximumResampledLength);

    struct Case
    {
        const char* description;
        double from, to;
    };

    const Case cases[] = {
        { "past the bound", 1000.0, limit + 1000.0 },
        { "1 Hz to 48 kHz, 48 million samples", 1.0, 48000.0 },
        { "a ratio past the int range", 1.0e-3, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto output = Sorvik::resampleRecording (recording.data(), 1000, c.from, c.to);
        EXPECT_TRUE (output.empty());
    }
}
