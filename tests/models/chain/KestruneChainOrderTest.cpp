/*
 * Checks how module positions become a processing order, and how those positions are shared
 * between threads. The table tests feed position sets, latencies, sample rates and JSON values to
 * the static functions of KestruneChainOrder and compare the results exactly. The later tests use
 * a KestruneModulePositions object, which takes one module's position per call and hands back the
 * whole set. Both parts exchange the same Positions array, indexed by module number, in which 0
 * means unplaced.
 */
#include "models/chain/KestruneChainOrder.h"
#include "models/chain/KestruneModulePositions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using Sorvik::KestruneChainOrder;
using Sorvik::KestruneModulePositions;
using Order = KestruneChainOrder;
using Positions = KestruneChainOrder::Positions;
using Entry = KestruneChainOrder::Entry;

/** Positions by name; every module not named is at 0. */
Positions positionsOf (std::initializer_list<std::pair<KestruneChainOrder::Module, int>> placed)
{
    // The empty braces zero every slot, which is what makes an unnamed module count as unplaced.
    Positions positions {};

    // If a module is named twice, the later pair wins, since each pair overwrites its slot.
    for (const auto& [module, position] : placed)
        positions[(std::size_t) module] = position;

    return positions;
}

// Modules left out here, such as the clipper and the gate, stay at 0 and so run ahead of eq1. The
// publishing test reuses this set because its values differ from slot to slot, so a value stored
// under the wrong module would show up.
const Positions defaultPositions = positionsOf ({ { Order::eq1, 1 },
                                                  { Order::color, 2 },
                                                  { Order::transientShaper, 3 },
                                                  { Order::compressor, 4 },
                                                  { Order::deesser, 5 },
                                                  { Order::eq2, 6 },
                                                  { Order::delay, 7 },
                                                  { Order::reverb, 8 },
                                                  { Order::limiter, 9 } });

// One input set with its full expected result. Entries and keys are parallel lists: the key at
// index i is the sort key of the entry at index i, so they must be edited together.
struct OrderCase
{
    const char* description;
    Positions positions;
    std::vector<Entry> entries;
    // Floats, because the matching EQ sits half a step below the limiter. Whole numbers and halves
    // of this size are exact in binary, so comparing with plain equality is sound.
    std::vector<float> keys;
    // Tells whether the limiter's position is strictly above all other modules' positions, not
    // whether it ends the entry list. With limiter and color both at 2 the limiter does come last
    // in the list, yet this is false.
    bool limiterLast;
};

