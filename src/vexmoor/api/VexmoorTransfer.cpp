#include "VexmoorTransfer.h"

#include "VexmoorRedirectRule.h"
#include "extensions/juce/StreamDeadline.h"

#include <optional>

namespace
{
/** The whole body, or nothing when it is longer than the cap; a declared length over the cap is refused before
    anything is read. */
std::optional<juce::MemoryBlock> readCappedReply (juce::InputStream& stream, std::size_t cap)
{
    if (stream.getTotalLength() > static_cast<juce::int64> (cap))
        return std::nullopt;

    juce::MemoryOutputStream body;
    char buffer[16384];

    for (;;)
    {
        const auto count = stream.read (buffer, (int) sizeof (buffer));
        if (count <= 0)
            break;

        if (body.getDataSize() + (std::size_t) count > cap)
            return std::nullopt;

        body.write (buffer, (size_t) count);
    }

    return body.getMemoryBlock();
}
} // namespace

VexmoorTransfer::Reply VexmoorTransfer::send (const juce::URL& url, const juce::URL::InputStreamOptions& options,
                                              int deadlineMs, std::size_t cap)
{
    juce::WebInputStream stream (url, options.getParameterHandling() == juce::URL::ParameterHandling::inPostData);

    // Credentials go to their own origin only (VexmoorRedirectRule): not at all over plain http to another
    // computer, and libcurl leaves them out of every hop that changes the origin.
    auto headers = options.getExtraHeaders();
    const auto address = url.toString (false);
    if (! VexmoorRedirectRule::mayCarryCredentials (address, address))
        headers = VexmoorRedirectRule::withoutCredentials (headers);

    if (headers.isNotEmpty())
        stream.withExtraHeaders (headers);
    if (options.getConnectionTimeoutMs() != 0)
        stream.withConnectionTimeout (options.getConnectionTimeoutMs());
    if (options.getHttpRequestCmd().isNotEmpty())
        stream.withCustomRequestCommand (options.getHttpRequestCmd());
    stream.withNumRedirectsToFollow (VexmoorRedirectRule::redirectsToFollow (
        options.getNumRedirectsToFollow(), VexmoorRedirectRule::carriesCredentials (headers)));

    Sorvik::juce_ext::StreamDeadline deadline (stream, deadlineMs);

    const auto connected = stream.connect (nullptr);
    if (auto* status = options.getStatusCode())
        *status = stream.getStatusCode();
    if (auto* headers = options.getResponseHeaders())
        *headers = stream.getResponseHeaders();

    // A refused connection still "connects" (its stream is then in error and reads nothing), and isError may
    // only be asked once the watchdog can no longer cancel.
    auto body = connected ? readCappedReply (stream, cap) : std::optional<juce::MemoryBlock> (juce::MemoryBlock());
    const auto passed = deadline.stop();

    Reply reply;
    if (! body.has_value())
        reply.outcome = Outcome::tooLarge;
    else if (connected && ! passed && ! stream.isError())
    {
        reply.outcome = Outcome::received;
        reply.body = std::move (*body);
    }

    return reply;
}
