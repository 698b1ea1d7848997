#pragma once

#include "KestruneChainOrder.h"

#include <atomic>

namespace Sorvik
{
/**
    The fifteen module positions as the audio thread reads them.

    The chain's metadata entries are JSON values inside the program, changed on the message thread while
    the audio thread orders the chain; reading them there would race with the writer (a value can be half
    replaced) and look keys up in a map. So every stored position is also published here, and the processing
    calls read one consistent copy of all fifteen.

    Two slots, each guarded by a sequence count: the writer fills the slot that readers are not pointed at,
    then points them at it. A reader copies the current slot and keeps the copy only if the slot's count was
    even and unchanged around the copy; otherwise the writer has since published twice, and the reader tries
    the new current slot. A reader is therefore never held up by a writer that stalls half-way, and always
    gets positions that were published together, never a mix of two publications. Nothing here locks or
    allocates.

    One writer at a time (the owner's metadata setter serialises them); any number of readers on any thread.
*/
class KestruneModulePositions
{
public:
    using Positions = KestruneChainOrder::Positions;

    /** Every module at 0. */
    KestruneModulePositions() noexcept;

    KestruneModulePositions (const KestruneModulePositions&) = delete;
    KestruneModulePositions& operator= (const KestruneModulePositions&) = delete;

    /** Publishes one module's new position together with the current positions of the others. */
    void publish (int module, std::int32_t position) noexcept;

    /** A consistent copy of all fifteen positions. */
    Positions read() const noexcept;

private:
    struct Slot
    {
        std::atomic<std::uint32_t> sequence { 0 };
        std::array<std::atomic<std::int32_t>, KestruneChainOrder::numModules> positions {};
    };

    Slot slots[2];
    std::atomic<int> current { 0 };
};
} // namespace Sorvik
