#include "TimingRegistry.h"

#include "core/containers/ImmortalObject.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <locale>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#define SORVIK_TIMING_HAS_TICK_COUNTER 1
#else
#define SORVIK_TIMING_HAS_TICK_COUNTER 0
#endif

namespace Sorvik
{
namespace
{
struct SharedRegistry
{
    std::mutex lock;
    std::map<std::string, PerformanceStats, std::less<>> records;
};

// Never destroyed: threads may still record while static objects are torn down at exit. In static storage, not
// on the heap: unloaded code takes it along, and releaseRecords empties it first.
SharedRegistry& sharedRegistry()
{
    static ImmortalObject<SharedRegistry> registry;
    return *registry;
}

// Counts the releases: a thread's table found under an older count points at freed records.
std::atomic<std::uint64_t> releases { 0 };

TimingRegistry::TimePoint steadyNow() noexcept
{
    return std::chrono::time_point_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now());
}

// Set once, while the process starts and before the default clock is switched to the counter.
TimingRegistry::TickScale counterScale {};

#if SORVIK_TIMING_HAS_TICK_COUNTER
TimingRegistry::TimePoint counterNow() noexcept
{
    return TimingRegistry::TimePoint (std::chrono::nanoseconds (counterScale.nanosecondsAt (__rdtsc())));
}

/** An invariant counter: the same rate whatever the core's frequency or sleep state (CPUID 0x80000007, EDX bit 8). */
bool cpuHasInvariantCounter() noexcept
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;

    if (__get_cpuid (0x80000000u, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000007u)
        return false;

    if (__get_cpuid (0x80000007u, &eax, &ebx, &ecx, &edx) == 0)
        return false;

    return (edx & (1u << 8)) != 0;
}

/** Whether the kernel keeps its own time by the counter: it does so only where it found the counter in step on
    every core. A kernel that does not say is taken at the CPU's word. */
bool kernelKeepsTimeByCounter() noexcept
{
    auto* file = std::fopen ("/sys/devices/system/clocksource/clocksource0/current_clocksource", "r");

    if (file == nullptr)
        return true;

    char name[32] {};
    const auto read = std::fread (name, 1, sizeof (name) - 1, file);
    std::fclose (file);
    return read >= 3 && std::strncmp (name, "tsc", 3) == 0 && (name[3] == '\n' || name[3] == '\0');
}

struct BothClocks
{
    std::uint64_t ticks;
    std::int64_t nanoseconds;
    std::uint64_t spread;
};

/** The two clocks read together: of a few tries, the one whose counter readings around the steady clock's lie
    closest, the counter taken halfway between them. */
BothClocks readBothClocks() noexcept
{
    BothClocks best { 0, 0, ~std::uint64_t (0) };

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto before = __rdtsc();
        const auto nanoseconds = steadyNow().time_since_epoch().count();
        const auto after = __rdtsc();

        if (after >= before && after - before < best.spread)
            best = { before + (after - before) / 2, nanoseconds, after - before };
    }

    return best;
}

/** The counter's scale, measured over two milliseconds of the steady clock (spent once, as the process starts);
    none where the counter cannot stand in for it. */
TimingRegistry::TickScale measureCounterScale() noexcept
{
    if (! cpuHasInvariantCounter() || ! kernelKeepsTimeByCounter())
        return {};

    constexpr std::int64_t window = 2'000'000;
    const auto first = readBothClocks();

    while (steadyNow().time_since_epoch().count() - first.nanoseconds < window)
    {
    }

    const auto second = readBothClocks();
    const auto scale =
        TimingRegistry::TickScale::between (first.ticks, first.nanoseconds, second.ticks, second.nanoseconds);

    // Each reading of the counter is known to within half its spread: spreads of a ten-thousandth of the window
    // leave the scale at most that far off. Blurred readings, or a rate outside 100 MHz to 100 GHz, measured nothing
    // the default clock should go by.
    const auto elapsed = second.nanoseconds - first.nanoseconds;
    const auto ticks = second.ticks - first.ticks;
    const bool sharp = first.spread * 10'000 < ticks && second.spread * 10'000 < ticks;
    const bool plausible = ticks > (std::uint64_t) elapsed / 10 && ticks < (std::uint64_t) elapsed * 100;

    return sharp && plausible ? scale : TimingRegistry::TickScale {};
}
#endif

TimingRegistry::ClockFunction chooseDefaultClock() noexcept
{
#if SORVIK_TIMING_HAS_TICK_COUNTER
    counterScale = measureCounterScale();

    if (counterScale.nanosecondsPerTick != 0)
        return &counterNow;
#endif

    return &steadyNow;
}

std::atomic<TimingRegistry::ClockFunction> clockFunction { &steadyNow };

// Measured while the process starts (the library is loaded), never on an audio thread. Clock reads before this
// point get the steady clock, on the same time base.
const TimingRegistry::ClockFunction defaultClock = []
{
    const auto chosen = chooseDefaultClock();
    clockFunction.store (chosen, std::memory_order_release);
    return chosen;
}();

std::string threadIdText()
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << std::this_thread::get_id();
    return stream.str();
}

