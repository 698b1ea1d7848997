#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/**
    One exchange through JUCE's URL streams, bounded as a whole: the connection timeout bounds the connection,
    the deadline the whole exchange (a watchdog cancels the stream, see `Sorvik::juce_ext::StreamDeadline`), and
    the body is read up to a cap. Only a body that came whole counts as a reply: a transfer that ended in an
    error (the connection closed before the declared length or the last chunk, or the deadline passed) is none,
    since a body cut short may still parse and would be taken for the whole answer.
*/
class VexmoorTransfer
{
public:
    enum class Outcome
    {
        /** The whole body, which may be empty. */
        received,
        /** No connection, no reply, a reply cut short, or the deadline passed. */
        noReply,
        /** The body is longer than the cap (declared or found by reading); nothing of it is kept. */
        tooLarge
    };

    struct Reply
    {
        Outcome outcome = Outcome::noReply;
        juce::MemoryBlock body;
    };

    /**
        Sends the request the options describe, as `juce::URL::createInputStream` would (parameter handling,
        verb, extra headers, connection timeout, redirects; the status code and the response headers go to the
        options' targets once the headers are in), and reads the body. Credential headers and redirects follow
        `VexmoorRedirectRule`.
    */
    static Reply send (const juce::URL& url, const juce::URL::InputStreamOptions& options, int deadlineMs,
                       std::size_t cap);
};
