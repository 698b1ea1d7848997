/*
 * Performs one blocking HTTP request with libcurl's easy interface. send first strips credentials
 * the address may not get, then sets the options, and curl_easy_perform calls onBody and onHeader,
 * which gather the reply in a Transfer on send's stack. Only a transfer that libcurl reports as
 * complete is copied into the Reply; otherwise the Reply keeps its defaults, apart from the flag
 * for an oversized body.
 */
#include "VexmoorHeaderExchange.h"

#include "VexmoorRedirectRule.h"

#include <curl/curl.h>

#include <memory>

namespace
{
struct Transfer
{
    std::size_t cap = 0;
    bool tooLarge = false;
    juce::MemoryOutputStream body;
    juce::StringArray headerLines;
};

// libcurl calls this for each piece of the body as it arrives. Returning anything but the number
// of bytes handed in makes the transfer fail, which is how the cap stops it.
size_t onBody (char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    const auto bytes = size * count;
    if (transfer.body.getDataSize() + bytes > transfer.cap)
    {
        transfer.tooLarge = true;
        return 0; // ends the transfer
    }
    transfer.body.write (data, bytes);
    return bytes;
}

// The data has no terminating zero, so the length comes from size times count. Trimming takes off
// the line ending, which leaves the blank line that closes the headers empty and unstored.
size_t onHeader (char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    const auto bytes = size * count;
    const auto line = juce::String::fromUTF8 (data, (int) bytes).trimEnd();

    // Each reply of a redirect chain starts with its status line; only the last reply's headers count.
    if (line.startsWithIgnoreCase ("HTTP/"))
        transfer.headerLines.clear();
    else if (line.isNotEmpty())
        transfer.headerLines.add (line);

    return bytes;
}
} // namespace

VexmoorHeaderExchange::Reply VexmoorHeaderExchange::send (const juce::String& url, const juce::String& verb,
                                                          const juce::String& headerLines, int connectionTimeoutMs,
                                                          int requestDeadlineMs, std::size_t maxBodyBytes,
                                                          const std::string& body)
{
    Reply reply;
    const std::unique_ptr<CURL, decltype (&curl_easy_cleanup)> curl (curl_easy_init(), &curl_easy_cleanup);
    if (curl == nullptr)
        return reply;

    // Credentials go to their own origin only (VexmoorRedirectRule): not at all over plain http to another
    // computer, and libcurl leaves them out of every hop that changes the origin.
    const auto sentLines = VexmoorRedirectRule::mayCarryCredentials (url, url)
                               ? headerLines
                               : VexmoorRedirectRule::withoutCredentials (headerLines);
    // Asked of the lines really sent: a request stripped of its credentials may still follow
    // redirects where the libcurl in use would allow none with them.
    const auto redirects = VexmoorRedirectRule::redirectsToFollow (VexmoorRedirectRule::maxRedirects,
                                                                   VexmoorRedirectRule::carriesCredentials (sentLines));

    // curl_slist_append copies each text, but the list itself must live until the transfer is
    // over.
    curl_slist* rawHeaders = nullptr;
    for (const auto& line : juce::StringArray::fromLines (sentLines))
        if (line.isNotEmpty())
            rawHeaders = curl_slist_append (rawHeaders, line.toRawUTF8());
    const std::unique_ptr<curl_slist, decltype (&curl_slist_free_all)> headers (rawHeaders, &curl_slist_free_all);

    Transfer transfer;
    transfer.cap = maxBodyBytes;
    // Rounded up to whole seconds and at least 1, since 0 would switch the stall check off: 1500
    // ms gives 2 and 0 ms gives 1.
    const auto timeoutSeconds = (long) juce::jmax (1, (connectionTimeoutMs + 999) / 1000);
    auto* c = curl.get();
    curl_easy_setopt (c, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With following off, a 3xx reply comes back as the final one; following with a limit of 0
    // would make libcurl fail the transfer instead.
    curl_easy_setopt (c, CURLOPT_FOLLOWLOCATION, redirects > 0 ? 1L : 0L);
    curl_easy_setopt (c, CURLOPT_MAXREDIRS, (long) redirects);
    curl_easy_setopt (c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt (c, CURLOPT_CONNECTTIMEOUT_MS, (long) connectionTimeoutMs);
    curl_easy_setopt (c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt (c, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    curl_easy_setopt (c, CURLOPT_TIMEOUT_MS, (long) requestDeadlineMs);
    curl_easy_setopt (c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt (c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt (c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt (c, CURLOPT_HEADERDATA, &transfer);

    if (verb == "POST" || verb == "PUT")
    {
        curl_easy_setopt (c, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so body must outlive the perform call; the
        // explicit size lets it contain zero bytes.
        curl_easy_setopt (c, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt (c, CURLOPT_POSTFIELDSIZE, (long) body.size());
    }
    // PUT goes out as a POST under another name, and a verb such as DELETE like a GET, without a
    // body.
    if (verb != "POST" && verb != "GET")
        curl_easy_setopt (c, CURLOPT_CUSTOMREQUEST, verb.toRawUTF8());

    const auto result = curl_easy_perform (c);

    // Asked before the result, because a body refused by onBody also makes libcurl report an
    // error.
    if (transfer.tooLarge)
    {
        reply.tooLarge = true;
        return reply;
    }

    if (result != CURLE_OK)
        return reply;

    long status = 0;
    curl_easy_getinfo (c, CURLINFO_RESPONSE_CODE, &status);

    reply.received = true;
    reply.status = (int) status;
    for (const auto& line : transfer.headerLines)
    {
        // Split at the first colon only, so a value that holds a time such as 10:30 stays whole.
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
        if (name.isNotEmpty())
            reply.headers.set (name, value);
    }
    reply.body = transfer.body.getMemoryBlock();
    return reply;
}
