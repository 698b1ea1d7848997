#pragma once

#include "ObjectAllocator.h"
#include "OwningContainer.h"
#include "PointersArray.h"

namespace Sorvik
{
/** Array that owns (and deletes) its non-null elements. Null slots are allowed and skipped.
    removeRange is deliberately not owning: it hands the removed elements back to whoever took them. */
template <typename T, typename Allocator = ObjectAllocator>
class OwnedPointersArray : public OwningContainer<PointersArray<T>, T, Allocator>
{
    using Base = OwningContainer<PointersArray<T>, T, Allocator>;

public:
    using Base::Base;

    ~OwnedPointersArray() override
    {
        this->deleteFrom (0);
    }

    void clear() override
    {
        this->deleteFrom (0);
        this->setCountUnchecked (0);
    }

    void setSize (int newCount) override
    {
        while (this->getCount() > newCount)
            this->removeAt (this->getCount() - 1);
    }

    bool addAll (const typename Base::Container& other) override
    {
        for (int i = 0; i < other.getCount(); ++i)
            this->addLast (other[i]);

        return true;
    }

    void setCount (int newCount) override
    {
        this->ensureCapacity (newCount);

        if (newCount < this->getCount())
            this->deleteFrom (newCount);

        this->setCountUnchecked (newCount);
    }
};
} // namespace Sorvik
