#include "TimingRegistry.h"

#include "ImmortalObject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <locale>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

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

std::atomic<TimingRegistry::ClockFunction> clockFunction { &steadyNow };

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
    return clockFunction.load (std::memory_order_relaxed)();
}

void TimingRegistry::setClock (ClockFunction clock) noexcept
{
    clockFunction.store (clock != nullptr ? clock : &steadyNow, std::memory_order_relaxed);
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
