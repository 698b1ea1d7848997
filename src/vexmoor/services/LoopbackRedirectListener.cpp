#include "LoopbackRedirectListener.h"

namespace
{
constexpr int maxRequestHeadBytes = 16384;

/** The request head up to its blank line, or empty when the peer sent none in time or too much. */
juce::String readRequestHead (juce::StreamingSocket& connection, juce::uint32 deadline)
{
    juce::MemoryOutputStream head;
    char buffer[2048];

    while (head.getDataSize() < (size_t) maxRequestHeadBytes)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline || connection.waitUntilReady (true, (int) (deadline - now)) != 1)
            return {};

        const auto count = connection.read (buffer, (int) sizeof (buffer), false);
        if (count <= 0)
            return {};

        head.write (buffer, (size_t) count);
        const auto text = head.toString();
        if (text.contains ("\r\n\r\n"))
            return text.upToFirstOccurrenceOf ("\r\n\r\n", false, false);
    }

    return {};
}

void answer (juce::StreamingSocket& connection, int status, const juce::String& page)
{
    const juce::String reason = status == 200 ? "OK" : "Not Found";
    const auto body = page.toRawUTF8();
    const auto bodySize = (int) page.getNumBytesAsUTF8();
    const auto head = "HTTP/1.1 " + juce::String (status) + " " + reason
                      + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: "
                        "close\r\nContent-Length: "
                      + juce::String (bodySize) + "\r\n\r\n";

    connection.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
    connection.write (body, bodySize);
}

juce::StringPairArray parametersOf (const juce::String& query)
{
    juce::StringPairArray parameters;
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", ""))
    {
        if (pair.isEmpty())
            continue;
        const auto name = juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false));
        const auto value = juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false));
        parameters.set (name, value);
    }
    return parameters;
}
} // namespace

LoopbackRedirectListener::LoopbackRedirectListener (juce::String pathToServe)
    : listener (std::make_unique<juce::StreamingSocket>())
    , path (std::move (pathToServe))
{
    if (! listener->createListener (0, "127.0.0.1"))
        listener.reset();
}

LoopbackRedirectListener::~LoopbackRedirectListener() = default;

bool LoopbackRedirectListener::isListening() const
{
    return listener != nullptr;
}

int LoopbackRedirectListener::getPort() const
{
    return listener != nullptr ? listener->getBoundPort() : 0;
}

juce::String LoopbackRedirectListener::getRedirectUri() const
{
    return "http://127.0.0.1:" + juce::String (getPort()) + path;
}

std::optional<juce::StringPairArray>
LoopbackRedirectListener::waitForRedirect (int timeoutMs,
                                           const std::function<juce::String (const juce::StringPairArray&)>& pageFor)
{
    if (listener == nullptr)
        return std::nullopt;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    std::optional<juce::StringPairArray> result;

    while (! result.has_value())
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline || listener->waitUntilReady (true, (int) (deadline - now)) != 1)
            break;

        std::unique_ptr<juce::StreamingSocket> connection (listener->waitForNextConnection());
        if (connection == nullptr)
            continue;

        const auto head = readRequestHead (*connection, deadline);
        const auto requestLine = head.upToFirstOccurrenceOf ("\r\n", false, false);
        const auto target =
            requestLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

        if (requestLine.startsWith ("GET ") && target.upToFirstOccurrenceOf ("?", false, false) == path)
        {
            result = parametersOf (target.fromFirstOccurrenceOf ("?", false, false));
            answer (*connection, 200, pageFor (*result));
        }
        else if (head.isNotEmpty())
        {
            answer (*connection, 404, "<!DOCTYPE html><title>Not found</title>");
        }
    }

    listener->close();
    listener.reset();
    return result;
}
