/*
 * Downloads one address through a JUCE web stream into memory and sorts what happened into one
 * outcome. run connects under a StreamDeadline, reads a 2xx body block by block up to the cap,
 * stops the deadline and only then judges the result. cancel reaches a running transfer from
 * another thread through the shared atomic flag and the stream's own cancel.
 */
#include "VexmoorFileFetch.h"

#include "extensions/juce/StreamDeadline.h"

VexmoorFileFetch::VexmoorFileFetch (const juce::URL& address, const Sorvik::ServiceEndpoints& endpoints,
                                    std::size_t maxBytes)
    : url (address)
    , fetchable (isFetchableAddress (address))
    , connectionTimeoutMs (endpoints.connectionTimeoutMs)
    , deadlineMs (endpoints.requestDeadlineMs)
    , cap (maxBytes)
    , stream (address, false)
{
    stream.withConnectionTimeout (connectionTimeoutMs);
    stream.withNumRedirectsToFollow (5);
}

VexmoorFileFetch::~VexmoorFileFetch() = default;

bool VexmoorFileFetch::isFetchableAddress (const juce::URL& address)
{
    const auto scheme = address.getScheme().toLowerCase();
    return (scheme == "http" || scheme == "https") && address.getDomain().isNotEmpty();
}

void VexmoorFileFetch::cancel()
{
    // Set before the stream is cancelled, so a run that has not started yet returns early and one
    // that is reading stops at its next turn.
    cancelled = true;
    // The stream's own cancel is what StreamDeadline calls from its watcher thread; the lock only keeps two
    // cancels from meeting.
    const std::lock_guard lock (streamLock);
    stream.cancel();
}

VexmoorFileFetch::Result VexmoorFileFetch::run()
{
    Result result;

    if (! fetchable)
    {
        result.outcome = Outcome::refusedAddress;
        return result;
    }

    if (cancelled)
        return result;

    Sorvik::juce_ext::StreamDeadline deadline (stream, deadlineMs);
    const auto connected = stream.connect (nullptr);
    result.status = stream.getStatusCode();

    juce::MemoryOutputStream body;
    bool tooLarge = false;

    if (connected && result.status >= 200 && result.status < 300)
    {
        // A declared length over the cap is refused before anything is read.
        if (stream.getTotalLength() > static_cast<juce::int64> (cap))
        {
            tooLarge = true;
        }
        else
        {
            char buffer[16384];
            for (;;)
            {
                // The end of the body, a read error and a cancel all leave the loop here; the
                // outcome checks below tell them apart.
                const auto count = cancelled ? 0 : stream.read (buffer, (int) sizeof (buffer));
                if (count <= 0)
                    break;

                // Covers replies that declare no length, which JUCE reports as -1. With a cap of
                // 20000 and 16384 bytes held, a block of 3616 still fits and one of 3617 is
                // refused.
                if (body.getDataSize() + (std::size_t) count > cap)
                {
                    tooLarge = true;
                    break;
                }

                body.write (buffer, (size_t) count);
            }
        }
    }

    // isError may only be asked once the watchdog can no longer cancel.
    const auto passed = deadline.stop();

    // The order matters: an oversized body wins over a deadline that passed meanwhile, and a
    // failed connection is caught before its status could be taken for a server's answer.
    if (tooLarge)
        result.outcome = Outcome::tooLarge;
    else if (! connected || passed || cancelled || stream.isError())
        result.outcome = Outcome::noReply;
    else if (result.status < 200 || result.status >= 300)
        result.outcome = Outcome::failedStatus;
    else
    {
        result.outcome = Outcome::received;
        result.data = body.getMemoryBlock();
    }

    return result;
}

VexmoorFileFetch::Result VexmoorFileFetch::fetch (const juce::URL& url, const Sorvik::ServiceEndpoints& endpoints,
                                                  std::size_t cap)
{
    VexmoorFileFetch fetch (url, endpoints, cap);
    return fetch.run();
}
