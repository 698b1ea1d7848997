/*
 * Checks how a three-index tensor stores, resizes, slices and combines its elements. makeCounting
 * makes an element's value equal to its linear position, so a wrong value tells where it came
 * from, and at reads through the strides, which suits dense tensors and views alike. Views share
 * the memory of their source, so writes, copies, sums and zero fills made through a view are
 * checked on the tensor underneath, including the columns beside the view. Refusals are compared
 * by their text through errorOf.
 */
#include "tensor/Tensor3D.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Tensor = Tensor3D<float>;

// As the end of a view range this means up to the last column: from column 3 of 10 it gives 7
// columns.
constexpr std::int64_t lastColumn = std::numeric_limits<std::int64_t>::max();

// A dense tensor whose element at linear position n holds n.
Tensor makeCounting (std::uint64_t d0, std::uint64_t d1, std::uint64_t d2)
{
    Tensor tensor;
    tensor.resize (d0, d1, d2);
    // Index 0 runs fastest, so element (i, j, k) holds i + d0 * (j + d1 * k); in a 2 by 10 tensor,
    // (1, 4, 0) holds 9.
    std::iota (tensor.storage.begin(), tensor.storage.end(), 0.0f);
    return tensor;
}

// The indices are not checked against the sizes; the caller keeps them in range.
float at (const Tensor& t, std::uint64_t i, std::uint64_t j, std::uint64_t k)
{
    return t.data[i * t.stride0 + j * t.stride1 + k * t.stride2];
}

// Returns "" when nothing is thrown. An exception that is not a std::runtime_error passes through
// and fails the test.
std::string errorOf (const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }

    return {};
}

TEST (Tensor3D, NewTensorIsEmptyAndOwning)
{
    Tensor tensor;
    EXPECT_TRUE (tensor.storage.empty());
    EXPECT_EQ (tensor.data, nullptr);
    EXPECT_FALSE (tensor.isView);
    EXPECT_EQ (tensor.size0 + tensor.size1 + tensor.size2, 0u);
}

TEST (Tensor3D, ResizeMakesDenseStridesAndKeepsLinearPositions)
{
    struct Case
    {
        std::uint64_t from[3];
        std::uint64_t to[3];
    };

    // From { 2, 3, 2 } to { 3, 3, 2 }, the value 2 sits at (0, 1, 0) before and at (2, 0, 0)
    // after. The last case leaves no elements to compare, but its strides must still come out as
    // 1, 0 and 0.
    const Case cases[] = {
        { { 2, 3, 1 }, { 2, 5, 1 } }, // grows: new elements zero
        { { 2, 3, 1 }, { 2, 2, 1 } }, // shrinks: surplus dropped
        { { 2, 3, 2 }, { 3, 3, 2 } }, // size0 changes: positions, not indices, are kept
        { { 4, 1, 1 }, { 1, 4, 1 } }, { { 3, 2, 1 }, { 0, 7, 1 } },
    };

    for (const auto& c : cases)
    {
        auto tensor = makeCounting (c.from[0], c.from[1], c.from[2]);
        const auto oldCount = c.from[0] * c.from[1] * c.from[2];
        tensor.resize (c.to[0], c.to[1], c.to[2]);
        const auto newCount = c.to[0] * c.to[1] * c.to[2];

        EXPECT_EQ (tensor.stride0, 1u);
        EXPECT_EQ (tensor.stride1, c.to[0]);
        EXPECT_EQ (tensor.stride2, c.to[0] * c.to[1]);
        EXPECT_TRUE (tensor.isDense());
        ASSERT_EQ (tensor.storage.size(), newCount);
        EXPECT_EQ (tensor.data, tensor.storage.data());

        for (std::uint64_t n = 0; n < newCount; ++n)
            EXPECT_EQ (tensor.data[n], n < oldCount ? float (n) : 0.0f) << "element " << n;
    }
}

TEST (Tensor3D, TwoSizeResizeAndZeroFillOfTheEightByteType)
{
    Tensor3D<double> tensor;
    tensor.resize (3, 4);
    EXPECT_EQ (tensor.size2, 1u);
    EXPECT_EQ (tensor.storage.size(), 12u);
    std::fill (tensor.storage.begin(), tensor.storage.end(), 2.5);
    tensor.setZero();

    for (const auto v : tensor.storage)
        EXPECT_EQ (v, 0.0);
}

