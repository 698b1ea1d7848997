#include "DelayLine.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Sorvik
{
namespace
{
/** The capacity doubling reaches for a delay: the first doubling of `capacity` that exceeds it. */
int grownCapacity (int capacity, int delay)
{
    std::int64_t grown = std::max (capacity, 1);

    while (grown <= delay)
        grown *= 2;

    // A request near the int limit cannot double past it; the smallest buffer that holds it will do.
    return grown > INT_MAX ? delay + 1 : (int) grown;
}
} // namespace

template <typename T>
DelayLine<T>::DelayLine (float initialSampleRate, int initialCapacity, int initialDelay)
    : sampleRate (initialSampleRate)
    , delay (std::max (initialDelay, 0))
{
    replaceBuffer (grownCapacity (initialCapacity, delay), delay);
    writeIndex = delay;
}

template <typename T>
DelayLine<T>::~DelayLine() = default;

template <typename T>
void DelayLine<T>::reset()
{
    // A ring lengthened for a longer delay earlier goes back to what this one needs: nothing in it is heard again.
    if (ringFollowsDelay)
        capacity = ringFor (delay);

    readIndex = 0;
    writeIndex = delay;

    if (untouched)
    {
        cleanDistance = capacity;
        return;
    }

    cleanDistance = 0;
    clearBeyondCleanDistance (reach (delay));
}

template <typename T>
void DelayLine<T>::copyState (const DelayLine& other)
{
    // Runs on the audio thread in the reverb's crossfader, so it copies into what is there and never resizes.
    if (ringFollowsDelay && other.capacity <= getReservedCapacity())
        capacity = other.capacity;

    const auto copied = std::min (capacity, other.capacity);
    untouched = false;
    std::copy_n (other.buffer.begin(), copied, buffer.begin());
    readIndex = other.readIndex % capacity;
    writeIndex = other.writeIndex % capacity;
    cleanDistance = std::min (other.cleanDistance, copied);
}

template <typename T>
void DelayLine<T>::setDelay (int samples)
{
    samples = std::max (samples, 0);

    if (samples == delay)
        return;

    if (samples >= capacity && ringFollowsDelay && samples < getReservedCapacity())
    {
        lengthenRing (ringFor (samples));
        clearBeyondCleanDistance (reach (samples));
    }
    else if (samples >= capacity)
    {
        replaceBuffer (grownCapacity (getReservedCapacity(), samples), samples);
        writeIndex = delay;
    }
    else
    {
        clearBeyondCleanDistance (reach (samples));
    }

    readIndex = writeIndex - samples;

    if (readIndex < 0)
        readIndex += capacity;

    delay = samples;
}

template <typename T>
void DelayLine<T>::setSampleRate (float newSampleRate)
{
    if (newSampleRate == sampleRate)
        return;

    setDelay (rescaledDelay (delay, sampleRate, newSampleRate));
    sampleRate = newSampleRate;
}

template <typename T>
void DelayLine<T>::reserve (int minimumCapacity)
{
    if (minimumCapacity <= getReservedCapacity())
        return;

    replaceBuffer (minimumCapacity, delay);
    readIndex = 0;
    writeIndex = delay;
}

template <typename T>
void DelayLine<T>::setRingFollowsDelay (bool shouldFollow)
{
    ringFollowsDelay = shouldFollow;
    capacity = shouldFollow ? ringFor (delay) : getReservedCapacity();
    reset();
}

template <typename T>
int DelayLine<T>::rescaledDelay (int delay, float oldRate, float newRate)
{
    const auto rescaled = (double) delay * 1000.0 / (double) oldRate * (double) newRate / 1000.0;

    // A rate of zero or a non-number has no duration to keep; leave the delay as it is.
    if (! std::isfinite (rescaled))
        return delay;

    return (int) std::lround (std::clamp (rescaled, 0.0, (double) INT_MAX - 1.0));
}

template <typename T>
int DelayLine<T>::reach (int forDelay) const noexcept
{
    return (int) std::min ((std::int64_t) forDelay + 2, (std::int64_t) capacity);
}

template <typename T>
void DelayLine<T>::clearBeyondCleanDistance (int upTo) noexcept
{
    const auto count = upTo - cleanDistance;

    if (count <= 0)
        return;

    auto start = writeIndex - upTo;

    if (start < 0)
        start += capacity;

    const auto untilEnd = std::min (count, capacity - start);
    std::fill_n (buffer.begin() + start, untilEnd, T (0));
    std::fill_n (buffer.begin(), count - untilEnd, T (0));
    cleanDistance = upTo;
}

template <typename T>
void DelayLine<T>::replaceBuffer (int newCapacity, int forDelay)
{
    // Swapped in rather than resized so the old block is released instead of kept as spare capacity; it comes
    // zeroed from the allocator.
    decltype (buffer) (static_cast<std::size_t> (newCapacity)).swap (buffer);
    capacity = ringFollowsDelay ? ringFor (forDelay) : newCapacity;
    cleanDistance = capacity;
    untouched = true;
}

template <typename T>
int DelayLine<T>::ringFor (int forDelay) const noexcept
{
    constexpr std::int64_t shortest = 64;
    auto ring = shortest;

    while (ring < 2 * ((std::int64_t) forDelay + 2))
        ring *= 2;

    return (int) std::min (ring, (std::int64_t) getReservedCapacity());
}

template <typename T>
void DelayLine<T>::lengthenRing (int newCapacity) noexcept
{
    // Distances up to the write index sit just before it and stay where they are; the clean ones beyond it sit at
    // the end of the ring and move to the end of the longer one. The stretch between is stale, and cleared by the
    // caller as far as the new delay reaches.
    const auto kept = cleanDistance - writeIndex;

    if (untouched)
        cleanDistance = newCapacity;
    else if (kept > 0)
        std::memmove (buffer.data() + newCapacity - kept, buffer.data() + capacity - kept,
                      sizeof (T) * (std::size_t) kept);

    capacity = newCapacity;
}

template class DelayLine<float>;
template class DelayLine<double>;
} // namespace Sorvik
