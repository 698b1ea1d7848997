#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/**
    Waits once for the browser's redirect after an account sign-in (RFC 8252's loopback redirect): an HTTP
    listener on 127.0.0.1 at a free port that takes requests until one asks for its path, answers it with a
    short page, and closes. Requests for other paths (a browser's favicon) get a 404. The socket is closed
    when the redirect came, when the wait ran out, or when the object goes.

    Any program on the computer may connect to the port, so no client can hold the sign-in up or end the host:
    every connection is served at once beside the others, each has a short deadline for its request head and
    a bound on its size, the number of open connections is bounded (the oldest gives way to a new one), and
    nothing written to a client that has gone can raise a signal.
*/
class LoopbackRedirectListener
{
public:
    struct Limits
    {
        /** How long a connection may take to send its whole request head. */
        int requestDeadlineMs = 3000;
        /** Connections served at once; a new one beyond closes the oldest. */
        int maxConnections = 64;
        /** A longer request head closes its connection unanswered. */
        int maxRequestHeadBytes = 16384;
    };

    /** Listens at once; isListening is false when no port could be had. */
    explicit LoopbackRedirectListener (juce::String path = "/callback");
    LoopbackRedirectListener (juce::String path, Limits limits);
    ~LoopbackRedirectListener();

    LoopbackRedirectListener (const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator= (const LoopbackRedirectListener&) = delete;

    bool isListening() const;
    int getPort() const;

    /** "http://127.0.0.1:<port>/callback". */
    juce::String getRedirectUri() const;

    /**
        Waits up to timeoutMs for the redirect and answers it with the page pageFor gives for its query
        parameters. Returns the parameters (names and values unescaped), or nothing when the wait ran out.
        The listener is closed afterwards either way.
    */
    std::optional<juce::StringPairArray>
    waitForRedirect (int timeoutMs, const std::function<juce::String (const juce::StringPairArray&)>& pageFor);

private:
    void close();

    int listener = -1;
    int port = 0;
    juce::String path;
    Limits limits;
};
