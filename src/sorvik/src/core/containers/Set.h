/*
 * Puts a uniqueness check in front of an array's writes: set and insert ask contains first and
 * leave the array unchanged when the value is present. Adding at either end goes through insert,
 * and the bulk operations offer elements one by one.
 */
#pragma once

#include "Array.h"

namespace Sorvik
{
/** Array whose elements are pairwise different under ==. Offering a duplicate is refused through the
    bool result; nothing throws. */
template <typename T>
class Set : public Array<T>
{
public:
    using Array<T>::Array;

    // Also returns false when the slot at index already holds an equal value, since contains
    // searches that slot too.
    bool set (int index, const T& value) override
    {
        if (this->contains (value))
            return false;

        (*this)[index] = value;
        return true;
    }

    bool insert (int index, const T& value) override
    {
        if (this->contains (value))
            return false;

        return Array<T>::insert (index, value);
    }

    bool addFirst (const T& value) override
    {
        return insert (0, value);
    }
    bool add (const T& value) override
    {
        return insert (this->getCount(), value);
    }

    bool insertAll (int index, const Array<T>& other) override
    {
        bool allAccepted = true;

        // The call stands left of &&, so after one refusal the remaining elements are still
        // offered.
        for (int j = 0; j < other.getCount(); ++j)
            allAccepted = insert (index + j, other[j]) && allAccepted;

        return allAccepted;
    }

    bool addAll (const Array<T>& other) override
    {
        bool allAccepted = true;

        for (int j = 0; j < other.getCount(); ++j)
            allAccepted = this->addLast (other[j]) && allAccepted;

        return allAccepted;
    }
};
} // namespace Sorvik
