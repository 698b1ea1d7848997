#include "TimingRegistry.h"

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

// Never destroyed: threads may still record while static objects are torn down at exit.
SharedRegistry& sharedRegistry()
{
    static auto* registry = new SharedRegistry;
    return *registry;
}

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
thread_local CachedRecord threadCache[cacheSlots] {};

std::uint64_t hashOf (std::string_view label) noexcept
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : label)
        hash = (hash ^ static_cast<unsigned char> (c)) * 1099511628211ull;
    return hash;
}

PerformanceStats* findCached (std::string_view label, std::uint64_t hash) noexcept
{
    for (std::size_t probe = 0, slot = hash % cacheSlots; probe < cacheSlots; ++probe, slot = (slot + 1) % cacheSlots)
    {
        const auto& cached = threadCache[slot];

        if (cached.stats == nullptr)
            return nullptr;

        if (cached.hash == hash && std::string_view (cached.label, cached.labelLength) == label)
            return cached.stats;
    }

    return nullptr;
}

void remember (const std::string& key, std::size_t labelLength, std::uint64_t hash, PerformanceStats& stats) noexcept
{
    for (std::size_t probe = 0, slot = hash % cacheSlots; probe < cacheSlots; ++probe, slot = (slot + 1) % cacheSlots)
    {
        if (threadCache[slot].stats == nullptr)
        {
            threadCache[slot] = { hash, key.data(), labelLength, &stats };
            return;
        }
    }
}
} // namespace

PerformanceStats& TimingRegistry::findThreadEntry (std::string_view label)
{
    const auto hash = hashOf (label);

    if (auto* cached = findCached (label, hash))
        return *cached;

    std::string key;
    key.reserve (label.size() + 24);
    key.append (label).append ("_t").append (threadIdText());

    auto& registry = sharedRegistry();
    const std::scoped_lock guard (registry.lock);

    const auto position = registry.records.try_emplace (std::move (key), now()).first;
    remember (position->first, label.size(), hash, position->second);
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
} // namespace Sorvik