TEST (Tensor3D, ViewRanges)
{
    struct Case
    {
        const char* name;
        std::uint64_t shape[3];
        std::int64_t start, end;
        std::uint64_t expectedColumns; // when the view succeeds
        const char* error;             // else
    };

    // A negative end wraps modulo the column count: -1 on 10 columns is 9, and min + 3 leaves a
    // remainder of -5, so it is 5. Rows are checked first, then the range, then the depth, and the
    // number in the message is the dimension refused.
    const Case cases[] = {
        { "whole", { 2, 10, 1 }, 0, lastColumn, 10, nullptr },
        { "start to last", { 2, 10, 1 }, 3, lastColumn, 7, nullptr },
        { "end -1 on 10 columns is 9", { 2, 10, 1 }, 2, -1, 7, nullptr },
        { "end -10 on 10 columns is 0", { 2, 10, 1 }, 0, -10, 0, "Invalid view range 1" },
        { "far negative end wraps at once", { 2, 10, 1 }, 0, std::numeric_limits<std::int64_t>::min() + 3, 5, nullptr },
        { "single column", { 2, 10, 1 }, 9, 10, 1, nullptr },
        { "start equal to end", { 2, 10, 1 }, 4, 4, 0, "Invalid view range 1" },
        { "negative start", { 2, 10, 1 }, -1, 5, 0, "Invalid view range 1" },
        { "start past the columns", { 2, 10, 1 }, 10, lastColumn, 0, "Invalid view range 1" },
        { "end past the columns", { 2, 10, 1 }, 0, 11, 0, "Invalid view range 1" },
        { "no rows", { 0, 10, 1 }, 0, 5, 0, "Invalid view range 0" },
        { "no rows reported before a bad range", { 0, 10, 1 }, 7, 3, 0, "Invalid view range 0" },
        { "no columns, negative end", { 0, 0, 1 }, 0, -1, 0, "Invalid view range 1" },
        { "no depth", { 2, 10, 0 }, 0, 5, 0, "Invalid view range 2" },
        { "no depth reported after a bad range", { 2, 10, 0 }, 5, 5, 0, "Invalid view range 1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Tensor source;
        source.resize (c.shape[0], c.shape[1], c.shape[2]);

        if (c.error != nullptr)
        {
            EXPECT_EQ (errorOf ([&] { Tensor::view (source, c.start, c.end); }), c.error);
            continue;
        }

        const auto view = Tensor::view (source, c.start, c.end);
        EXPECT_TRUE (view.isView);
        EXPECT_TRUE (view.storage.empty());
        EXPECT_EQ (view.size0, source.size0);
        EXPECT_EQ (view.size1, c.expectedColumns);
        EXPECT_EQ (view.size2, source.size2);
        EXPECT_EQ (view.stride1, source.stride1);
        // The cases that get here have a start of at least 0, so the cast keeps its value.
        EXPECT_EQ (view.data, source.data + static_cast<std::uint64_t> (c.start) * source.stride1);
    }
}

TEST (Tensor3D, ViewOfAViewWritesIntoTheSource)
{
    auto source = makeCounting (2, 10, 1);
    auto outer = Tensor::view (source, 2, 9);
    auto inner = Tensor::view (outer, 1, 3);

    EXPECT_EQ (inner.stride0, source.stride0);
    EXPECT_EQ (inner.stride1, source.stride1);
    // The starts add up: 2 in the source plus 1 in outer is column 3.
    EXPECT_EQ (inner.data, source.data + 3 * source.stride1);

    inner.data[inner.stride1 + 1] = -1.0f; // element (1, 1) of the inner view is (1, 4) of the source
    EXPECT_EQ (at (source, 1, 4, 0), -1.0f);

    // This is the shape inner already has, and it is refused all the same, because a view has no
    // storage of its own to resize.
    EXPECT_EQ (errorOf ([&] { inner.resize (2, 2, 1); }), "Cannot resize a view");
    EXPECT_EQ (inner.size1, 2u);
}

TEST (Tensor3D, CopyFromDenseAndStrided)
{
    auto source = makeCounting (3, 8, 1);
    Tensor destination;
    destination.resize (3, 8, 1);
    destination.copyFrom (source);
    EXPECT_EQ (destination.storage, source.storage);

    // Between two views of different tensors and at different columns, as the residual copy does.
    Tensor wide;
    wide.resize (3, 20, 1);
    // Column 10 of wide takes column 2 of source, hence j - 8 below. The views are temporaries,
    // but the copy lands in the storage of wide.
    Tensor::view (wide, 10, 14).copyFrom (Tensor::view (source, 2, 6));

    for (std::uint64_t j = 0; j < 20; ++j)
        for (std::uint64_t i = 0; i < 3; ++i)
            EXPECT_EQ (at (wide, i, j, 0), j >= 10 && j < 14 ? at (source, i, j - 8, 0) : 0.0f);
}

TEST (Tensor3D, CopyFromRefusesAnotherShapeAndChangesNothing)
{
    auto source = makeCounting (3, 8, 1);
    Tensor destination;
    destination.resize (3, 7, 1);
    // All source elements but the first are nonzero, so a copy begun before the shape check would
    // show in the zeros below.
    EXPECT_EQ (errorOf ([&] { destination.copyFrom (source); }), "Cannot copy from tensor with different shape");

    for (const auto v : destination.storage)
        EXPECT_EQ (v, 0.0f);
}

TEST (Tensor3D, AddDenseAndThroughViews)
{
    auto a = makeCounting (2, 6, 1);
    auto b = makeCounting (2, 6, 1);
    a.add (b);

    for (std::uint64_t n = 0; n < 12; ++n)
        EXPECT_EQ (a.storage[n], 2.0f * float (n));

    auto c = makeCounting (2, 6, 1);
    auto d = makeCounting (2, 10, 1);
    // Columns 1 to 3 of c take columns 5 to 7 of d: element (1, 2) becomes 5 + 13 = 18.
    Tensor::view (c, 1, 4).addFrom (Tensor::view (d, 5, 8));

    for (std::uint64_t j = 0; j < 6; ++j)
        for (std::uint64_t i = 0; i < 2; ++i)
            EXPECT_EQ (at (c, i, j, 0), float (i + 2 * j) + (j >= 1 && j < 4 ? at (d, i, j + 4, 0) : 0.0f));
}

TEST (Tensor3D, AddRefusesAnotherShapeAndChangesNothing)
{
    Tensor destination;
    // One column fewer than the source, which holds ones, so even a partial sum would leave a
    // mark.
    destination.resize (8, 4095, 1);
    Tensor source;
    source.resize (8, 4096, 1);
    std::fill (source.storage.begin(), source.storage.end(), 1.0f);

    EXPECT_EQ (errorOf ([&] { destination.addFrom (source); }), "Cannot add tensor with different shape");
    EXPECT_EQ (errorOf ([&] { destination.add (source); }), "Cannot add tensor with different shape");

    for (const auto v : destination.storage)
        EXPECT_EQ (v, 0.0f);
}

TEST (Tensor3D, SetZeroOfAViewTouchesOnlyItsColumns)
{
    auto tensor = makeCounting (2, 5, 1);
    Tensor::view (tensor, 1, 3).setZero();

    for (std::uint64_t j = 0; j < 5; ++j)
        for (std::uint64_t i = 0; i < 2; ++i)
            EXPECT_EQ (at (tensor, i, j, 0), j == 1 || j == 2 ? 0.0f : float (i + 2 * j));
}

TEST (Tensor3D, MoveKeepsTheElementsWhereTheyAre)
{
    auto source = makeCounting (2, 3, 1);
    const float* elements = source.data;
    Tensor moved (std::move (source));
    // Moving a std::vector keeps its buffer, so the data pointer stays right if it moves along
    // with the storage.
    EXPECT_EQ (moved.data, elements);
    EXPECT_EQ (moved.data, moved.storage.data());
    EXPECT_EQ (at (moved, 1, 2, 0), 5.0f);
}

TEST (Tensor3D, ViewsAddsCopiesAndZeroFillsAllocateNothing)
{
    auto a = makeCounting (8, 64, 1);
    auto b = makeCounting (8, 64, 1);
    // Created after both tensors, because their resize allocates and must not be counted.
    kestrune::test::AllocationCounter counter;

    auto left = Tensor::view (a, 0, 32);
    auto right = Tensor::view (b, 32, lastColumn);
    left.addFrom (right);
    left.copyFrom (right);
    a.add (b);
    right.setZero();

    EXPECT_EQ (counter.total(), 0u);
}
} // namespace
