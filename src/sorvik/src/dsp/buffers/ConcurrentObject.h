#pragma once

#include <atomic>
#include <utility>

namespace Sorvik
{
/**
    Hands one value at a time from a writing thread to the audio thread, without locks and without the audio
    thread ever allocating or freeing.

    Three slots, each owned by exactly one party at any moment: the reader's current slot, the latest published
    slot and the writer's spare. The writer fills its spare and exchanges it into latest; the reader, when latest
    holds something it has not seen, exchanges its current slot into latest and takes what was there. Each
    hand-over is one atomic exchange of a slot index, so a slot changes owner only through latest and neither side
    can touch the slot the other is using: the writer never rewrites what the reader holds, however many values
    it publishes before the reader looks, and of several values published in between the reader takes only the
    newest.

    Why three slots and not two: with two, once the reader holds one value and another waits unread, a third
    publication has nowhere to go but into the waiting one, which the reader may be adopting at that very moment.

    What the reader gives back sits in latest and reaches the writer at its next publication as its new spare;
    the writer releases anything that value owns there, on its own thread.

    One reader; writers on several threads must serialise among themselves.
*/
template <typename T>
class ConcurrentObject
{
public:
    ConcurrentObject() = default;

    /** Every slot starts as a copy of initial. */
    explicit ConcurrentObject (const T& initial)
        : slots { initial, initial, initial }
    {
    }

    ConcurrentObject (const ConcurrentObject&) = delete;
    ConcurrentObject& operator= (const ConcurrentObject&) = delete;

    //==============================================================================
    /** Writer side: the slot only the writer may touch until it publishes. */
    T& getSpare() noexcept
    {
        return slots[spare];
    }

    /** Writer side: makes the spare the latest value; the spare becomes whatever latest held before (a value the
        reader gave back, or one it never took). */
    void publish() noexcept
    {
        spare = latest.exchange (spare | freshFlag, std::memory_order_acq_rel) & indexMask;
    }

    void publish (T value)
    {
        slots[spare] = std::move (value);
        publish();
    }

    //==============================================================================
    /** Reader side: takes the newest published value if there is one it has not taken yet. True when it did. */
    bool update() noexcept
    {
        if ((latest.load (std::memory_order_relaxed) & freshFlag) == 0)
            return false;

        current = latest.exchange (current, std::memory_order_acq_rel) & indexMask;
        return true;
    }

    /** Reader side: the value taken last. */
    T& getCurrent() noexcept
    {
        return slots[current];
    }
    const T& getCurrent() const noexcept
    {
        return slots[current];
    }

    /** Whether a published value waits for the reader. */
    bool hasPending() const noexcept
    {
        return (latest.load (std::memory_order_acquire) & freshFlag) != 0;
    }

private:
    static constexpr unsigned indexMask = 3u;
    static constexpr unsigned freshFlag = 4u;

    T slots[3] {};
    unsigned current = 0; // touched by the reader only
    unsigned spare = 2;   // touched by the writer only
    std::atomic<unsigned> latest { 1u };
};
} // namespace Sorvik
