#pragma once

#include "extensions/juce/PluginProperties.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <mutex>

/**
    Fetches one file the service pointed to (a trace file, a user picture) from its own address: a plain GET
    without the exchange's headers or bearer token, to http and https addresses only, bounded by the endpoint
    record's connection timeout and request deadline, its body capped. Only a whole body with a 2xx status is a
    file: a transfer cut short, an error page or a body over the cap is none.

    run blocks its (worker) thread for the whole transfer and is called once; cancel may be called from any
    thread at any time, before or during run, and makes run return soon without a file.
*/
class VexmoorFileFetch
{
public:
    enum class Outcome
    {
        /** The whole body of a 2xx reply (possibly empty). */
        received,
        /** Not an http or https address: nothing was sent. */
        refusedAddress,
        /** No connection, no whole reply, the deadline passed, or cancelled. */
        noReply,
        /** The reply's status was not 2xx. */
        failedStatus,
        /** The body is longer than the cap; nothing of it is kept. */
        tooLarge
    };

    struct Result
    {
        Outcome outcome = Outcome::noReply;
        int status = 0;
        juce::MemoryBlock data;
    };

    VexmoorFileFetch (const juce::URL& url, const Sorvik::ServiceEndpoints& endpoints, std::size_t cap);
    ~VexmoorFileFetch();

    VexmoorFileFetch (const VexmoorFileFetch&) = delete;
    VexmoorFileFetch& operator= (const VexmoorFileFetch&) = delete;

    Result run();
    void cancel();

    /** One fetch on the calling (worker) thread. */
    static Result fetch (const juce::URL& url, const Sorvik::ServiceEndpoints& endpoints, std::size_t cap);

    /** True for an http or https address with a host: the only ones fetched. */
    static bool isFetchableAddress (const juce::URL& url);

private:
    const juce::URL url;
    const bool fetchable;
    const int connectionTimeoutMs;
    const int deadlineMs;
    const std::size_t cap;
    std::mutex streamLock;
    juce::WebInputStream stream;
    std::atomic<bool> cancelled { false };
};
