#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>

// glibc's own entry points, which the interposed functions below forward to.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);
}

namespace
{
// Plain thread-locals of the executable itself live in static TLS, so reading them never allocates.
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t deallocationCount = 0;

void countAllocation() noexcept
{
    if (counting)
        ++allocationCount;
}

void countDeallocation (void* block) noexcept
{
    if (counting && block != nullptr)
        ++deallocationCount;
}

bool isPowerOfTwo (std::size_t value) noexcept
{
    return value != 0 && (value & (value - 1)) == 0;
}
} // namespace

// ThreadSanitizer and AddressSanitizer intercept malloc themselves and cannot run with a second interposer, so
// their builds count nothing; the race and memory checks are what those builds are for. Clang tells of them only
// through __has_feature.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KESTRUNE_SANITIZER_OWNS_MALLOC 1
#endif
#endif

#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(KESTRUNE_SANITIZER_OWNS_MALLOC)
extern "C"
{
    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, std::size_t size)
    {
        countAllocation();
        return __libc_realloc (block, size);
    }

    // The aligned forms do not pass through malloc inside glibc, so they are interposed too; the aligned
    // operator new and new[] of libstdc++ call aligned_alloc, so this also counts those.
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        if (! isPowerOfTwo (alignment))
        {
            errno = EINVAL;
            return nullptr;
        }
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation();
        if (! isPowerOfTwo (alignment) || alignment % sizeof (void*) != 0)
            return EINVAL;
        void* const block = __libc_memalign (alignment, size);
        if (block == nullptr)
            return ENOMEM;
        *result = block;
        return 0;
    }

    void* valloc (std::size_t size)
    {
        countAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size)
    {
        countAllocation();
        return __libc_pvalloc (size);
    }

    void free (void* block)
    {
        countDeallocation (block);
        __libc_free (block);
    }
}
#endif

namespace kestrune::test
{
AllocationCounter::AllocationCounter()
    : allocationsAtStart (allocationCount)
    , deallocationsAtStart (deallocationCount)
    , wasCounting (counting)
{
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = wasCounting;
}

std::size_t AllocationCounter::allocations() const noexcept
{
    return allocationCount - allocationsAtStart;
}

std::size_t AllocationCounter::deallocations() const noexcept
{
    return deallocationCount - deallocationsAtStart;
}
} // namespace kestrune::test
