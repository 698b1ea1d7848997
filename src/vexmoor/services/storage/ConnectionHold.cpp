/*
 * Ownership is a thread id plus a depth, guarded by a mutex held only within each call, not
 * between lock and unlock.
 */
#include "ConnectionHold.h"

#include <cassert>

void ConnectionHold::lock()
{
    std::unique_lock lock (guard);
    const auto self = std::this_thread::get_id();
    // Without this early return a nested call would wait for its own thread's hold to end.
    if (depth > 0 && owner == self)
    {
        ++depth;
        return;
    }
    freed.wait (lock, [this] { return depth == 0; });
    owner = self;
    depth = 1;
}

bool ConnectionHold::try_lock_for (std::chrono::milliseconds wait)
{
    std::unique_lock lock (guard);
    const auto self = std::this_thread::get_id();
    if (depth > 0 && owner == self)
    {
        ++depth;
        return true;
    }
    // A timeout changes neither owner nor depth, so the caller must not unlock.
    if (! freed.wait_for (lock, wait, [this] { return depth == 0; }))
        return false;
    owner = self;
    depth = 1;
    return true;
}

void ConnectionHold::unlock()
{
    {
        const std::scoped_lock lock (guard);
        assert (depth > 0 && owner == std::this_thread::get_id());
        // After two locks the depth goes 2, 1, 0; only the last unlock wakes a waiter.
        if (--depth > 0)
            return;
        owner = {};
    }
    freed.notify_one();
}
