/*
 * Turns stored module positions into a sorted run order for the chain entries and answers a few
 * numeric questions about the chain. JSON values pass through positionOf to become 32-bit
 * positions; build then looks up each entry's module, derives a float key and sorts by it. The
 * functions share no mutable state, so they depend on their arguments and constant tables alone.
 */
#include "KestruneChainOrder.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace Sorvik
{
namespace
{
// Indexed by Entry, so it must follow that enum's order, not Module's. The limiter stands twice
// because the matching EQ borrows its position.
constexpr KestruneChainOrder::Module entryModules[] = {
    KestruneChainOrder::eq1,         KestruneChainOrder::color,
    KestruneChainOrder::compressor,  KestruneChainOrder::transientShaper,
    KestruneChainOrder::deesser,     KestruneChainOrder::eq2,
    KestruneChainOrder::delay,       KestruneChainOrder::reverb,
    KestruneChainOrder::limiter,     KestruneChainOrder::limiter,
    KestruneChainOrder::clipper,     KestruneChainOrder::eq3,
    KestruneChainOrder::compressor2, KestruneChainOrder::lofi,
    KestruneChainOrder::cassette,    KestruneChainOrder::gate,
};

// Checks the length only; a swapped pair would still compile.
static_assert (std::size (entryModules) == KestruneChainOrder::numEntries);

// The order in which the limiter's rivals are read.
constexpr KestruneChainOrder::Module limiterRivals[] = {
    KestruneChainOrder::eq1,        KestruneChainOrder::color,       KestruneChainOrder::transientShaper,
    KestruneChainOrder::compressor, KestruneChainOrder::deesser,     KestruneChainOrder::eq2,
    KestruneChainOrder::delay,      KestruneChainOrder::reverb,      KestruneChainOrder::clipper,
    KestruneChainOrder::eq3,        KestruneChainOrder::compressor2, KestruneChainOrder::lofi,
    KestruneChainOrder::cassette,   KestruneChainOrder::gate,
};
} // namespace

// All sixteen entries stay in the result, and those at 0 sort ahead of positive keys.
void KestruneChainOrder::build (const Positions& positions, Order& order) noexcept
{
    for (int i = 0; i < numEntries; ++i)
    {
        const auto entry = static_cast<Entry> (i);
        auto key = static_cast<float> (positions[(std::size_t) moduleOf (entry)]);

        if (entry == matchingEqEntry)
        {
            // A limiter at 9 gives 8.5, just after a module at 8; a limiter at 0 gives -0.5,
            // replaced by 10000.
            key -= wrapperKeyOffset;

            if (key < 0.0f)
                key = wrapperKeyWithoutLimiter;
        }

        order[(std::size_t) i] = { entry, key };
    }

    // Insertion sort moves an entry only past strictly greater keys, so equal keys keep list order.
    for (std::size_t i = 1; i < order.size(); ++i)
    {
        const auto step = order[i];
        auto j = i;

        // Testing j first keeps j - 1 from wrapping at the front.
        for (; j > 0 && order[j - 1].key > step.key; --j)
            order[j] = order[j - 1];

        order[j] = step;
    }
}

bool KestruneChainOrder::isLimiterLast (const Positions& positions) noexcept
{
    const auto limiterPosition = positions[limiter];

    // A tie counts against the limiter: 9 against 9 returns false.
    for (const auto rival : limiterRivals)
        if (positions[(std::size_t) rival] >= limiterPosition)
            return false;

    return true;
}

int KestruneChainOrder::compensationDelay (float preampLatency) noexcept
{
    jassert (! (preampLatency > (float) compensationTarget));

    // A latency of 120.5 leaves 179.5, cut to 179 samples.
    const auto delay = (float) compensationTarget - preampLatency;

    // Written so that a latency that is not a number leaves no compensation rather than an undefined one.
    return delay > 0.0f ? (int) delay : 0;
}

int KestruneChainOrder::undersamplingFactor (float sampleRate) noexcept
{
    return sampleRate > undersamplingThreshold ? 2 : 1;
}

std::int32_t KestruneChainOrder::positionOf (const nlohmann::json& value) noexcept
{
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();

    // Must precede the signed test, which also accepts unsigned values: a huge one read as signed
    // could wrap into range.
    if (value.is_number_unsigned())
    {
        const auto v = value.get<std::uint64_t>();
        return v <= (std::uint64_t) highest ? (std::int32_t) v : 0;
    }

    if (value.is_number_integer())
    {
        const auto v = value.get<std::int64_t>();
        return v >= lowest && v <= highest ? (std::int32_t) v : 0;
    }

    if (value.is_number_float())
    {
        // Truncating before the range check turns -2.7 into -2; a NaN fails both comparisons and
        // yields 0.
        const auto v = std::trunc (value.get<double>());
        return v >= (double) lowest && v <= (double) highest ? (std::int32_t) v : 0;
    }

    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;

    return 0;
}

// Stricter than positionOf: 2.0 and true are refused, while 0 and negative integers pass.
bool KestruneChainOrder::isValidPosition (const nlohmann::json& value) noexcept
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= (std::uint64_t) std::numeric_limits<std::int32_t>::max();

    if (value.is_number_integer())
    {
        const auto v = value.get<std::int64_t>();
        return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
    }

    return false;
}

KestruneChainOrder::Module KestruneChainOrder::moduleOf (Entry entry) noexcept
{
    return entryModules[(std::size_t) entry];
}
} // namespace Sorvik
