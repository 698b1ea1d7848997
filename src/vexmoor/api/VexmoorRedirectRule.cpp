/*
 * Decides where authorization and cookie headers may go and how many redirects a request may
 * follow. originOf cuts an address down to scheme, host and port; mayCarryCredentials compares two
 * such origins, then demands https or a loopback host. An address that cannot be parsed gets no
 * credentials. withoutCredentials and carriesCredentials share one line test, so they agree on
 * what a credential is.
 */
#include "VexmoorRedirectRule.h"

#include <curl/curl.h>

namespace
{
bool isSchemeCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '+' || c == '-' || c == '.';
}

/** A decimal part of a dotted IPv4 address: 1 to 3 digits, at most 255. */
bool isOctet (const juce::String& part)
{
    return part.isNotEmpty() && part.length() <= 3 && part.containsOnly ("0123456789") && part.getIntValue() <= 255;
}

// Compares the whole name without regard to case, so "AUTHORIZATION: a" is a credential line and
// "X-Authorization: a" is not.
bool isCredentialLine (const juce::String& line)
{
    const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
    return name.equalsIgnoreCase ("authorization") || name.equalsIgnoreCase ("cookie");
}
} // namespace

std::optional<VexmoorRedirectRule::Origin> VexmoorRedirectRule::originOf (const juce::String& url)
{
    int schemeEnd = 0;
    // The terminating zero is no scheme character, so the loop ends within the text.
    while (isSchemeCharacter (url[schemeEnd]))
        ++schemeEnd;

    if (schemeEnd == 0 || ! url.substring (schemeEnd).startsWith ("://"))
        return std::nullopt;

    Origin origin;
    origin.scheme = url.substring (0, schemeEnd).toLowerCase();
    if (origin.scheme != "http" && origin.scheme != "https")
        return std::nullopt;

    const auto start = schemeEnd + 3;
    auto end = start;
    while (url[end] != 0 && url[end] != '/' && url[end] != '?' && url[end] != '#')
        ++end;

    // User info up to the last '@' is dropped, so "user@host:81" leaves "host:81"; without an '@'
    // the whole text stays.
    const auto authority = url.substring (start, end).fromLastOccurrenceOf ("@", false, false);
    juce::String portText;

    // An IPv6 address holds colons itself, so its brackets mark the host: "[::1]:81" gives host
    // "::1" and port 81.
    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');
        if (close < 0)
            return std::nullopt;
        origin.host = authority.substring (1, close).toLowerCase();
        const auto rest = authority.substring (close + 1);
        if (rest.isNotEmpty() && ! rest.startsWithChar (':'))
            return std::nullopt;
        portText = rest.substring (1);
    }
    else
    {
        origin.host = authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
        portText = authority.fromFirstOccurrenceOf (":", false, false);
    }

    // A trailing dot names the same host ("localhost." is localhost).
    origin.host = origin.host.trimCharactersAtEnd (".");
    if (origin.host.isEmpty())
        return std::nullopt;

    // Filling in the default port gives an https address the same origin with and without ":443".
    // The limit of five digits keeps getIntValue from overflowing, and 65536 is refused.
    if (portText.isEmpty())
        origin.port = origin.scheme == "https" ? 443 : 80;
    else if (portText.length() <= 5 && portText.containsOnly ("0123456789") && portText.getIntValue() <= 65535)
        origin.port = portText.getIntValue();
    else
        return std::nullopt;

    return origin;
}

bool VexmoorRedirectRule::isLoopbackHost (const juce::String& host)
{
    const auto name = host.toLowerCase().trimCharactersAtEnd (".");
    if (name == "localhost" || name == "::1" || name == "0:0:0:0:0:0:0:1")
        return true;

    const auto parts = juce::StringArray::fromTokens (name, ".", "");
    if (parts.size() != 4)
        return false;

    for (const auto& part : parts)
        if (! isOctet (part))
            return false;

    return parts[0].getIntValue() == 127;
}

// VexmoorHeaderExchange::send passes the same address twice, so for one that parses only the last
// test decides: https passes, plain http only to a loopback host.
bool VexmoorRedirectRule::mayCarryCredentials (const juce::String& issuingUrl, const juce::String& url)
{
    const auto issuer = originOf (issuingUrl);
    const auto target = originOf (url);

    if (! issuer.has_value() || ! target.has_value() || ! (*issuer == *target))
        return false;

    return target->scheme == "https" || isLoopbackHost (target->host);
}

juce::String VexmoorRedirectRule::withoutCredentials (const juce::String& headerLines)
{
    juce::StringArray kept;
    for (const auto& line : juce::StringArray::fromLines (headerLines))
        if (! isCredentialLine (line))
            kept.add (line);

    return kept.joinIntoString ("\n");
}

bool VexmoorRedirectRule::carriesCredentials (const juce::String& headerLines)
{
    for (const auto& line : juce::StringArray::fromLines (headerLines))
        if (isCredentialLine (line))
            return true;

    return false;
}

int VexmoorRedirectRule::redirectsToFollow (int asked, bool withCredentials)
{
    // Without that guarantee a request with credentials follows no redirect, however many were
    // asked for.
    if (withCredentials && ! transportKeepsCredentialsToTheirOrigin())
        return 0;

    return juce::jlimit (0, maxRedirects, asked);
}

bool VexmoorRedirectRule::transportKeepsCredentialsToTheirOrigin()
{
    // 7.83.0 compares host, scheme and port before sending custom "Authorization" and "Cookie" headers again;
    // earlier versions compared the host only, or not at all for custom headers.
    const auto* info = curl_version_info (CURLVERSION_NOW);
    // libcurl packs its version one byte to a part: 0x07, then 0x53 (83), then 0x00.
    return info != nullptr && info->version_num >= 0x075300;
}
