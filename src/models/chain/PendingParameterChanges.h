#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

namespace Sorvik
{
/**
    Parameter values set on any thread and applied on the audio thread at the start of its next block, for modules
    whose engines keep plain fields (filters redesigned in place, delay lines, oscillators) that only the audio
    thread may touch.

    `set` stores the value and then marks its slot; `apply` takes every mark at once and hands each marked slot's
    newest value to the engine. A value set again before the block takes the place of the earlier one; a value set
    while `apply` runs is applied then or at the next block (applying a value twice changes nothing). No locks, no
    allocation; up to 32 slots.
*/
template <int numSlots>
class PendingParameterChanges
{
public:
    static_assert (numSlots > 0 && numSlots <= 32);

    /** Any thread. Slots outside the range are ignored. */
    void set (int slot, float value) noexcept
    {
        if (slot < 0 || slot >= numSlots)
            return;

        values[static_cast<std::size_t> (slot)].store (value, std::memory_order_relaxed);
        marks.fetch_or (1u << slot, std::memory_order_release);
    }

    /** The value last set for a slot (or 0), whether or not it has been applied. */
    float get (int slot) const noexcept
    {
        return slot >= 0 && slot < numSlots ? values[static_cast<std::size_t> (slot)].load (std::memory_order_relaxed)
                                            : 0.0f;
    }

    bool hasPending() const noexcept
    {
        return marks.load (std::memory_order_acquire) != 0;
    }

    /** The applying thread: calls applyOne (slot, value) for every marked slot, lowest first. */
    template <typename Function>
    void apply (Function&& applyOne)
    {
        auto pending = marks.exchange (0u, std::memory_order_acquire);

        while (pending != 0u)
        {
            const auto slot = std::countr_zero (pending);
            pending &= pending - 1u;
            applyOne (slot, values[static_cast<std::size_t> (slot)].load (std::memory_order_relaxed));
        }
    }

private:
    std::array<std::atomic<float>, numSlots> values {};
    std::atomic<std::uint32_t> marks { 0u };
};
} // namespace Sorvik
