/*
 * Keeps the newest samples of a stream in order by shifting the window down and writing new
 * samples at its end. A window of length zero ignores every push.
 */
#include "CircularBuffer.h"

#include <cstring>

namespace Sorvik
{
template <typename T>
CircularBuffer<T>::CircularBuffer (int newLength)
    : data (newLength, true)
    , length (newLength > 0 ? newLength : 0)
{
}

template <typename T>
CircularBuffer<T>::~CircularBuffer() = default;

template <typename T>
void CircularBuffer<T>::push (T sample) noexcept
{
    if (length <= 0)
        return;

    T* window = data.getData();
    std::memmove (window, window + 1, static_cast<std::size_t> (length - 1) * sizeof (T));
    window[length - 1] = sample;
}

template <typename T>
void CircularBuffer<T>::pushBlock (const T* samples, int n) noexcept
{
    if (n <= 0 || length <= 0)
        return;

    // A block longer than the window leaves only its own newest samples in it.
    if (n > length)
    {
        samples += n - length;
        n = length;
    }

    T* window = data.getData();
    const auto kept = static_cast<std::size_t> (length - n);
    // With length 8 and n 3, the five newest samples move from index 3 to index 0 and the block
    // fills 5 to 7. Source and target overlap, hence memmove.
    std::memmove (window, window + n, kept * sizeof (T));
    std::memcpy (window + kept, samples, static_cast<std::size_t> (n) * sizeof (T));
}

template <typename T>
void CircularBuffer<T>::clear() noexcept
{
    data.clear();
}

template class CircularBuffer<float>;
template class CircularBuffer<double>;
} // namespace Sorvik
