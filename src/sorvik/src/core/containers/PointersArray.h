#pragma once

#include "Array.h"

namespace Sorvik
{
/** Array of pointers it does not own. */
template <typename T>
class PointersArray : public Array<T*>
{
public:
    using Array<T*>::Array;

    /** Moves an element to another index. With useEmptySlot, a null element found between `to` and `from`
        absorbs the shift, so elements beyond it keep their places and `from` is left null. */
    virtual void moveIntoEmptySlot (int from, int to, bool useEmptySlot)
    {
        if (from == to)
            return;

        if (! useEmptySlot)
        {
            this->move (from, to);
            return;
        }

        const int step = from > to ? 1 : -1;
        int empty = to;

        while (empty != from && (*this)[empty] != nullptr)
            empty += step;

        if (empty == from)
        {
            this->move (from, to);
            return;
        }

        T* const moved = (*this)[from];

        if (step > 0)
            this->moveSlots (to + 1, to, empty - to);
        else
            this->moveSlots (empty, empty + 1, to - empty);

        (*this)[to] = moved;
        (*this)[from] = nullptr;
    }

    virtual void setCount (int newCount)
    {
        this->ensureCapacity (newCount);

        if (newCount < this->getCount())
            this->nullSlots (newCount, this->getCount());

        this->setCountUnchecked (newCount);
    }
};
} // namespace Sorvik
