#pragma once

namespace Sorvik
{
/** Ownership policy: releasing an element deletes the object it points to (through its virtual
    destructor where the type has one). */
struct ObjectAllocator
{
    template <typename T>
    static void release (T* object) noexcept
    {
        delete object;
    }
};
} // namespace Sorvik
