#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

/**
    A recursive hold with a bounded wait, kept by a plain mutex and a condition variable. It stands in for
    std::recursive_timed_mutex, whose timed wait goes through a pthread call the thread checker does not see:
    there it took every timed hold for a lock it never saw taken.
*/
class ConnectionHold final
{
public:
    void lock();
    void unlock();

    /** Waits at most that long for another thread's hold to end; true when the calling thread holds it. */
    bool try_lock_for (std::chrono::milliseconds wait);

private:
    std::mutex guard;
    std::condition_variable freed;
    std::thread::id owner;
    int depth = 0;
};
