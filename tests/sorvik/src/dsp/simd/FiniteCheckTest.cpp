/*
 * Checks that the routines under test, which scan several channels for NaN and infinity, agree
 * with std::isfinite. The typed test runs once for float and once for double, and puts the
 * dispatching entry point, the baseline and, if the processor has it, the AVX2 routine through the
 * same data. One special value at a time is written into random finite samples, and the samples
 * are restored before the next check.
 */
#include "dsp/simd/FiniteCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
template <typename T>
class FiniteCheckTest : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (FiniteCheckTest, SampleTypes);

// Every road against std::isfinite: one special value at every position of either of two channels, for lengths
// around the vector widths and the four-accumulator groups, from an odd start (unaligned).
TYPED_TEST (FiniteCheckTest, EveryRoadFindsEveryNonFiniteSampleAndOnlyThose)
{
    using T = TypeParam;
    using Limits = std::numeric_limits<T>;
    using Check = bool (*) (const T* const*, int, int) noexcept;

    struct Road
    {
        const char* name;
        Check check;
    };
    std::vector<Road> roads = { { "chosen", &Sorvik::FiniteCheck::allFinite },
                                { "baseline", &Sorvik::FiniteCheck::allFiniteBaseline } };

    // The AVX2 routine is called only where the processor supports it; elsewhere its instructions
    // would stop the program.
    if (Sorvik::FiniteCheck::cpuHasAvx2())
        roads.push_back ({ "avx2", &Sorvik::FiniteCheck::allFiniteAvx2 });

    // The first four must be reported. The other five are finite extremes, so a check that is too
    // strict about exponents or signs fails on them.
    const T specials[] = { Limits::quiet_NaN(), -Limits::quiet_NaN(), Limits::infinity(),
                           -Limits::infinity(), Limits::denorm_min(), -Limits::denorm_min(),
                           Limits::max(),       Limits::lowest(),     T (-0.0) };

    std::mt19937 generator (17);
    std::uniform_real_distribution<double> distribution (-4.0, 4.0);

    for (const int length : { 0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 128, 131 })
    {
        // One spare sample goes before each channel. Length 4 gives 10 samples: channel 0 takes 1
        // to 4, channel 1 takes 6 to 9.
        std::vector<T> storage (2 * ((std::size_t) length + 1));

        for (auto& sample : storage)
            sample = (T) distribution (generator);

        T* const channels[] = { storage.data() + 1, storage.data() + length + 2 };

        for (const auto& road : roads)
        {
            SCOPED_TRACE (::testing::Message() << road.name << ", " << length << " samples");
            EXPECT_TRUE (road.check (channels, 2, length));
            // With no channels there is nothing to find, so the answer is true whatever the
            // length.
            EXPECT_TRUE (road.check (channels, 0, length));

            for (int channel = 0; channel < 2; ++channel)
            {
                for (int at = 0; at < length; ++at)
                {
                    for (const auto special : specials)
                    {
                        const auto kept = channels[channel][at];
                        channels[channel][at] = special;
                        const bool expected = std::isfinite (special);
                        ASSERT_EQ (road.check (channels, 2, length), expected)
                            << channel << "/" << at << ": " << special;
                        // The changed channel is checked alone too.
                        ASSERT_EQ (road.check (channels + channel, 1, length), expected) << channel << "/" << at;
                        channels[channel][at] = kept;
                    }
                }
            }
        }
    }
}
} // namespace
