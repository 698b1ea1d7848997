/*
 * Holds shared references in a queue ordered by hand-in time and lets them go by age or total
 * size. Callers and one background thread share the queue, the byte total and the limits under a
 * single mutex. Both trim through collectDropped, which moves entries into a local queue so that
 * they can be destroyed after unlocking. Changes made by callers signal the condition variable, so
 * the sleeping thread works out its deadline again.
 */
#include "ResourceKeeper.h"

#include "ImmortalObject.h"

#include <algorithm>

namespace Sorvik
{
ResourceKeeper& ResourceKeeper::shared()
{
    static ImmortalObject<ResourceKeeper> keeper (defaultKeepTime, defaultCapacity);
    return *keeper;
}

ResourceKeeper::ResourceKeeper (std::chrono::milliseconds keepTimeToUse, std::size_t capacityToUse)
    : keepTime (keepTimeToUse)
    , capacity (capacityToUse)
{
}

ResourceKeeper::~ResourceKeeper()
{
    // Destroying a std::thread that is still joinable terminates the process, so it has to be
    // joined first.
    releaseAll();
}

void ResourceKeeper::keep (std::shared_ptr<const void> object, std::size_t bytes)
{
    std::deque<Entry> dropped;

    {
        const std::lock_guard guard (lock);

        // Let in, an oversized object would push out every older entry and then itself.
        if (object == nullptr || bytes > capacity)
            return;

        const auto held = std::find_if (entries.begin(), entries.end(),
                                        [&object] (const Entry& entry) { return entry.object == object; });

        if (held != entries.end())
        {
            // Handing in a 10-byte object again as 12 bytes must raise the total by 2, not 12.
            heldBytes -= held->bytes;
            entries.erase (held);
        }

        entries.push_back ({ std::move (object), bytes, std::chrono::steady_clock::now() });
        heldBytes += bytes;
        // With capacity 100 and entries of 60 and 30, adding 50 makes 140; dropping the 60 leaves
        // 80 and stops.
        collectDropped (dropped, std::chrono::steady_clock::now());

        if (! expirer.joinable())
        {
            stopping = false;
            expirer = std::thread ([this] { run(); });
        }
    }

    wake.notify_all();
    // What goes is destroyed here, outside the lock: a destructor may hand objects of its own back in.
}

void ResourceKeeper::releaseAll()
{
    std::deque<Entry> dropped;
    std::thread ending;

    {
        const std::lock_guard guard (lock);
        stopping = true;
        dropped.swap (entries);
        heldBytes = 0;
        ending = std::move (expirer);
    }

    wake.notify_all();

    // Joined without the lock, because run must take it again to see stopping and return.
    if (ending.joinable())
        ending.join();
}

void ResourceKeeper::setLimits (std::chrono::milliseconds newKeepTime, std::size_t newCapacity)
{
    std::deque<Entry> dropped;

    {
        const std::lock_guard guard (lock);
        keepTime = newKeepTime;
        capacity = newCapacity;
        collectDropped (dropped, std::chrono::steady_clock::now());
    }

    wake.notify_all();
}

std::size_t ResourceKeeper::getHeldBytes()
{
    const std::lock_guard guard (lock);
    return heldBytes;
}

std::size_t ResourceKeeper::getHeldCount()
{
    const std::lock_guard guard (lock);
    return entries.size();
}

// The comparison includes equality to match the deadline run sleeps until: an entry handed in at 5
// s with a 30 s keep time has expired at exactly 35 s.
void ResourceKeeper::collectDropped (std::deque<Entry>& dropped, std::chrono::steady_clock::time_point now)
{
    // Entries are in the order they were handed in, so the oldest (and the first to expire) lead.
    while (! entries.empty() && (entries.front().handedIn + keepTime <= now || heldBytes > capacity))
    {
        heldBytes -= entries.front().bytes;
        dropped.push_back (std::move (entries.front()));
        entries.pop_front();
    }
}

void ResourceKeeper::run()
{
    std::unique_lock guard (lock);

    while (! stopping)
    {
        std::deque<Entry> dropped;
        collectDropped (dropped, std::chrono::steady_clock::now());

        if (! dropped.empty())
        {
            guard.unlock();
            dropped.clear();
            guard.lock();
            continue;
        }

        // No predicate is needed: after any wake-up, even a spurious one, the loop checks
        // stopping, the limits and the queue afresh.
        if (entries.empty())
            wake.wait (guard);
        else
            wake.wait_until (guard, entries.front().handedIn + keepTime);
    }
}
} // namespace Sorvik
