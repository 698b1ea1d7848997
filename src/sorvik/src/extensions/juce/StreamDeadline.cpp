/*
 * Races a watcher thread's timed wait against stop(): whichever comes first decides whether the
 * stream is cancelled.
 */
#include "StreamDeadline.h"

namespace Sorvik::juce_ext
{
StreamDeadline::StreamDeadline (juce::WebInputStream& stream, int deadlineMs)
    : watcher (
        [this, &stream, deadlineMs]
        {
            std::unique_lock guard (lock);
            if (ended.wait_for (guard, std::chrono::milliseconds (deadlineMs), [this] { return finished; }))
                return;

            passed = true;
            stream.cancel();
        })
{
}

StreamDeadline::~StreamDeadline()
{
    stop();
}

bool StreamDeadline::stop()
{
    {
        const std::scoped_lock guard (lock);
        finished = true;
    }
    ended.notify_one();

    // Joining first makes passed readable without the lock; a second call, as from the destructor,
    // finds nothing to join.
    if (watcher.joinable())
        watcher.join();

    return passed;
}
} // namespace Sorvik::juce_ext
