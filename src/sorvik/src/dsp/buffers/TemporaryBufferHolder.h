#pragma once

#include "core/containers/HeapBlock.h"
#include "core/containers/Uncopyable.h"

#include <cstdlib>

namespace Sorvik
{
/**
    A few channels of scratch samples that only ever grow.

    Owners size it when the block size is set, so a processing call can always count on at least `getSize()`
    samples per channel without touching the heap. Growing keeps what the buffers held (a copy in flight
    survives a reconfiguration) and never clears it; the zeroing happens once, at construction.
*/
template <typename T, int channels, typename Allocator = StandardAllocator>
class TemporaryBufferHolder : private Uncopyable
{
    static_assert (channels > 0);

public:
    explicit TemporaryBufferHolder (int initialSize)
        : size (initialSize)
        , capacity (initialSize)
    {
        for (auto*& buffer : buffers)
            buffer = initialSize > 0 ? static_cast<T*> (obtained (Allocator::allocateZeroed (bytesFor (initialSize))))
                                     : nullptr;
    }

    virtual ~TemporaryBufferHolder()
    {
        for (auto* buffer : buffers)
            Allocator::release (buffer);
    }

    /** Makes n samples per channel available; reallocates only when the capacity is below n. */
    void allocate (int n)
    {
        if (capacity < n)
        {
            for (auto*& buffer : buffers)
                buffer = static_cast<T*> (obtained (Allocator::reallocate (buffer, bytesFor (n))));

            capacity = n;
        }

        size = n;
    }

    int getSize() const noexcept
    {
        return size;
    }
    int getCapacity() const noexcept
    {
        return capacity;
    }
    T* getBuffer (int channel) const noexcept
    {
        return buffers[channel];
    }
    T* const* getBuffers() const noexcept
    {
        return buffers;
    }

private:
    static std::size_t bytesFor (int n) noexcept
    {
        return static_cast<std::size_t> (n) * sizeof (T);
    }

    // Same policy as HeapBlock: carrying on with a null buffer would only move the failure into a
    // processing call, where it would corrupt memory instead of stopping.
    static void* obtained (void* block) noexcept
    {
        if (block == nullptr)
            std::abort();

        return block;
    }

    int size;
    int capacity;
    T* buffers[channels];
};
} // namespace Sorvik
