#include "dsp/simd/MersenneTwister.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Every output equals the standard engine's for the same seed, across many regenerations, with discards of every
// length that matters around the 624-word state (within it, up to its end, across one and several regenerations)
// between draws.
TEST (MersenneTwister, MatchesTheStandardEngineWithDiscards)
{
    for (const std::uint32_t seed : { 0u, 1u, 5489u, 1234u, 0xffffffffu })
    {
        Sorvik::MersenneTwister ours (seed);
        std::mt19937 standard (seed);

        for (const unsigned long long skip : { 0ull, 1ull, 2ull, 311ull, 623ull, 624ull, 625ull, 1248ull, 10001ull })
        {
            ours.discard (skip);
            standard.discard (skip);

            for (int i = 0; i < 700; ++i)
                ASSERT_EQ (ours(), standard()) << "seed " << seed << ", after skipping " << skip << ", draw " << i;
        }

        ours.seed (seed + 7);
        standard.seed (seed + 7);

        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (ours(), standard()) << "reseeded " << seed + 7 << ", draw " << i;
    }

    // The standard's default seed and its 10000th output, as the C++ standard gives it.
    Sorvik::MersenneTwister byDefault;
    byDefault.discard (9999);
    EXPECT_EQ (byDefault(), 4123659995u);
}
} // namespace
