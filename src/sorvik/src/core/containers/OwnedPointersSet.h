#pragma once

#include "ObjectAllocator.h"
#include "OwningContainer.h"
#include "PointersSet.h"

namespace Sorvik
{
/** Set that owns its elements. Replacing an element with set() checks no uniqueness, as in the owning
    array; adding and inserting refuse duplicates. */
template <typename T, typename Allocator = ObjectAllocator>
class OwnedPointersSet : public OwningContainer<PointersSet<T>, T, Allocator>
{
    using Base = OwningContainer<PointersSet<T>, T, Allocator>;

public:
    using Base::Base;

    ~OwnedPointersSet() override
    {
        this->removeFromFrontUntilEmpty();
    }

    void clear() override
    {
        this->removeFromFrontUntilEmpty();
    }
};
} // namespace Sorvik
