#pragma once

#include <cstddef>

namespace kestrune::test
{
/**
    Counts heap operations (malloc, calloc, realloc, the aligned forms aligned_alloc, posix_memalign, memalign,
    valloc and pvalloc, free, and so every operator new and delete, aligned or not) made by
    the calling thread while an instance is alive. Used to prove that processing calls neither allocate
    nor free. The counting comes from malloc being interposed in the test executable that links
    AllocationCounter.cpp, so it sees allocations made inside libraries too.
*/
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t allocations() const noexcept;
    std::size_t deallocations() const noexcept;
    std::size_t total() const noexcept
    {
        return allocations() + deallocations();
    }

private:
    std::size_t allocationsAtStart;
    std::size_t deallocationsAtStart;
    bool wasCounting;
};
} // namespace kestrune::test
