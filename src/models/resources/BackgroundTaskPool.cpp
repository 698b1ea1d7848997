/*
 * Worker threads sleep on a condition variable and take calls from a queue whose lock also guards
 * the stop flag. Calls run outside the lock, so other workers can start theirs meanwhile.
 */
#include "BackgroundTaskPool.h"

namespace Sorvik
{
BackgroundTaskPool::BackgroundTaskPool (int numThreads)
{
    workers.reserve (static_cast<std::size_t> (numThreads));

    for (int i = 0; i < numThreads; ++i)
        workers.emplace_back ([this] { runWorker(); });
}

BackgroundTaskPool::~BackgroundTaskPool()
{
    std::deque<std::function<void()>> dropped;

    {
        const std::lock_guard lock (queueLock);
        stopping = true;
        dropped.swap (queue);
    }

    queueChanged.notify_all();

    // Broken promises first: a running task may be waiting on one of these.
    dropped.clear();

    for (auto& worker : workers)
        worker.join();
}

int BackgroundTaskPool::getNumThreads() const noexcept
{
    return static_cast<int> (workers.size());
}

void BackgroundTaskPool::enqueue (std::function<void()> call)
{
    {
        const std::lock_guard lock (queueLock);
        queue.push_back (std::move (call));
    }

    queueChanged.notify_one();
}

void BackgroundTaskPool::runWorker()
{
    for (;;)
    {
        std::function<void()> call;

        {
            std::unique_lock lock (queueLock);
            queueChanged.wait (lock, [this] { return stopping || ! queue.empty(); });

            // Tested before the queue is read: the destructor empties it under the same lock, so
            // front() could have no element.
            if (stopping)
                return;

            call = std::move (queue.front());
            queue.pop_front();
        }

        // A submitted call is a packaged task, which stores a thrown exception for its future
        // instead of ending the thread.
        call();
    }
}
} // namespace Sorvik
