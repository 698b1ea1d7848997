#include "KestruneModulePositions.h"

namespace Sorvik
{
KestruneModulePositions::KestruneModulePositions() noexcept
{
    for (auto& slot : slots)
        for (auto& position : slot.positions)
            position.store (0, std::memory_order_relaxed);
}

void KestruneModulePositions::publish (int module, std::int32_t position) noexcept
{
    const auto from = current.load (std::memory_order_relaxed);
    auto& source = slots[from];
    auto& target = slots[1 - from];

    // An odd count marks the slot as being written. Each position is stored with release, so a reader that
    // acquires one new position also sees the odd mark made before it, and discards its copy. (Per-value
    // ordering rather than fences: the same guarantee, free on x86, and visible to ThreadSanitizer.)
    const auto sequence = target.sequence.load (std::memory_order_relaxed);
    target.sequence.store (sequence + 1, std::memory_order_relaxed);

    for (int i = 0; i < KestruneChainOrder::numModules; ++i)
    {
        const auto value = i == module ? position : source.positions[(std::size_t) i].load (std::memory_order_relaxed);
        target.positions[(std::size_t) i].store (value, std::memory_order_release);
    }

    target.sequence.store (sequence + 2, std::memory_order_release);
    current.store (1 - from, std::memory_order_release);
}

KestruneModulePositions::Positions KestruneModulePositions::read() const noexcept
{
    Positions copy {};

    for (;;)
    {
        const auto& slot = slots[current.load (std::memory_order_acquire)];
        const auto before = slot.sequence.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
            continue;

        // Acquire loads keep the second look at the count below from moving above the copy.
        for (std::size_t i = 0; i < copy.size(); ++i)
            copy[i] = slot.positions[i].load (std::memory_order_acquire);

        if (slot.sequence.load (std::memory_order_relaxed) == before)
            return copy;
    }
}
} // namespace Sorvik
