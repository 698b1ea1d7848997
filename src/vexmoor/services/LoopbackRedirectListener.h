#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

/**
    Waits once for the browser's redirect after an account sign-in (RFC 8252's loopback redirect): an HTTP
    listener on 127.0.0.1 at a free port that takes requests until one asks for its path, answers it with a
    short page, and closes. Requests for other paths (a browser's favicon) get a 404. The socket is closed
    when the redirect came, when the wait ran out, or when the object goes.
*/
class LoopbackRedirectListener
{
public:
    /** Listens at once; isListening is false when no port could be had. */
    explicit LoopbackRedirectListener (juce::String path = "/callback");
    ~LoopbackRedirectListener();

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
    std::unique_ptr<juce::StreamingSocket> listener;
    juce::String path;
};