TEST (KestruneChainOrder, OrdersTheEntriesByPositionWithTheMatchingEqBeforeTheLimiter)
{
    // Modules sort by position, and ties keep list order, which the "all at 0" case spells out.
    // The matching EQ has no position of its own: its key is the limiter's position minus 0.5 when
    // that position is above 0, otherwise 10000. So a limiter at 3 gives 2.5, after color at 2 and
    // before the limiter, while a limiter at 0 or -3 gives 10000 and puts it at the end. Some
    // modules and entries are named differently: color places preampEntry, and transientShaper
    // places transientDesignerEntry.
    const OrderCase cases[] = {
        { "the default positions: unplaced modules first, in list order",
          defaultPositions,
          { Order::clipperEntry, Order::eq3Entry, Order::compressor2Entry, Order::lofiEntry, Order::cassetteEntry,
            Order::gateEntry, Order::eq1Entry, Order::preampEntry, Order::transientDesignerEntry,
            Order::compressorEntry, Order::deesserEntry, Order::eq2Entry, Order::delayEntry, Order::reverbEntry,
            Order::matchingEqEntry, Order::limiterEntry },
          { 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8.5f, 9 },
          true },
        { "all at 0: list order, the matching EQ moved to the end",
          positionsOf ({}),
          { Order::eq1Entry, Order::preampEntry, Order::compressorEntry, Order::transientDesignerEntry,
            Order::deesserEntry, Order::eq2Entry, Order::delayEntry, Order::reverbEntry, Order::limiterEntry,
            Order::clipperEntry, Order::eq3Entry, Order::compressor2Entry, Order::lofiEntry, Order::cassetteEntry,
            Order::gateEntry, Order::matchingEqEntry },
          { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10000 },
          false },
        { "Eq1 at 2 and Eq2 at 1: Eq2 runs first",
          positionsOf ({ { Order::eq1, 2 }, { Order::eq2, 1 } }),
          { Order::preampEntry, Order::compressorEntry, Order::transientDesignerEntry, Order::deesserEntry,
            Order::delayEntry, Order::reverbEntry, Order::limiterEntry, Order::clipperEntry, Order::eq3Entry,
            Order::compressor2Entry, Order::lofiEntry, Order::cassetteEntry, Order::gateEntry, Order::eq2Entry,
            Order::eq1Entry, Order::matchingEqEntry },
          { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 10000 },
          false },
        { "limiter at 3, clipper at 4: the matching EQ at 2.5 between position 2 and the limiter",
          positionsOf ({ { Order::eq1, 1 }, { Order::color, 2 }, { Order::limiter, 3 }, { Order::clipper, 4 } }),
          { Order::compressorEntry, Order::transientDesignerEntry, Order::deesserEntry, Order::eq2Entry,
            Order::delayEntry, Order::reverbEntry, Order::eq3Entry, Order::compressor2Entry, Order::lofiEntry,
            Order::cassetteEntry, Order::gateEntry, Order::eq1Entry, Order::preampEntry, Order::matchingEqEntry,
            Order::limiterEntry, Order::clipperEntry },
          { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 2.5f, 3, 4 },
          false },
        { "limiter at 5 with every other position below",
          positionsOf ({ { Order::eq1, 1 },
                         { Order::color, 2 },
                         { Order::compressor, 3 },
                         { Order::eq2, 4 },
                         { Order::limiter, 5 } }),
          { Order::transientDesignerEntry, Order::deesserEntry, Order::delayEntry, Order::reverbEntry,
            Order::clipperEntry, Order::eq3Entry, Order::compressor2Entry, Order::lofiEntry, Order::cassetteEntry,
            Order::gateEntry, Order::eq1Entry, Order::preampEntry, Order::compressorEntry, Order::eq2Entry,
            Order::matchingEqEntry, Order::limiterEntry },
          { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4.5f, 5 },
          true },
        { "limiter at 0 with the others placed: the matching EQ runs last",
          positionsOf ({ { Order::eq1, 1 }, { Order::gate, 2 } }),
          { Order::preampEntry, Order::compressorEntry, Order::transientDesignerEntry, Order::deesserEntry,
            Order::eq2Entry, Order::delayEntry, Order::reverbEntry, Order::limiterEntry, Order::clipperEntry,
            Order::eq3Entry, Order::compressor2Entry, Order::lofiEntry, Order::cassetteEntry, Order::eq1Entry,
            Order::gateEntry, Order::matchingEqEntry },
          { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 10000 },
          false },
        { "equal positions keep list order; the matching EQ goes before every module at the limiter's position",
          positionsOf ({ { Order::gate, 1 }, { Order::eq1, 1 }, { Order::limiter, 2 }, { Order::color, 2 } }),
          { Order::compressorEntry, Order::transientDesignerEntry, Order::deesserEntry, Order::eq2Entry,
            Order::delayEntry, Order::reverbEntry, Order::clipperEntry, Order::eq3Entry, Order::compressor2Entry,
            Order::lofiEntry, Order::cassetteEntry, Order::eq1Entry, Order::gateEntry, Order::matchingEqEntry,
            Order::preampEntry, Order::limiterEntry },
          { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1.5f, 2, 2 },
          false },
        { "a negative position runs before the unplaced modules; a negative limiter sends the matching EQ last",
          positionsOf ({ { Order::reverb, -1 }, { Order::limiter, -3 }, { Order::eq1, 4 } }),
          { Order::limiterEntry, Order::reverbEntry, Order::preampEntry, Order::compressorEntry,
            Order::transientDesignerEntry, Order::deesserEntry, Order::eq2Entry, Order::delayEntry, Order::clipperEntry,
            Order::eq3Entry, Order::compressor2Entry, Order::lofiEntry, Order::cassetteEntry, Order::gateEntry,
            Order::eq1Entry, Order::matchingEqEntry },
          { -3, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 10000 },
          false },
        { "the limiter alone at 1: last, with the matching EQ at 0.5 just before it",
          positionsOf ({ { Order::limiter, 1 } }),
          { Order::eq1Entry, Order::preampEntry, Order::compressorEntry, Order::transientDesignerEntry,
            Order::deesserEntry, Order::eq2Entry, Order::delayEntry, Order::reverbEntry, Order::clipperEntry,
            Order::eq3Entry, Order::compressor2Entry, Order::lofiEntry, Order::cassetteEntry, Order::gateEntry,
            Order::matchingEqEntry, Order::limiterEntry },
          { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1 },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // The nested sequence type, written in full because the short alias Order in this file
        // means the class itself.
        KestruneChainOrder::Order order;
        KestruneChainOrder::build (c.positions, order);

        std::vector<Entry> entries;
        std::vector<float> keys;

        // Splitting the steps into two lists lets whole vectors be compared, so a missing or
        // surplus entry fails as well as a misplaced one.
        for (const auto& step : order)
        {
            entries.push_back (step.entry);
            keys.push_back (step.key);
        }

        EXPECT_EQ (entries, c.entries);
        EXPECT_EQ (keys, c.keys);
        // Takes the positions rather than the built order, so it can be asked without calling
        // build first.
        EXPECT_EQ (KestruneChainOrder::isLimiterLast (c.positions), c.limiterLast);
    }
}

TEST (KestruneChainOrder, TheLimiterIsLastOnlyWhenEveryOtherModuleIsStrictlyBelowIt)
{
    for (int module = 0; module < Order::numModules; ++module)
    {
        // The limiter can't be compared with itself; writing to its slot would change the
        // reference value of 10.
        if (module == Order::limiter)
            continue;

        SCOPED_TRACE (module);
        // Rebuilt for each module so that the value tried on the previous one doesn't carry over.
        auto positions = positionsOf ({ { Order::limiter, 10 } });
        EXPECT_TRUE (KestruneChainOrder::isLimiterLast (positions));

        // A tie already counts as not last, even for modules such as eq1 that precede the limiter
        // in list order and would still run before it.
        positions[(std::size_t) module] = 10;
        EXPECT_FALSE (KestruneChainOrder::isLimiterLast (positions));

        positions[(std::size_t) module] = 11;
        EXPECT_FALSE (KestruneChainOrder::isLimiterLast (positions));

        positions[(std::size_t) module] = 9;
        EXPECT_TRUE (KestruneChainOrder::isLimiterLast (positions));
    }
}

TEST (KestruneChainOrder, CompensationBringsThePreampLatencyToThreeHundredSamples)
{
    // The delay is 300 minus the latency, cut to a whole number and never below 0. A latency of
    // 120.75 leaves 179.25 and gives 179; 299.5 leaves 0.5 and gives 0; 480 would be negative and
    // gives 0. A negative latency lengthens the delay, so -5 gives 305, and NaN gives 0.
    const struct
    {
        float latency;
        int delay;
    } cases[] = {
        { 0.0f, 300 }, { 120.0f, 180 }, { 120.75f, 179 }, { 299.5f, 0 },
        { 300.0f, 0 }, { 480.0f, 0 },   { -5.0f, 305 },   { std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KestruneChainOrder::compensationDelay (c.latency), c.delay) << c.latency;
}

TEST (KestruneChainOrder, UndersamplesTheMatchingEqOnlyAboveOneHundredKilohertz)
{
    // The limit itself still belongs to factor 1: 100000 gives 1 and 100001 gives 2. Both values
    // are exact as floats, so the boundary is really tested on each side.
    const struct
    {
        float rate;
        int factor;
    } cases[] = { { 44100.0f, 1 },  { 48000.0f, 1 },  { 96000.0f, 1 },
                  { 100000.0f, 1 }, { 100001.0f, 2 }, { 192000.0f, 2 } };

    for (const auto& c : cases)
        EXPECT_EQ (KestruneChainOrder::undersamplingFactor (c.rate), c.factor) << c.rate;
}

TEST (KestruneChainOrder, ReadsAndValidatesStoredPositions)
{
    using nlohmann::json;
    // Reading and validating are separate answers. A fraction or a boolean still reads as a number
    // (2.9 as 2, true as 1) but is not valid, while text, null, arrays and numbers outside the
    // 32-bit range read as 0. The case 2147483648u shows that the range is checked before
    // narrowing, since a wrapping cast would give the smallest 32-bit value instead of 0.
    const struct
    {
        const char* description;
        json value;
        std::int32_t position;
        bool valid;
    } cases[] = {
        { "integer", 3, 3, true },
        { "zero", 0, 0, true },
        { "negative integer", -2, -2, true },
        { "largest 32-bit", 2147483647, 2147483647, true },
        { "smallest 32-bit", -2147483647 - 1, std::numeric_limits<std::int32_t>::min(), true },
        { "unsigned", 5u, 5, true },
        { "float truncates toward zero", 2.9, 2, false },
        { "negative float truncates toward zero", -2.9, -2, false },
        { "true", true, 1, false },
        { "false", false, 0, false },
        { "text", "3", 0, false },
        { "null", nullptr, 0, false },
        { "array", json::array ({ 1 }), 0, false },
        { "integer beyond 32 bits", 4294967296LL, 0, false },
        { "unsigned beyond 32 bits", 2147483648u, 0, false },
        { "float beyond 32 bits", 1.0e12, 0, false },
        { "float not a number", std::numeric_limits<double>::quiet_NaN(), 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // A result of 0 alone can't tell a stored zero from an unreadable value; only the validity
        // check below separates them.
        EXPECT_EQ (KestruneChainOrder::positionOf (c.value), c.position);
        EXPECT_EQ (KestruneChainOrder::isValidPosition (c.value), c.valid);
    }
}

//==============================================================================
TEST (KestruneModulePositions, PublishesOneModuleAtATimeKeepingTheOthers)
{
    KestruneModulePositions positions;
    // Before anything is published, a reader gets all zeros, meaning every module is unplaced.
    EXPECT_EQ (positions.read(), Positions {});

    for (int module = 0; module < Order::numModules; ++module)
        positions.publish (module, defaultPositions[(std::size_t) module]);

    EXPECT_EQ (positions.read(), defaultPositions);

    // The gate was at 0 in the defaults, so exactly one slot should differ from the previous read.
    positions.publish (Order::gate, 12);
    auto expected = defaultPositions;
    expected[Order::gate] = 12;
    EXPECT_EQ (positions.read(), expected);
}

// The writer raises the positions one module at a time, always to the same new value, so every state it ever
// publishes is a run of k followed by a run of k - 1. A reader that mixed two publications, or saw a slot half
// written, would find a larger value after a smaller one or a spread above one.
TEST (KestruneModulePositions, ReadersOnOtherThreadsOnlySeeWholePublications)
{
    KestruneModulePositions positions;
    // Set before any thread starts, so a reader that begins early doesn't take the writer for
    // finished.
    std::atomic<bool> writing { true };
    constexpr int rounds = 5000;

    std::thread writer (
        [&]
        {
            for (int k = 1; k <= rounds; ++k)
                for (int module = 0; module < Order::numModules; ++module)
                    positions.publish (module, k);

            // Cleared only after the last publication; the readers loop until they see it, so
            // without this line the joins would never return.
            writing = false;
        });

    auto check = [&]
    {
        int reads = 0;
        int failures = 0;

        // The second condition forces at least one read even if the writer finishes before this
        // reader is scheduled; otherwise zero failures could mean that nothing was looked at.
        while (writing.load() || reads == 0)
        {
            // Held as one local copy, so both checks below judge the same snapshot while the
            // writer carries on.
            const auto seen = positions.read();
            ++reads;

            for (std::size_t i = 1; i < seen.size(); ++i)
                failures += seen[i] > seen[i - 1] ? 1 : 0;

            // With the order checked above, first minus last is the full spread. After 3 has
            // reached only some modules the array reads 3, ..., 2 and the difference is 1; a
            // leftover 1 at the end would make it 2.
            failures += seen.front() - seen.back() > 1 ? 1 : 0;
        }

        return failures;
    };

    // Each reader writes only its own element, so the counts need no lock.
    std::vector<int> failures (2);
    std::thread secondReader ([&] { failures[1] = check(); });
    // The main thread acts as the first reader, so two readers run against the single writer.
    failures[0] = check();

    writer.join();
    // Must come before failures[1] is read, because the second reader stores its count only when
    // its check returns.
    secondReader.join();

    EXPECT_EQ (failures[0], 0);
    EXPECT_EQ (failures[1], 0);

    Positions last;
    // The writer's last round sets every module to this value, so the final read also shows that
    // no publication was lost.
    last.fill (rounds);
    EXPECT_EQ (positions.read(), last);
}
} // namespace
