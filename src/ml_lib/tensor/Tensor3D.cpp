/*
 * Moves, reshapes, copies, slices, adds and zeroes a strided three-dimensional array, compiled
 * here for float and double. Element access goes through `data` and the strides, not through
 * `storage`, so the same code serves owning tensors and views. `resize` sets up the dense layout
 * and `view` passes the source's strides on. Copying, adding and zeroing then take one linear pass
 * when `isDense` holds and walk column by column otherwise.
 */
#include "tensor/Tensor3D.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

// Moving a vector hands over its heap buffer, so the copied `data` pointer still fits the moved
// `storage`; for a view `storage` is empty and `data` keeps pointing into the viewed tensor. The
// source ends as an empty owning tensor that can be resized again.
template <typename T>
Tensor3D<T>::Tensor3D (Tensor3D&& other) noexcept
    : storage (std::move (other.storage))
    , size0 (std::exchange (other.size0, 0))
    , size1 (std::exchange (other.size1, 0))
    , size2 (std::exchange (other.size2, 0))
    , stride0 (std::exchange (other.stride0, 0))
    , stride1 (std::exchange (other.stride1, 0))
    , stride2 (std::exchange (other.stride2, 0))
    , data (std::exchange (other.data, nullptr))
    , isView (std::exchange (other.isView, false))
{
}

template <typename T>
Tensor3D<T>& Tensor3D<T>::operator= (Tensor3D&& other) noexcept
{
    // Without this test a self-assignment would clear its own storage and shape.
    if (this != &other)
    {
        storage = std::move (other.storage);
        // A vector that was moved from has unspecified contents, so it is cleared to match the
        // zero shape set below.
        other.storage.clear();
        size0 = std::exchange (other.size0, 0);
        size1 = std::exchange (other.size1, 0);
        size2 = std::exchange (other.size2, 0);
        stride0 = std::exchange (other.stride0, 0);
        stride1 = std::exchange (other.stride1, 0);
        stride2 = std::exchange (other.stride2, 0);
        data = std::exchange (other.data, nullptr);
        isView = std::exchange (other.isView, false);
    }

    return *this;
}

template <typename T>
void Tensor3D<T>::resize (std::uint64_t newSize0, std::uint64_t newSize1, std::uint64_t newSize2)
{
    if (isView)
        throw std::runtime_error ("Cannot resize a view");

    // A product that wraps around would size the storage smaller than the shape it claims.
    std::uint64_t count = 0;

    // The first product feeds the second, so each step is tested. For example, 2^33 by 2^31 would
    // wrap to 0; it is refused even when newSize2 is 0.
    if (__builtin_mul_overflow (newSize0, newSize1, &count) || __builtin_mul_overflow (count, newSize2, &count)
        || count > storage.max_size())
        throw std::length_error ("Tensor3D::resize: shape too large");

    // This is the last step that can throw, and it comes before the shape changes, so a failed
    // allocation leaves the tensor as it was.
    storage.resize (static_cast<std::size_t> (count));
    size0 = newSize0;
    size1 = newSize1;
    size2 = newSize2;
    stride0 = 1;
    stride1 = newSize0;
    stride2 = newSize0 * newSize1;
    // Growing may have moved the buffer, so the pointer is fetched again. With shape (2, 3, 4) the
    // strides are 1, 2 and 6, and element (1, 2, 3) lies at 1 + 4 + 18 = 23, the last of 24.
    data = storage.data();
}

template <typename T>
void Tensor3D<T>::resize (std::uint64_t newSize0, std::uint64_t newSize1)
{
    resize (newSize0, newSize1, 1);
}

template <typename T>
Tensor3D<T>& Tensor3D<T>::copyFrom (const Tensor3D& source)
{
    if (source.size1 != size1 || source.size2 != size2 || source.size0 != size0)
        throw std::runtime_error ("Cannot copy from tensor with different shape");

    if (isDense() && source.isDense())
    {
        std::copy (source.data, source.data + size0 * size1 * size2, data);
        return *this;
    }

    // A default-constructed tensor has stride0 = 0 and so is not dense; leaving here keeps the
    // loops from forming addresses on its null `data`.
    if (size0 == 0 || size1 == 0 || size2 == 0)
        return *this;

    for (std::uint64_t k = 0; k < size2; ++k)
        for (std::uint64_t j = 0; j < size1; ++j)
        {
            // Each side uses its own strides, so a view can be copied into a dense tensor and the
            // other way round.
            const T* from = source.data + j * source.stride1 + k * source.stride2;
            T* to = data + j * stride1 + k * stride2;

            for (std::uint64_t i = 0; i < size0; ++i)
                to[i * stride0] = from[i * source.stride0];
        }

    return *this;
}