// Each thread's table of the records it has already found. The labels point into the keys of the shared map,
// whose nodes never move or die, so a hit needs neither the lock nor a key. Plain data, so the table is set
// up without running code or allocating on the thread.
struct CachedRecord
{
    std::uint64_t hash;
    const char* label;
    std::size_t labelLength;
    PerformanceStats* stats;
};

constexpr std::size_t cacheSlots = 64;

struct ThreadCache
{
    std::uint64_t releasesSeen;
    CachedRecord records[cacheSlots];
};

thread_local ThreadCache threadCache {};

/** The calling thread's table, emptied first when the records were released since it was filled. */
CachedRecord* threadRecords() noexcept
{
    auto& cache = threadCache;
    const auto released = releases.load (std::memory_order_acquire);

    if (cache.releasesSeen != released)
    {
        for (auto& record : cache.records)
            record = {};

        cache.releasesSeen = released;
    }

    return cache.records;
}

std::uint64_t hashOf (std::string_view label) noexcept
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : label)
        hash = (hash ^ static_cast<unsigned char> (c)) * 1099511628211ull;
    return hash;
}

PerformanceStats* findCached (const CachedRecord* cache, std::string_view label, std::uint64_t hash) noexcept
{
    for (std::size_t probe = 0, slot = hash % cacheSlots; probe < cacheSlots; ++probe, slot = (slot + 1) % cacheSlots)
    {
        const auto& cached = cache[slot];

        if (cached.stats == nullptr)
            return nullptr;

        if (cached.hash == hash && std::string_view (cached.label, cached.labelLength) == label)
            return cached.stats;
    }

    return nullptr;
}

void remember (CachedRecord* cache, const std::string& key, std::size_t labelLength, std::uint64_t hash,
               PerformanceStats& stats) noexcept
{
    for (std::size_t probe = 0, slot = hash % cacheSlots; probe < cacheSlots; ++probe, slot = (slot + 1) % cacheSlots)
    {
        if (cache[slot].stats == nullptr)
        {
            cache[slot] = { hash, key.data(), labelLength, &stats };
            return;
        }
    }
}
} // namespace

PerformanceStats& TimingRegistry::findThreadEntry (std::string_view label)
{
    const auto hash = hashOf (label);
    auto* cache = threadRecords();

    if (auto* cached = findCached (cache, label, hash))
        return *cached;

    std::string key;
    key.reserve (label.size() + 24);
    key.append (label).append ("_t").append (threadIdText());

    auto& registry = sharedRegistry();
    const std::scoped_lock guard (registry.lock);

    const auto position = registry.records.try_emplace (std::move (key), now()).first;
    remember (cache, position->first, label.size(), hash, position->second);
    return position->second;
}

TimingRegistry::TimePoint TimingRegistry::now() noexcept
{
    // Acquire: a thread that finds the counter's clock sees the scale it was set up with.
    return clockFunction.load (std::memory_order_acquire)();
}

void TimingRegistry::setClock (ClockFunction clock) noexcept
{
    // The default is chosen while the process starts; before that, the steady clock is the default.
    const auto restored = defaultClock != nullptr ? defaultClock : &steadyNow;
    clockFunction.store (clock != nullptr ? clock : restored, std::memory_order_release);
}

TimingRegistry::TickScale TimingRegistry::tickScale() noexcept
{
    return defaultClock == &steadyNow ? TickScale {} : counterScale;
}

TimingRegistry::TickScale TimingRegistry::TickScale::between (std::uint64_t firstTicks, std::int64_t firstNanoseconds,
                                                              std::uint64_t secondTicks,
                                                              std::int64_t secondNanoseconds) noexcept
{
    if (secondTicks <= firstTicks || secondNanoseconds <= firstNanoseconds)
        return {};

    const auto ticks = (unsigned __int128) (secondTicks - firstTicks);
    const auto nanoseconds = (unsigned __int128) (std::uint64_t) (secondNanoseconds - firstNanoseconds);
    const auto perTick = ((nanoseconds << 32) + ticks / 2) / ticks;

    if (perTick == 0 || perTick > (unsigned __int128) UINT64_MAX)
        return {};

    return { secondTicks, secondNanoseconds, (std::uint64_t) perTick };
}

std::int64_t TimingRegistry::TickScale::nanosecondsAt (std::uint64_t ticks) const noexcept
{
    // Ticks just before the origin (another core's counter a little behind) count back from it. Rounded to the
    // nearest nanosecond; the shift of a negative product rounds towards minus infinity, as the half added expects.
    const auto delta = (__int128) (std::int64_t) (ticks - originTicks);
    const auto scaled = (delta * (__int128) nanosecondsPerTick + ((__int128) 1 << 31)) >> 32;
    return originNanoseconds + (std::int64_t) scaled;
}

std::vector<TimingRegistry::Entry> TimingRegistry::entries()
{
    auto& registry = sharedRegistry();
    const std::scoped_lock guard (registry.lock);

    std::vector<Entry> result;
    result.reserve (registry.records.size());

    for (const auto& [key, stats] : registry.records)
        result.push_back ({ key, &stats });

    return result;
}

void TimingRegistry::releaseRecords()
{
    auto& registry = sharedRegistry();
    const std::scoped_lock guard (registry.lock);

    registry.records.clear();
    releases.fetch_add (1, std::memory_order_release);
}
} // namespace Sorvik
