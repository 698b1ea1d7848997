#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Sorvik::juce_ext
{
/**
    Bounds one web stream's whole exchange. JUCE's curl back end turns a connection timeout into a low-speed
    limit (100 bytes a second over the timeout), which a server dripping a little faster never trips: a request
    would last as long as the server liked. This cancels the stream from a thread of its own once the deadline
    passes, wherever the exchange stands (connecting, in the headers or in the body); JUCE's cancel is made to
    be called from another thread. A cancelled stream's connect and reads end at once and it reports an error.

    Make it right after the stream and let it go (or stop it) before the stream.
*/
class StreamDeadline
{
public:
    StreamDeadline (juce::WebInputStream& stream, int deadlineMs);
    ~StreamDeadline();

    StreamDeadline (const StreamDeadline&) = delete;
    StreamDeadline& operator= (const StreamDeadline&) = delete;

    /** Ends the watch; the stream is never cancelled afterwards. Returns whether the deadline had passed. */
    bool stop();

private:
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    bool passed = false;
    std::thread watcher;
};
} // namespace Sorvik::juce_ext
