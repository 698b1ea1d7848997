#include "dsp/buffers/CircularBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
template <typename T>
class CircularBufferTest : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (CircularBufferTest, SampleTypes);

template <typename T>
std::vector<double> contents (const Sorvik::CircularBuffer<T>& buffer)
{
    return std::vector<double> (buffer.getData(), buffer.getData() + buffer.getLength());
}

TYPED_TEST (CircularBufferTest, KeepsTheNewestSamplesInChronologicalOrderAcrossWraps)
{
    using T = TypeParam;

    // A window of 5 fed the stream 1, 2, 3, ... in blocks; a block of 1 goes through push, longer ones through
    // pushBlock. The window wraps (every sample it started with is gone) at the third step and again later.
    struct Step
    {
        int blockLength;
        std::vector<double> expected;
    };
    const Step steps[] = {
        { 1, { 0, 0, 0, 0, 1 } },      { 2, { 0, 0, 1, 2, 3 } },      { 3, { 2, 3, 4, 5, 6 } },
        { 1, { 3, 4, 5, 6, 7 } },      { 5, { 8, 9, 10, 11, 12 } },   { 4, { 12, 13, 14, 15, 16 } },
        { 0, { 12, 13, 14, 15, 16 } }, { 7, { 19, 20, 21, 22, 23 } }, { 1, { 20, 21, 22, 23, 24 } },
    };

    Sorvik::CircularBuffer<T> buffer (5);
    EXPECT_EQ (contents (buffer), (std::vector<double> { 0, 0, 0, 0, 0 }));

    T next = 1;

    for (const auto& step : steps)
    {
        std::vector<T> block;

        for (int i = 0; i < step.blockLength; ++i)
            block.push_back (next++);

        if (step.blockLength == 1)
            buffer.push (block[0]);
        else
            buffer.pushBlock (block.data(), step.blockLength);

        EXPECT_EQ (contents (buffer), step.expected) << "after sample " << next - 1;
    }

    buffer.clear();
    EXPECT_EQ (contents (buffer), (std::vector<double> { 0, 0, 0, 0, 0 }));
}
} // namespace
