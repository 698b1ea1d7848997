#pragma once

#include "Uncopyable.h"

namespace Sorvik
{
/**
    The operations that make a pointer container own its elements, shared by the owning array and the
    owning set: an element is deleted when it is removed, replaced by a different pointer or dropped by
    retainAll. Keeping each pointer unique is the caller's duty; nothing here checks it.
*/
template <typename Base, typename T, typename Allocator>
class OwningContainer : public Base, private Uncopyable
{
public:
    using Base::Base;
    using Container = typename Base::Array;

    bool set (int index, T* const& value) override
    {
        T* const old = (*this)[index];
        (*this)[index] = value;

        if (old == value)
            return false;

        if (old != nullptr)
            Allocator::release (old);

        return true;
    }

    void removeAll (const Container& other) override
    {
        for (int i = 0; i < other.getCount(); ++i)
        {
            const int index = this->indexOf (other[i]);

            if (index >= 0)
                removeAt (index);
        }
    }

    void retainAll (const Container& other) override
    {
        for (int i = 0; i < this->getCount();)
        {
            if (other.contains ((*this)[i]))
                ++i;
            else
                removeAt (i);
        }
    }

    T* removeAt (int index) override
    {
        T* const removed = Base::removeAt (index);

        if (removed != nullptr)
            Allocator::release (removed);

        return nullptr;
    }

protected:
    /** Deletes the elements from the back of the array down to newCount, leaving their slots null. */
    void deleteFrom (int newCount)
    {
        for (int i = newCount; i < this->getCount(); ++i)
            releaseSlot (i);
    }

    void releaseSlot (int index)
    {
        T* const element = (*this)[index];
        (*this)[index] = nullptr;

        if (element != nullptr)
            Allocator::release (element);
    }

    /** Removes from the front one element at a time, so the container stays consistent while element
        destructors run (they may look at it). */
    void removeFromFrontUntilEmpty()
    {
        while (this->getCount() > 0)
            removeAt (0);
    }
};
} // namespace Sorvik
