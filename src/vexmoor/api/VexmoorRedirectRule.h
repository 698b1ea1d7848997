#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    Where the credentials of a request may go, for every request of the exchange and the account service,
    whichever transport sends it.

    A bearer token and a cookie go only to the origin they were issued for, which is the origin of the request's
    first address, and never over plain http except to this computer (a loopback host). A redirect to another
    origin (host, scheme or port) is followed without them, and a transfer follows at most maxRedirects
    redirects; one more is no reply.

    The transports hand the hops after the first to libcurl, which keeps custom "Authorization" and "Cookie"
    headers to the first address's origin from version 7.83.0 on; with an older libcurl a request that carries
    credentials follows no redirect at all.
*/
class VexmoorRedirectRule
{
public:
    static constexpr int maxRedirects = 5;

    /** The parts of an address that make its origin, lower-cased, the scheme's default port filled in. */
    struct Origin
    {
        juce::String scheme;
        juce::String host;
        int port = 0;

        bool operator== (const Origin& other) const
        {
            return scheme == other.scheme && host == other.host && port == other.port;
        }
    };

    /** The origin of an http or https address; nothing for another scheme or a malformed address. */
    static std::optional<Origin> originOf (const juce::String& url);

    /** "localhost", an IPv4 address of 127.0.0.0/8 written in full, or the IPv6 loopback "::1". */
    static bool isLoopbackHost (const juce::String& host);

    /** True when credentials issued for issuingUrl may be sent to url: the same origin, and https or a loopback
        host. For a request's first hop both are its own address. */
    static bool mayCarryCredentials (const juce::String& issuingUrl, const juce::String& url);

    /** The header lines (one per line) without the credential lines: "authorization" and "cookie", any case. */
    static juce::String withoutCredentials (const juce::String& headerLines);

    /** True when the header lines hold a credential line. */
    static bool carriesCredentials (const juce::String& headerLines);

    /** How many redirects a transfer follows: what the caller asked, at most maxRedirects, and none for a request
        with credentials when libcurl would not keep them to their origin. */
    static int redirectsToFollow (int asked, bool withCredentials);

    /** True when the libcurl in use keeps custom credential headers to the first origin on redirects. */
    static bool transportKeepsCredentialsToTheirOrigin();
};
