/*
 * Keeps pointers in one contiguous block with a count of the slots in use, and grows the block by
 * about half when it runs out. Single additions funnel through insert and single removals through
 * removeAt, both virtual, so an override there reaches the methods built on them. The bulk
 * operations insertAll, addAll, removeRange, setSize and clear work on the slots directly and
 * bypass those two. Code that lowers the count must null the vacated slots or release the block,
 * since growth within the capacity hands out slots without clearing them. Elements are shifted as
 * raw memory, which suits plain pointers only.
 */
#pragma once

#include "AbstractComparator.h"
#include "HeapBlock.h"

#include <cassert>
#include <cstring>

namespace Sorvik
{
/** Tag for building an array that already holds a number of null elements, to be filled later. */
struct WithNullElements
{
};

/**
    Growable array of pointers.

    Every modifying and searching operation is virtual so that the sets and the owning arrays change
    uniqueness or ownership by overriding single operations while the rest keep working through them.
    Invariant: every storage slot from the count up to the capacity holds null, so a slot that becomes
    an element through growth always reads as null. Indices are never checked.
*/
template <typename T>
class Array
{
public:
    Array()
        : Array (16)
    {
    }

    explicit Array (int capacity)
    {
        if (capacity > 0)
        {
            // setSize leaves fresh memory uncleared, so the clear is what establishes the null
            // invariant. A capacity of zero or less allocates nothing until the first growth.
            storage.setSize (capacity);
            storage.clear();
        }
    }

    Array (WithNullElements, int numElements)
        : Array (numElements)
    {
        // The delegated constructor has already zeroed the slots, so raising the count is enough
        // to make them null elements.
        count = numElements > 0 ? numElements : 0;
    }

    Array (const Array&) = delete;
    Array& operator= (const Array&) = delete;

    virtual ~Array() = default;

    //==============================================================================
    T& operator[] (int index) const noexcept
    {
        // Returns a writable reference even from a const array: constness covers the count and
        // block, not the slots.
        assert (index >= 0 && index < count);
        return storage.getData()[index];
    }

    int getCount() const noexcept
    {
        return count;
    }
    bool isEmpty() const noexcept
    {
        return count == 0;
    }
    std::int64_t getCapacity() const noexcept
    {
        return storage.getSize();
    }
    T* getRawData() const noexcept
    {
        return storage.getData();
    }
    T* begin() const noexcept
    {
        return storage.getData();
    }
    T* end() const noexcept
    {
        return storage.getData() + count;
    }

    bool contains (const T& value) const noexcept
    {
        return indexOf (value) >= 0;
    }

    int indexOf (const T& value) const noexcept
    {
        for (int i = 0; i < count; ++i)
            if (storage[i] == value)
                return i;

        return -1;
    }

    //==============================================================================
    virtual bool equals (const Array& other) const
    {
        if (other.count != count)
            return false;

        for (int i = 0; i < count; ++i)
            if (! (storage[i] == other.storage[i]))
                return false;

        return true;
    }

    virtual bool set (int index, const T& value)
    {
        (*this)[index] = value;
        return true;
    }

    virtual void removeAll (const Array& other)
    {
        for (int i = 0; i < other.count; ++i)
            removeAllOccurrences (other.storage[i]);
    }

    // The index stays put after a removal because the next element has moved into that slot. Later
    // duplicates go in the same call, and earlier ones cannot exist, since the walk would already
    // have removed them.
    virtual void retainAll (const Array& other)
    {
        for (int i = 0; i < count;)
        {
            if (other.contains (storage[i]))
                ++i;
            else
                removeAllOccurrences (storage[i]);
        }
    }

    // Gives the block back as well, so the capacity drops to zero and the next addition allocates
    // again.
    virtual void clear()
    {
        count = 0;
        storage.setSize (0);
    }

    virtual void setAllToDefault()
    {
        for (int i = 0; i < count; ++i)
            storage[i] = T {};
    }

    virtual bool insert (int index, const T& value)
    {
        assert (index >= 0 && index <= count);
        const T copy = value; // the value may live in our own storage, which can move
        ensureCapacity (count + 1);
        // Opens the gap from index upwards; inserting at the count moves nothing, which is how add
        // appends.
        moveSlots (index + 1, index, count - index);
        storage[index] = copy;
        ++count;
        return true;
    }

    virtual bool addFirst (const T& value)
    {
        return insert (0, value);
    }
    virtual bool add (const T& value)
    {
        return insert (count, value);
    }

    virtual bool insertAll (int index, const Array& other)
    {
        // An array cannot be inserted into itself here, because the shift would move the source
        // elements before they are copied.
        assert (index >= 0 && index <= count && &other != this);
        const int numToInsert = other.count;
        ensureCapacity (count + numToInsert);
        moveSlots (index + numToInsert, index, count - index);

        for (int j = 0; j < numToInsert; ++j)
            storage[index + j] = other.storage[j];

        count += numToInsert;
        return true;
    }

    virtual T removeAt (int index)
    {
        assert (index >= 0 && index < count);
        const T removed = storage[index];
        moveSlots (index, index + 1, count - index - 1);
        --count;
        // The shift leaves a stale copy of the last pointer just past the new count; nulling it
        // keeps the invariant.
        storage[count] = T {};
        return removed;
    }

    virtual void removeRange (int first, int last, bool includeLast)
    {
        // Turns both forms into a half-open range. With six elements, first 1, last 3 and
        // includeLast true, end is 4: slots 4 and 5 move to 1 and 2, slots 3 to 5 become null, and
        // the count falls to 3.
        const int end = includeLast ? last + 1 : last;
        const int numRemoved = end - first;
        assert (first >= 0 && numRemoved >= 0 && end <= count);

        moveSlots (first, end, count - end);

        for (int i = count - numRemoved; i < count; ++i)
            storage[i] = T {};

        count -= numRemoved;
    }

