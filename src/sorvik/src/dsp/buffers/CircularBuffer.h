#pragma once

#include "core/containers/HeapBlock.h"

namespace Sorvik
{
/**
    The most recent `length` samples of a stream, kept in chronological order: the oldest at index 0, the newest
    at index length - 1.

    Despite the name it is never read in ring order. Keeping the window contiguous and ordered lets an analysis
    read it straight into a transform without unwrapping it; the price is one memory move per push, which its
    users amortise by pushing blocks.
*/
template <typename T>
class CircularBuffer
{
public:
    /** A window of newLength samples, all zero. */
    explicit CircularBuffer (int newLength);
    virtual ~CircularBuffer();

    CircularBuffer (const CircularBuffer&) = delete;
    CircularBuffer& operator= (const CircularBuffer&) = delete;

    /** Drops the oldest sample and appends sample as the newest. */
    virtual void push (T sample) noexcept;

    /** Drops the n oldest samples and appends the n given ones. A block longer than the window leaves only its
        newest length samples. */
    virtual void pushBlock (const T* samples, int n) noexcept;

    void clear() noexcept;

    const T* getData() const noexcept
    {
        return data.getData();
    }
    int getLength() const noexcept
    {
        return length;
    }

private:
    HeapBlock<T> data;
    int length;
};
} // namespace Sorvik
