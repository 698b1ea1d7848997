#pragma once

#include "core/containers/HeapBlock.h"

#include <algorithm>
#include <cstring>

namespace Sorvik
{
/**
    One channel of samples played between a start and an end index (both inclusive), once or looped.

    The player keeps its window normalised through setPosition: 0 <= start < length (start 0 when it falls
    outside), start <= end <= length - 1 (end 0 when empty), start <= position <= end + 1. A position of end + 1
    means finished: a one-shot player then renders silence until it is moved. render and advance rely on that
    state, so setStart and setEnd are always followed by setPosition.

    render and advance only copy and zero; setLength is the only call that touches the heap.
*/
template <typename T>
class SamplePlayer
{
public:
    SamplePlayer() = default;
    virtual ~SamplePlayer() = default;

    SamplePlayer (const SamplePlayer&) = delete;
    SamplePlayer& operator= (const SamplePlayer&) = delete;

    /** Writes the next n samples into destination and moves on. */
    void render (T* destination, int n) noexcept
    {
        if (length == 0)
        {
            std::fill_n (destination, n, T (0));
            return;
        }

        if (position + n <= end)
        {
            copyFrom (position, destination, n);
            position += n;
            return;
        }

        const int k = end - position + 1;
        copyFrom (position, destination, k);
        int written = k;

        if (looping)
        {
            const int span = end - start + 1;

            while (written < n)
            {
                const int pass = std::min (span, n - written);
                copyFrom (start, destination + written, pass);
                written += pass;
            }

            position = start + (n - k) % span;
        }
        else
        {
            std::fill_n (destination + written, n - written, T (0));
            position = end + 1;
        }
    }

    /** Moves the position as render would, writing nothing. */
    void advance (int n) noexcept
    {
        position += n;

        if (position > end)
            position = looping ? start + (position - start) % (end - start + 1) : end + 1;
    }

    /** Stores p as the position and normalises end, start and position, in that order. */
    void setPosition (int p) noexcept
    {
        end = std::max (end, start);

        if (end >= length)
            end = length > 0 ? length - 1 : 0;

        if (start < 0 || start >= length)
            start = 0;

        position = std::min (p, end + 1);

        if (position < start)
            position = start;
    }

    /** Resizes the storage to newLength samples, keeping the common part and zeroing any growth; 0 frees it.
        Leaves start, end and position to the next setPosition. */
    void setLength (int newLength)
    {
        newLength = std::max (newLength, 0);
        data.setSize (newLength);

        if (newLength > length)
            std::fill_n (data.getData() + length, newLength - length, T (0));

        length = newLength;
    }

    void setStart (int newStart) noexcept
    {
        start = newStart;
    }
    void setEnd (int newEnd) noexcept
    {
        end = newEnd;
    }
    void setLooping (bool shouldLoop) noexcept
    {
        looping = shouldLoop;
    }

    /** The samples, for filling after setLength; null when the length is 0. */
    T* getData() noexcept
    {
        return data.getData();
    }
    const T* getData() const noexcept
    {
        return data.getData();
    }
    int getLength() const noexcept
    {
        return length;
    }
    int getStart() const noexcept
    {
        return start;
    }
    int getEnd() const noexcept
    {
        return end;
    }
    int getPosition() const noexcept
    {
        return position;
    }
    bool isLooping() const noexcept
    {
        return looping;
    }

private:
    void copyFrom (int index, T* destination, int n) const noexcept
    {
        if (n > 0)
            std::memcpy (destination, data.getData() + index, static_cast<std::size_t> (n) * sizeof (T));
    }

    HeapBlock<T> data;
    int length = 0;
    int start = 0;
    int end = 0;
    int position = 0;
    bool looping = false;
};
} // namespace Sorvik
