/*
 * Checks the block operations add, sum, scale and blend against plain per-sample loops, for float
 * and double. For a given length and start offset, two seeded noise blocks are built, a loop
 * writes the expected result into one copy of the first block, and the operation under test works
 * on another copy. The whole vectors are then compared as raw bytes. Both copies are reset from
 * the untouched first block before the next operation, so one mismatch does not spill into later
 * checks.
 */
#include "dsp/buffers/BlockArithmetic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
// A fixed seed gives the same noise on repeated runs. Special values overwrite the noise at fixed
// positions, so two vectors of equal length carry the same special value at the same index.
template <typename T>
std::vector<T> noiseWithSpecials (int numSamples, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-4.0, 4.0);
    std::vector<T> samples ((std::size_t) numSamples);

    for (auto& sample : samples)
        sample = (T) distribution (generator);

    // Signed zeros, infinities and a NaN must come out of the vector steps exactly as of the plain loop.
    const T specials[] = { T (-0.0),
                           T (0.0),
                           std::numeric_limits<T>::infinity(),
                           -std::numeric_limits<T>::infinity(),
                           std::numeric_limits<T>::quiet_NaN(),
                           std::numeric_limits<T>::denorm_min() };

    // The bound on 7 * k lets short vectors take as many specials as fit: 9 samples get the first
    // two, at 0 and 7, while 64 take all six, the last at 35.
    for (std::size_t k = 0; k < std::size (specials) && 7 * k < samples.size(); ++k)
        samples[7 * k] = specials[k];

    return samples;
}

// Comparing with == would fail on equal NaNs and would accept -0.0 for 0.0, so the bytes are
// compared instead.
template <typename T>
bool sameBits (const std::vector<T>& a, const std::vector<T>& b)
{
    // An empty vector's data may be null, which memcmp must not be given even for no bytes.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0);
}

template <typename T>
class BlockArithmeticTest : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (BlockArithmeticTest, SampleTypes);

// Every operation against its plain loop, bit for bit: lengths around the vector width (remainders), an odd start
// (unaligned), and the output as one of the inputs.
TYPED_TEST (BlockArithmeticTest, GivesTheBitsOfThePlainLoops)
{
    using T = TypeParam;
    using Sorvik::BlockArithmetic;
    // The gains have opposite signs, so where both blend inputs are infinite the sum is infinity
    // minus infinity, which exercises a NaN born inside the operation.
    const T wetGain = T (0.731), dryGain = T (-1.37);

    for (const int count : { 0, 1, 2, 3, 4, 5, 7, 8, 9, 64, 67 })
    {
        for (const int start : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << "count " << count << ", start " << start);
            // With start 1, sample 0 lies outside the processed range but inside the comparison,
            // so a write before the block shows up as a mismatch.
            const int size = start + count;
            // Seeds run from 1 to 68 for a and from 100 to 167 for b, so the two never share one.
            const auto a = noiseWithSpecials<T> (size, 1u + (unsigned) count);
            const auto b = noiseWithSpecials<T> (size, 100u + (unsigned) count);

            auto expected = a, actual = a;
            for (int i = start; i < size; ++i)
                expected[(std::size_t) i] += b[(std::size_t) i];
            BlockArithmetic::add (actual.data() + start, b.data() + start, count);
            EXPECT_TRUE (sameBits (expected, actual)) << "add";

            expected = a, actual = a;
            for (int i = start; i < size; ++i)
                expected[(std::size_t) i] = a[(std::size_t) i] + b[(std::size_t) i];
            BlockArithmetic::sum (actual.data() + start, a.data() + start, b.data() + start, count);
            EXPECT_TRUE (sameBits (expected, actual)) << "sum";

            expected = a, actual = a;
            for (int i = start; i < size; ++i)
                expected[(std::size_t) i] = expected[(std::size_t) i] + b[(std::size_t) i];
            // Output and first input are the same memory, so an input sample must be read before
            // its result is stored.
            BlockArithmetic::sum (actual.data() + start, actual.data() + start, b.data() + start, count);
            EXPECT_TRUE (sameBits (expected, actual)) << "sum in place";

            expected = a, actual = a;
            for (int i = start; i < size; ++i)
                expected[(std::size_t) i] *= wetGain;
            BlockArithmetic::scale (actual.data() + start, wetGain, count);
            EXPECT_TRUE (sameBits (expected, actual)) << "scale";

            expected = a, actual = a;
            for (int i = start; i < size; ++i)
                expected[(std::size_t) i] = b[(std::size_t) i] * dryGain;
            BlockArithmetic::scale (actual.data() + start, b.data() + start, dryGain, count);
            EXPECT_TRUE (sameBits (expected, actual)) << "scale into another block";

            expected = a, actual = a;
            for (int i = start; i < size; ++i)
                expected[(std::size_t) i] = a[(std::size_t) i] * wetGain + b[(std::size_t) i] * dryGain;
            BlockArithmetic::blend (actual.data() + start, b.data() + start, wetGain, dryGain, count);
            EXPECT_TRUE (sameBits (expected, actual)) << "blend";

            expected = a, actual = a;
            for (int i = start; i < size; ++i)
                expected[(std::size_t) i] = a[(std::size_t) i] * wetGain + a[(std::size_t) i] * dryGain;
            // Both gains must apply to the original sample: 1 becomes 0.731 - 1.37 = -0.639.
            // Storing the wet product first and reading it back would give about -0.270.
            BlockArithmetic::blend (actual.data() + start, actual.data() + start, wetGain, dryGain, count);
            EXPECT_TRUE (sameBits (expected, actual)) << "blend in place";
        }
    }
}
} // namespace
