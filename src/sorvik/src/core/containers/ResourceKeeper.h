#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace Sorvik
{
/**
    Keeps what the process shares between instances (the decoded tape hiss, impulse responses at the session's
    rate, the archives' indexes) alive for a while after the last instance that used it has gone, so that a host's
    scan followed by a load, or a session closed and opened again, finds it made instead of reading, decoding and
    resampling it again.

    Each object is held for `keepTime` from the last time it was handed in (30 s), and never more than `capacity`
    bytes in all (64 MB, as the holders count them): the oldest go first when a new one would pass it. Dropping an
    object here only lets go of this reference; whoever still holds it keeps it.

    Only data: nothing held here may need a thread, a timer or a message loop of the plug-in, since the host may
    shut JUCE down once its last instance has gone. A thread of its own lets expired objects go; it is started by
    the first object handed in and ended by `releaseAll`, which the plug-in calls as the host unloads it.
    Any thread but the audio thread.
*/
class ResourceKeeper
{
public:
    static constexpr std::chrono::milliseconds defaultKeepTime { 30000 };
    static constexpr std::size_t defaultCapacity = 64u * 1024u * 1024u;

    /** The process's keeper, never destroyed (its objects go with releaseAll or with the process). */
    static ResourceKeeper& shared();

    ResourceKeeper (std::chrono::milliseconds keepTime, std::size_t capacity);
    ~ResourceKeeper();

    ResourceKeeper (const ResourceKeeper&) = delete;
    ResourceKeeper& operator= (const ResourceKeeper&) = delete;

    /** Holds the object for the keep time from now; an object held already is held from now on instead. An
        object of more bytes than the capacity, or a null one, is not held. */
    void keep (std::shared_ptr<const void> object, std::size_t bytes);

    /** Lets every object go now and ends the thread (the next object handed in starts it again). */
    void releaseAll();

    /** For tests: the keep time and capacity from now on, for what is held already as well. */
    void setLimits (std::chrono::milliseconds keepTime, std::size_t capacity);

    std::size_t getHeldBytes();
    std::size_t getHeldCount();

private:
    struct Entry
    {
        std::shared_ptr<const void> object;
        std::size_t bytes;
        std::chrono::steady_clock::time_point handedIn;
    };

    void run();
    /** Under the lock: what has expired, and what passes the capacity, oldest first, moved into dropped. */
    void collectDropped (std::deque<Entry>& dropped, std::chrono::steady_clock::time_point now);

    std::mutex lock;
    std::condition_variable wake;
    std::deque<Entry> entries; // oldest first
    std::size_t heldBytes = 0;
    std::chrono::milliseconds keepTime;
    std::size_t capacity;
    bool stopping = false;
    std::thread expirer;
};
} // namespace Sorvik
