#pragma once

#include "Uncopyable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Sorvik
{
/** Raw storage policy: memory comes from malloc, calloc and realloc and goes back with free.
    Nothing is constructed or destroyed element by element, so only trivially copyable types belong here. */
struct StandardAllocator
{
    static void* allocate (std::size_t bytes) noexcept
    {
        return std::malloc (bytes);
    }
    static void* allocateZeroed (std::size_t bytes) noexcept
    {
        return std::calloc (1, bytes);
    }
    static void* reallocate (void* block, std::size_t bytes) noexcept
    {
        return std::realloc (block, bytes);
    }
    static void release (void* block) noexcept
    {
        std::free (block);
    }
};

/** One contiguous block of T. Growing keeps the common prefix and leaves the new part uncleared. */
template <typename T, typename Allocator = StandardAllocator>
class HeapBlock : private Uncopyable
{
public:
    HeapBlock() noexcept = default;

    explicit HeapBlock (std::int64_t numElements, bool clear = false) noexcept
    {
        if (numElements > 0)
        {
            const auto bytes = static_cast<std::size_t> (numElements) * sizeof (T);
            data = static_cast<T*> (clear ? Allocator::allocateZeroed (bytes) : Allocator::allocate (bytes));
            checkObtained (data);
            size = numElements;
        }
    }

    virtual ~HeapBlock()
    {
        Allocator::release (data);
    }

    void setSize (std::int64_t numElements) noexcept
    {
        size = numElements;

        if (numElements <= 0)
        {
            Allocator::release (data);
            data = nullptr;
            size = 0;
            return;
        }

        auto* grown =
            static_cast<T*> (Allocator::reallocate (data, static_cast<std::size_t> (numElements) * sizeof (T)));
        checkObtained (grown);
        data = grown;
    }

    void clear() noexcept
    {
        if (data != nullptr)
            std::memset (static_cast<void*> (data), 0, static_cast<std::size_t> (size) * sizeof (T));
    }

    T* getData() const noexcept
    {
        return data;
    }
    std::int64_t getSize() const noexcept
    {
        return size;
    }
    T& operator[] (std::int64_t index) const noexcept
    {
        return data[index];
    }

private:
    // Running on with a null block would corrupt memory at the next write; stopping here is the
    // only honest outcome, and it can only happen outside the audio thread (storage is sized up front).
    static void checkObtained (const void* block) noexcept
    {
        if (block == nullptr)
            std::abort();
    }

    T* data = nullptr;
    std::int64_t size = 0;
};
} // namespace Sorvik
