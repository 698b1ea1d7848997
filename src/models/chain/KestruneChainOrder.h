#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>

namespace Sorvik
{
/**
    The arithmetic of the module chain's order: from the fifteen module positions to the order in which its
    sixteen entries run, whether the limiter is the last module, and the chain's latency figures.

    Kept apart from the chain itself so that it can be checked without building a single module, and so that
    the per-block road does nothing but integer and float arithmetic on a copy of the positions: no key text,
    no lookup, no allocation.
*/
class KestruneChainOrder
{
public:
    /** The modules that have a position, in the order of the chain's metadata. */
    enum Module : int
    {
        eq1,
        color,
        transientShaper,
        compressor,
        deesser,
        eq2,
        delay,
        reverb,
        limiter,
        clipper,
        eq3,
        compressor2,
        lofi,
        cassette,
        gate,
        numModules
    };

    /** The chain list; its order breaks ties between equal positions. */
    enum Entry : int
    {
        eq1Entry,
        preampEntry,
        compressorEntry,
        transientDesignerEntry,
        deesserEntry,
        eq2Entry,
        delayEntry,
        reverbEntry,
        matchingEqEntry,
        limiterEntry,
        clipperEntry,
        eq3Entry,
        compressor2Entry,
        lofiEntry,
        cassetteEntry,
        gateEntry,
        numEntries
    };

    using Positions = std::array<std::int32_t, numModules>;

    struct Step
    {
        Entry entry;
        float key;
    };

    using Order = std::array<Step, numEntries>;

    static constexpr int compensationTarget = 300;
    static constexpr float undersamplingThreshold = 100000.0f;
    static constexpr float wrapperKeyOffset = 0.5f;
    static constexpr float wrapperKeyWithoutLimiter = 10000.0f;

    KestruneChainOrder() = delete;

    /** The sixteen entries in list order with their keys, then sorted by key with a stable insertion sort: the
        matching EQ sits half a place before the limiter, or at 10000 when that would be negative. */
    static void build (const Positions& positions, Order& order) noexcept;

    /** True exactly when every other module's position is below the limiter's. */
    static bool isLimiterLast (const Positions& positions) noexcept;

    /** The compensation delay that brings a preamp latency up to 300 samples, never below 0. */
    static int compensationDelay (float preampLatency) noexcept;

    /** 2 above 100000 Hz, else 1. */
    static int undersamplingFactor (float sampleRate) noexcept;

    /** A stored position as the chain uses it: an integer as it is, a float truncated toward zero, a boolean as
        1 or 0. Anything else (a text, null, a float beyond the 32-bit range) counts as 0, not in the chain, so a
        malformed program can never stop a processing call. */
    static std::int32_t positionOf (const nlohmann::json& value) noexcept;

    /** What the chain accepts as a new position: a JSON integer within the 32-bit range. */
    static bool isValidPosition (const nlohmann::json& value) noexcept;

    /** The module whose position places an entry (the matching EQ follows the limiter's). */
    static Module moduleOf (Entry entry) noexcept;
};
} // namespace Sorvik
