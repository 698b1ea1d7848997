#pragma once

#include "TimingRegistry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>

namespace Sorvik
{
/**
    The calling thread's timing records for a fixed number of places (the entries of a chain, say), each found in
    the registry once and kept while the thread and the place's label stay the same. A block that times a dozen
    stages then hashes and probes no label at all; a place whose label changes, or a block on another thread,
    finds its records again, so every value lands where `findThreadEntry` would have put it.

    One thread at a time uses a cache (the audio thread of its owner). It neither locks nor allocates once each
    label has been registered on the thread; registering takes the registry's lock, as `findThreadEntry` does.
*/
template <std::size_t Places>
class TimingRecordCache
{
public:
    /** Forgets the records when the calling thread is not the one they were found for, and then returns true (the
        block may register labels it will need later). Call once per block. */
    bool beginBlock() noexcept
    {
        const auto thread = std::this_thread::get_id();

        if (thread == owner)
            return false;

        for (auto& place : places)
            place.stats = nullptr;

        owner = thread;
        return true;
    }

    /** The calling thread's record of `label`, kept for `place`. */
    PerformanceStats& recordFor (std::size_t place, std::string_view label)
    {
        auto& cached = places[place];

        if (cached.stats == nullptr || ! cached.holds (label))
            cached.remember (label, findThreadEntry (label));

        return *cached.stats;
    }

private:
    // The label is copied, not pointed at: a model's name may go away with the model while its place stays.
    // Longer labels are looked up on every block.
    struct Place
    {
        static constexpr std::size_t longestLabel = 47;

        bool holds (std::string_view label) const noexcept
        {
            if (label.size() != length)
                return false;

            // Inline, eight bytes at a time: a call to memcmp for every entry of every block cost more than the
            // comparison itself.
            const char* a = text.data();
            const char* b = label.data();
            std::size_t i = 0;

            for (; i + 8 <= length; i += 8)
            {
                std::uint64_t x, y;
                std::memcpy (&x, a + i, 8);
                std::memcpy (&y, b + i, 8);

                if (x != y)
                    return false;
            }

            for (; i < length; ++i)
                if (a[i] != b[i])
                    return false;

            return true;
        }

        void remember (std::string_view label, PerformanceStats& record) noexcept
        {
            stats = &record;
            length = label.size() <= longestLabel ? label.size() : std::string_view::npos;

            if (length != std::string_view::npos)
                std::memcpy (text.data(), label.data(), length);
        }

        std::array<char, longestLabel> text {};
        std::size_t length = 0;
        PerformanceStats* stats = nullptr;
    };

    std::array<Place, Places> places {};
    std::thread::id owner {};
};
} // namespace Sorvik