template <typename T>
Tensor3D<T> Tensor3D<T>::view (Tensor3D& source, std::int64_t start, std::int64_t end)
{
    const auto columns = static_cast<std::int64_t> (source.size1);

    if (end == std::numeric_limits<std::int64_t>::max())
    {
        end = columns;
    }
    else if (end < 0)
    {
        // The remainder below would otherwise divide by zero.
        if (columns == 0)
            throw std::runtime_error ("Invalid view range 1");

        // Adding the column count until the end is no longer negative, in one step: a far negative end must not
        // cost one loop turn per column count.
        end %= columns;

        // The remainder keeps the sign of the dividend. With 5 columns, -1 becomes 4 and -7
        // becomes -2, then 3; -5 becomes 0, which the range check below refuses.
        if (end < 0)
            end += columns;
    }

    // The checks run in this order, so a source that fails two of them reports the first.
    if (source.size0 == 0)
        throw std::runtime_error ("Invalid view range 0");

    // Unlike the end, a negative start is not counted from the back. An empty range is refused
    // too.
    if (start < 0 || start >= columns || end <= start || end > columns)
        throw std::runtime_error ("Invalid view range 1");

    if (source.size2 == 0)
        throw std::runtime_error ("Invalid view range 2");

    Tensor3D result;
    result.size0 = source.size0;
    result.size1 = static_cast<std::uint64_t> (end - start);
    result.size2 = source.size2;
    result.stride0 = source.stride0;
    result.stride1 = source.stride1;
    result.stride2 = source.stride2;
    // The offset is relative to the source's `data`, so a view of a view works. Taking columns [2,
    // 5) of a dense (4, 10, 1) tensor starts 8 elements in and keeps stride2 = 40, where a dense
    // (4, 3, 1) needs 12, so this view takes the strided loops.
    result.data = source.data + static_cast<std::uint64_t> (start) * source.stride1;
    result.isView = true;
    return result;
}

template <typename T>
void Tensor3D<T>::add (const Tensor3D& other)
{
    if (! hasSameShape (other))
        throw std::runtime_error ("Cannot add tensor with different shape");

    if (isDense() && other.isDense())
    {
        const std::uint64_t count = size0 * size1 * size2;

        for (std::uint64_t n = 0; n < count; ++n)
            data[n] += other.data[n];

        return;
    }

    for (std::uint64_t k = 0; k < size2; ++k)
        for (std::uint64_t j = 0; j < size1; ++j)
        {
            const T* from = other.data + j * other.stride1 + k * other.stride2;
            T* to = data + j * stride1 + k * stride2;

            for (std::uint64_t i = 0; i < size0; ++i)
                to[i * stride0] += from[i * other.stride0];
        }
}

template <typename T>
void Tensor3D<T>::addFrom (const Tensor3D& source)
{
    add (source);
}

// On a view only the borrowed columns are cleared; the rest of the viewed tensor keeps its values.
template <typename T>
void Tensor3D<T>::setZero() noexcept
{
    if (isDense())
    {
        std::fill (data, data + size0 * size1 * size2, T (0));
        return;
    }

    for (std::uint64_t k = 0; k < size2; ++k)
        for (std::uint64_t j = 0; j < size1; ++j)
        {
            T* to = data + j * stride1 + k * stride2;

            for (std::uint64_t i = 0; i < size0; ++i)
                to[i * stride0] = T (0);
        }
}

template <typename T>
bool Tensor3D<T>::isDense() const noexcept
{
    return stride0 == 1 && stride1 == size0 && stride2 == size0 * size1;
}

// Strides are left out, so a view and an owning tensor of equal sizes match.
template <typename T>
bool Tensor3D<T>::hasSameShape (const Tensor3D& other) const noexcept
{
    return size0 == other.size0 && size1 == other.size1 && size2 == other.size2;
}

// The member definitions are visible only in this file and the header declares these
// instantiations extern, so another element type needs its own line here and there.
template class Tensor3D<float>;
template class Tensor3D<double>;
