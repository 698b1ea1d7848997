#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>

/**
    One request whose reply headers matter (the sign-in replies carry the exchange's token in their
    "authorization" header). JUCE's URL streams cannot be trusted with those: they hand back the headers that
    had arrived when the stream opened, and their parser drops the first header line of every reply. This
    talks to libcurl directly with the request core's rules: the connection timeout also bounds a stalled
    transfer and the request deadline the whole exchange, a reply cut short is no reply, redirects over http or
    https and credentials as `VexmoorRedirectRule` says, and a reply body cap.
*/
class VexmoorHeaderExchange
{
public:
    struct Reply
    {
        /** False when no whole reply came: no connection, a timeout, the deadline passed, a body cut short or
            over the cap. */
        bool received = false;
        bool tooLarge = false;
        int status = 0;
        /** Every header of the final reply, names compared without regard to case. */
        juce::StringPairArray headers { true };
        juce::MemoryBlock body;
    };

    /** Sends verb to url with the given header lines, one per line. POST and PUT carry the body (empty by
        default), its length declared; without a "Content-Type" line it goes as a form, as JUCE sends POST data. */
    static Reply send (const juce::String& url, const juce::String& verb, const juce::String& headerLines,
                       int connectionTimeoutMs, int requestDeadlineMs, std::size_t maxBodyBytes,
                       const std::string& body = {});
};
