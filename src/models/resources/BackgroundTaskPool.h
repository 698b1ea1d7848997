#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace Sorvik
{
/**
    A fixed set of worker threads running queued tasks in the order they were submitted.

    Submitting never starts a thread, so opening an archive of any size costs the same few threads.
    Because tasks start in submission order, a task may wait on the result of a task submitted before it
    without risk of every worker waiting on work still queued behind it.

    Destruction drops the tasks that have not started (their futures report a broken promise) and waits
    for the running ones.
*/
class BackgroundTaskPool
{
public:
    explicit BackgroundTaskPool (int numThreads);
    ~BackgroundTaskPool();

    BackgroundTaskPool (const BackgroundTaskPool&) = delete;
    BackgroundTaskPool& operator= (const BackgroundTaskPool&) = delete;

    /** Queues the call; its result, or the exception it throws, arrives through the future. */
    template <typename Function>
    std::future<std::invoke_result_t<Function>> submit (Function&& function)
    {
        using Result = std::invoke_result_t<Function>;

        // std::function needs a copyable callable and a packaged task is move-only, hence the shared
        // pointer. Dropping the queued call destroys the task unrun, which breaks its promise.
        auto task = std::make_shared<std::packaged_task<Result()>> (std::forward<Function> (function));
        auto result = task->get_future();
        enqueue ([task] { (*task)(); });
        return result;
    }

    int getNumThreads() const noexcept;

private:
    void enqueue (std::function<void()> call);
    void runWorker();

    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
};
} // namespace Sorvik