    // Shrinking nulls the dropped slots, so growing again later shows nulls, not the old pointers.
    // Capacity never shrinks here.
    virtual void setSize (int newCount)
    {
        if (newCount < count)
            nullSlots (newCount, count);
        else
            ensureCapacity (newCount);

        count = newCount;
    }

    virtual bool removeFirstOccurrence (const T& value)
    {
        const int index = indexOf (value);

        if (index < 0)
            return false;

        removeAt (index);
        return true;
    }

    virtual bool removeLastOccurrence (const T& value)
    {
        // Searches from the end, so the removal shifts as few elements as possible.
        for (int i = count - 1; i >= 0; --i)
        {
            if (storage[i] == value)
            {
                removeAt (i);
                return true;
            }
        }

        return false;
    }

    virtual bool removeAllOccurrences (const T& value)
    {
        const T copy = value; // the reference may point into the slot being removed
        bool removedAny = false;

        for (int index = indexOf (copy); index >= 0; index = indexOf (copy))
        {
            removeAt (index);
            removedAny = true;
        }

        return removedAny;
    }

    virtual void removeFirst()
    {
        removeAt (0);
    }
    virtual void removeLast()
    {
        removeAt (count - 1);
    }

    virtual bool addLast (const T& value)
    {
        return add (value);
    }

    // Tests by value with contains, then goes through addLast, add and insert in turn, so
    // overrides of those still take part. False means the value was already there.
    virtual bool addIfNotPresent (const T& value)
    {
        if (contains (value))
            return false;

        return addLast (value);
    }

    virtual bool addAll (const Array& other)
    {
        const int numToAdd = other.count;
        // Reserves the room once before copying. The source count was read beforehand, so
        // appending an array to itself doubles it.
        ensureCapacity (count + numToAdd);

        for (int j = 0; j < numToAdd; ++j)
            storage[count + j] = other.storage[j];

        count += numToAdd;
        return numToAdd > 0;
    }

    virtual void move (int from, int to)
    {
        assert (from >= 0 && from < count && to >= 0 && to < count);
        const T moved = storage[from];

        // Only the elements between the two positions shift, by one slot towards the vacated one.
        // Moving 1 to 3 shifts slots 2 and 3 down; moving 3 to 1 shifts slots 1 and 2 up.
        if (from < to)
            moveSlots (from, from + 1, to - from);
        else
            moveSlots (to + 1, to, from - to);

        storage[to] = moved;
    }

    virtual void swap (int first, int second)
    {
        const T held = storage[first];
        storage[first] = storage[second];
        storage[second] = held;
    }

    virtual int countOccurrences (const T& value) const
    {
        int occurrences = 0;

        for (int i = 0; i < count; ++i)
            if (storage[i] == value)
                ++occurrences;

        return occurrences;
    }

    //==============================================================================
    void sort (const AbstractComparator<T>& comparator)
    {
        // The guard keeps an empty array from starting with an upper bound of -1. Equivalent
        // elements may change their relative order.
        if (count > 1)
            quicksort (comparator, 0, count - 1);
    }

protected:
    void ensureCapacity (int needed)
    {
        const auto capacity = storage.getSize();

        if (capacity >= needed)
            return;

        // Growing by half keeps repeated appends cheap: needing 17 gives 51 / 2 + 1 = 26 slots,
        // and needing 1 gives 2.
        const int newCapacity = (3 * needed) / 2 + 1;
        storage.setSize (newCapacity);

        // Only the slots beyond the old capacity are cleared, since those below it hold elements
        // or are already null.
        if (newCapacity > capacity)
            std::memset (static_cast<void*> (storage.getData() + capacity), 0,
                         static_cast<std::size_t> (newCapacity - capacity) * sizeof (T));
    }

    // The ranges usually overlap, so this needs memmove rather than memcpy. It neither changes the
    // count nor nulls the slots left behind; callers do both.
    void moveSlots (int destination, int source, int numSlots) noexcept
    {
        if (numSlots > 0)
            std::memmove (static_cast<void*> (storage.getData() + destination), storage.getData() + source,
                          static_cast<std::size_t> (numSlots) * sizeof (T));
    }

    void nullSlots (int first, int end) noexcept
    {
        for (int i = first; i < end; ++i)
            storage[i] = T {};
    }

    // Changes the count alone. The caller must keep it within the capacity and null any slots it
    // gives up.
    void setCountUnchecked (int newCount) noexcept
    {
        count = newCount;
    }

private:
    void quicksort (const AbstractComparator<T>& comparator, int lo, int hi)
    {
        if (lo == hi)
            return;

        // Held by value, because the swaps below can move another element into the middle slot.
        const T pivot = storage[(lo + hi) / 2];
        int i = lo;
        int j = hi;

        while (i <= j)
        {
            while (comparator.compare (storage[i], pivot) < 0)
                ++i;

            while (comparator.compare (storage[j], pivot) > 0)
                --j;

            // Equal indices are let through so that both still step past each other and the loop
            // ends. Afterwards lo to j and i to hi are sorted separately; an element left between
            // them is already in place.
            if (i <= j)
            {
                swap (i, j);
                ++i;
                --j;
            }
        }

        if (j > lo)
            quicksort (comparator, lo, j);

        if (i < hi)
            quicksort (comparator, i, hi);
    }

    int count = 0;
    HeapBlock<T> storage;
};
} // namespace Sorvik
