#include "core/diagnostics/TimingRegistry.h"
#include "core/diagnostics/TimingRecordCache.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Sorvik::findThreadEntry;
using Sorvik::PerformanceStats;
using Sorvik::TimingRegistry;
using namespace std::chrono_literals;

std::atomic<std::int64_t> fakeNanoseconds { 0 };

TimingRegistry::TimePoint fakeNow() noexcept
{
    return TimingRegistry::TimePoint (std::chrono::nanoseconds (fakeNanoseconds.load()));
}

std::string threadIdText (std::thread::id id)
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << id;
    return stream.str();
}

/** The registry lives for the whole process, so each test works under labels of its own. */
class TimingRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fakeNanoseconds = 1'000'000;
        TimingRegistry::setClock (&fakeNow);
    }

    void TearDown() override
    {
        TimingRegistry::setClock (nullptr);
    }

    static std::string label (const std::string& suffix)
    {
        return std::string (::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/" + suffix;
    }
};

TEST_F (TimingRegistryTest, KeepsCountMeanMinimumAndMaximumOfRecordedValues)
{
    constexpr auto largest = std::numeric_limits<double>::max();
    constexpr auto smallestNormal = std::numeric_limits<double>::min();

    struct Case
    {
        const char* name;
        std::vector<double> values;
        std::uint64_t count;
        double mean, minimum, maximum;
    };
    const Case cases[] = {
        { "none", {}, 0, 0.0, largest, smallestNormal },
        { "one value", { 0.25 }, 1, 0.25, 0.25, 0.25 },
        { "zero", { 0.0 }, 1, 0.0, 0.0, smallestNormal },
        { "one two three", { 1.0, 2.0, 3.0 }, 3, 2.0, 1.0, 3.0 },
        { "falling", { 8.0, 4.0, 0.5, 2.5 }, 4, 3.75, 0.5, 8.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& stats = findThreadEntry (label (c.name));
        for (const auto value : c.values)
            stats.record (value);

        EXPECT_EQ (stats.count.load(), c.count);
        EXPECT_DOUBLE_EQ (stats.mean(), c.mean);
        EXPECT_EQ (stats.minimum.load(), c.minimum);
        EXPECT_EQ (stats.maximum.load(), c.maximum);
    }
}

TEST_F (TimingRegistryTest, TimesStagesInSecondsOnTheInjectedClock)
{
    const auto stage = label ("stage");
    fakeNanoseconds = 5'000;
    EXPECT_EQ (findThreadEntry (stage).start.load(), TimingRegistry::TimePoint (5'000ns));

    for (const std::int64_t duration : { 3'000, 5'000, 1'000 })
    {
        findThreadEntry (stage).start = TimingRegistry::now();
        fakeNanoseconds += duration;
        findThreadEntry (stage).recordElapsed (TimingRegistry::now());
    }

    const auto& stats = findThreadEntry (stage);
    EXPECT_EQ (stats.count.load(), 3u);
    EXPECT_DOUBLE_EQ (stats.mean(), 3e-6);
    EXPECT_DOUBLE_EQ (stats.minimum.load(), 1e-6);
    EXPECT_DOUBLE_EQ (stats.maximum.load(), 5e-6);
}

TEST_F (TimingRegistryTest, KeepsOneRecordPerThreadUnderLabelAndThreadId)
{
    const auto shared = label ("shared");
    auto& mine = findThreadEntry (shared);
    mine.record (1.0);

    PerformanceStats* theirs = nullptr;
    std::thread::id theirId;
    std::thread other (
        [&]
        {
            theirs = &findThreadEntry (shared);
            theirs->record (2.0);
            theirs->record (4.0);
            theirId = std::this_thread::get_id();
        });
    other.join();

    ASSERT_NE (theirs, &mine);
    EXPECT_EQ (mine.count.load(), 1u);
    EXPECT_EQ (mine.mean(), 1.0);
    EXPECT_EQ (theirs->count.load(), 2u);
    EXPECT_EQ (theirs->mean(), 3.0);

    std::vector<std::pair<std::string, const PerformanceStats*>> found;
    for (const auto& entry : TimingRegistry::entries())
        if (entry.key.starts_with (shared + "_t"))
            found.emplace_back (entry.key, entry.stats);

    auto expected = std::vector<std::pair<std::string, const PerformanceStats*>> {
        { shared + "_t" + threadIdText (std::this_thread::get_id()), &mine },
        { shared + "_t" + threadIdText (theirId), theirs },
    };
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (found, expected);
}

// More labels than a thread's own table holds: the ones past it are found through the shared map.
TEST_F (TimingRegistryTest, FindsTheSameRecordOnEveryLookupOfManyLabels)
{
    std::thread fresh (
        [&]
        {
            std::vector<std::string> labels;
            std::vector<PerformanceStats*> first;
            for (int i = 0; i < 200; ++i)
            {
                labels.push_back (label (std::to_string (i)));
                first.push_back (&findThreadEntry (labels.back()));
            }

            for (int i = 0; i < 200; ++i)
                EXPECT_EQ (&findThreadEntry (labels[(size_t) i]), first[(size_t) i]) << labels[(size_t) i];
        });
    fresh.join();
}

TEST_F (TimingRegistryTest, DefaultClockReadsTheSteadyClocksTimeBase)
{
    // Read from the steady clock itself, a reading falls between two of std::chrono::steady_clock taken around it.
    // Read from the time-stamp counter, it may stray by what the scale's measurement missed (at most a ten-thousandth
    // of the time since then) and by what the kernel has since slewed the steady clock (at most half a thousandth).
    TimingRegistry::setClock (nullptr);
    const auto scale = TimingRegistry::tickScale();

    for (int i = 0; i < 1000; ++i)
    {
        const auto before = std::chrono::steady_clock::now();
        const auto reading = TimingRegistry::now();
        const auto after = std::chrono::steady_clock::now();
        const auto sinceScaled = after.time_since_epoch() - std::chrono::nanoseconds (scale.originNanoseconds);
        const auto tolerance = scale.nanosecondsPerTick == 0 ? 0ns : 10us + sinceScaled / 1000;
        ASSERT_LE (before - tolerance, reading);
        ASSERT_LE (reading, after + tolerance);
    }
}

TEST (TimingRegistryTickScale, MapsTicksOntoTheSteadyClocksNanoseconds)
{
    using Scale = TimingRegistry::TickScale;
    constexpr std::uint64_t origin = 7'000'000'000;
    constexpr std::int64_t originNanoseconds = 123'456'789;
    constexpr std::uint64_t year = 365ull * 24 * 3600 * 4'000'000'000;

    // Four ticks a nanosecond is a quarter exactly; three a nanosecond rounds its third.
    const auto fourGigahertz =
        Scale::between (origin - 4'000'000, originNanoseconds - 1'000'000, origin, originNanoseconds);
    const auto threeGigahertz =
        Scale::between (origin - 3'000'000, originNanoseconds - 1'000'000, origin, originNanoseconds);
    ASSERT_EQ (fourGigahertz.nanosecondsPerTick, 1ull << 30);
    ASSERT_EQ (fourGigahertz.originTicks, origin);
    ASSERT_EQ (fourGigahertz.originNanoseconds, originNanoseconds);

    struct Case
    {
        const char* name;
        const Scale& scale;
        std::int64_t ticksFromOrigin;
        std::int64_t nanosecondsFromOrigin;
    };
    const Case cases[] = {
        { "at the origin", fourGigahertz, 0, 0 },
        { "a quarter rounds down", fourGigahertz, 1, 0 },
        { "a half rounds up", fourGigahertz, 2, 1 },
        { "a second", fourGigahertz, 4'000'000'000, 1'000'000'000 },
        { "a year", fourGigahertz, (std::int64_t) year, (std::int64_t) (year / 4) },
        { "before the origin", fourGigahertz, -4, -1 },
        { "a year before the origin", fourGigahertz, -(std::int64_t) year, -(std::int64_t) (year / 4) },
        { "a second of thirds", threeGigahertz, 3'000'000'000, 1'000'000'000 },
        { "a third before the origin", threeGigahertz, -1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.scale.nanosecondsAt (origin + (std::uint64_t) c.ticksFromOrigin),
                   originNanoseconds + c.nanosecondsFromOrigin);
    }

    // Readings that do not both advance measure no scale.
    for (const auto& still : { Scale::between (origin, 0, origin, 1'000), Scale::between (origin, 0, origin + 9, 0),
                               Scale::between (origin, 5, origin + 9, 4), Scale::between (origin, 0, origin - 9, 9) })
        EXPECT_EQ (still.nanosecondsPerTick, 0u);
}

TEST_F (TimingRegistryTest, CachedPlacesFindTheRecordOfTheLabelTheyAreGiven)
{
    // A place keeps its record only while it is given the same text: labels of the same length that differ in any
    // one byte, in the words or the tail the comparison goes by, and the longest kept label and the first too long
    // to keep, each land where findThreadEntry puts them.
    Sorvik::TimingRecordCache<1> cache;
    std::vector<std::string> labels;

    for (const std::size_t length :
         { std::size_t (1), std::size_t (8), std::size_t (13), std::size_t (47), std::size_t (48) })
    {
        const auto base = label (std::string (length, 'x')).substr (0, length);
        labels.push_back (base);

        for (const std::size_t changed : { std::size_t (0), length / 2, length - 1 })
        {
            auto other = base;
            other[changed] = '#';
            labels.push_back (other);
        }
    }

    std::thread fresh (
        [&]
        {
            for (int round = 0; round < 2; ++round)
            {
                for (const auto& text : labels)
                {
                    cache.beginBlock();
                    EXPECT_EQ (&cache.recordFor (0, text), &findThreadEntry (text)) << text;
                    EXPECT_EQ (&cache.recordFor (0, std::string (text)), &findThreadEntry (text)) << text;
                }
            }
        });
    fresh.join();
}

TEST_F (TimingRegistryTest, TimingAKnownStageDoesNotAllocate)
{
    // Longer than any short-string buffer, as a module's component name may be.
    const std::string moduleName = label ("a module whose name is well past the short-string limit");
    const char* const blockLabel = "samples";
    findThreadEntry (moduleName);
    findThreadEntry (blockLabel);

    {
        kestrune::test::AllocationCounter counter;

        for (int block = 0; block < 100; ++block)
        {
            findThreadEntry (moduleName).start = TimingRegistry::now();
            fakeNanoseconds += 250;
            findThreadEntry (moduleName).recordElapsed (TimingRegistry::now());
            findThreadEntry (blockLabel).record (128.0);
        }

        EXPECT_EQ (counter.total(), 0u);
    }

    EXPECT_EQ (findThreadEntry (moduleName).count.load(), 100u);
    // The sum gathers a little rounding over a hundred values.
    EXPECT_NEAR (findThreadEntry (moduleName).mean(), 250e-9, 1e-20);
}

// Code about to be unloaded frees the records: a thread that found records before the release finds new ones after
// it, never the freed ones its own table still pointed at.
TEST_F (TimingRegistryTest, RecordsFoundAfterAReleaseAreNewOnEveryThread)
{
    const auto name = label ("released");
    findThreadEntry (name).record (1.0);

    TimingRegistry::releaseRecords();
    EXPECT_TRUE (TimingRegistry::entries().empty());

    auto& found = findThreadEntry (name);
    EXPECT_EQ (found.count.load(), 0u);
    found.record (2.0);

    const auto entries = TimingRegistry::entries();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].key, name + "_t" + threadIdText (std::this_thread::get_id()));
    EXPECT_EQ (entries[0].stats, &found);
    EXPECT_EQ (found.count.load(), 1u);
}
} // namespace
