#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace Sorvik
{
/** Zeroed elements that take no memory until they are written (delay lines, rings, editor feeds). A long block
    is mapped straight from the system, whose pages arrive zero on their first write; shorter ones come from
    calloc. (calloc alone does not do: once the process has freed a large block, the allocator serves the next
    ones from its heap and writes zeros over them, so every page of a line of seconds would be resident from its
    first day.) A vector resized with it constructs nothing: its elements are the zero bytes, which suits types
    whose zero bytes are a valid value. */
template <typename T>
struct ZeroedAllocator
{
    using value_type = T;

    /** From this size on a block is mapped on its own. */
    static constexpr std::size_t mappedFromBytes = 64 * 1024;

    ZeroedAllocator() = default;

    template <typename U>
    ZeroedAllocator (const ZeroedAllocator<U>&) noexcept
    {
    }

    T* allocate (std::size_t count)
    {
        if (count > SIZE_MAX / sizeof (T))
            throw std::bad_alloc();

        const auto bytes = count * sizeof (T);

        if (bytes >= mappedFromBytes)
        {
            auto* block = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

            if (block == MAP_FAILED)
                throw std::bad_alloc();

            return static_cast<T*> (block);
        }

        if (auto* block = std::calloc (count, sizeof (T)))
            return static_cast<T*> (block);

        throw std::bad_alloc();
    }

    void deallocate (T* block, std::size_t count) noexcept
    {
        if (count * sizeof (T) >= mappedFromBytes)
            ::munmap (block, count * sizeof (T));
        else
            std::free (block);
    }

    /** The samples are zero already; constructing one with no value leaves it so. */
    template <typename U>
    void construct (U*) noexcept
    {
    }

    template <typename U, typename... Arguments>
    void construct (U* at, Arguments&&... arguments)
    {
        ::new (static_cast<void*> (at)) U (std::forward<Arguments> (arguments)...);
    }

    template <typename U>
    bool operator== (const ZeroedAllocator<U>&) const noexcept
    {
        return true;
    }
};
} // namespace Sorvik
