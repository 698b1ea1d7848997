#pragma once

#include <cstdint>
#include <vector>

/**
    The system's own small three-dimensional array of elements, shared by the model training (its prepared sample
    data) and the play-time model runtime (its weights and layer buffers).

    Element (i, j, k) lives at data[i * stride0 + j * stride1 + k * stride2], strides counted in elements. Every
    resize makes the layout dense: stride0 = 1, stride1 = size0, stride2 = size0 * size1, dimension 0 fastest.

    An owning tensor keeps its elements in `storage`. A view (made by `view`) borrows a column range of another
    tensor's storage and owns nothing; the viewed tensor must outlive it and must not be resized while it is in
    use. Views are cheap values: making, copying into, adding into and zeroing them never allocates.

    Failures throw std::runtime_error before anything is changed.
*/
template <typename T>
class Tensor3D
{
public:
    Tensor3D() = default;
    ~Tensor3D() = default;

    // The storage moves with its elements, so `data` stays valid in the moved-to tensor.
    Tensor3D (Tensor3D&& other) noexcept;
    Tensor3D& operator= (Tensor3D&& other) noexcept;

    // Copying an owning tensor would silently leave its `data` pointing into the source.
    Tensor3D (const Tensor3D&) = delete;
    Tensor3D& operator= (const Tensor3D&) = delete;

    /** Dense shape (newSize0, newSize1, newSize2); elements keep their linear positions, new ones are zero.
        Throws "Cannot resize a view" on a view. */
    void resize (std::uint64_t newSize0, std::uint64_t newSize1, std::uint64_t newSize2);

    /** The same with size2 = 1. */
    void resize (std::uint64_t newSize0, std::uint64_t newSize1);

    /** Copies every element of the source (same shape, no overlap) into this tensor; works on views.
        Throws "Cannot copy from tensor with different shape". */
    Tensor3D& copyFrom (const Tensor3D& source);

    /** A view on columns [start, end) of dimension 1 of the source, dimensions 0 and 2 whole. An end of
        INT64_MAX means the last column; a negative end counts from the back. Throws "Invalid view range 0",
        "Invalid view range 1" or "Invalid view range 2" (see the .cpp for the order). */
    static Tensor3D view (Tensor3D& source, std::int64_t start, std::int64_t end);

    /** Adds the other tensor element-wise into this one. Throws "Cannot add tensor with different shape". */
    void add (const Tensor3D& other);

    /** The runtime's name for `add`: destination.addFrom (source). */
    void addFrom (const Tensor3D& source);

    /** Writes zero into every element, through the strides. */
    void setZero() noexcept;

    /** True when the strides are exactly the dense ones for the current shape. */
    bool isDense() const noexcept;

    std::vector<T> storage;
    std::uint64_t size0 = 0;
    std::uint64_t size1 = 0;
    std::uint64_t size2 = 0;
    std::uint64_t stride0 = 0;
    std::uint64_t stride1 = 0;
    std::uint64_t stride2 = 0;
    T* data = nullptr;
    bool isView = false;

private:
    bool hasSameShape (const Tensor3D& other) const noexcept;
};

extern template class Tensor3D<float>;
extern template class Tensor3D<double>;
