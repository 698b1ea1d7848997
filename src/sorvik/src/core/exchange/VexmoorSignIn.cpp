/*
 * Turns a bearer token into a sign-in record and hands out copies of what the record holds.
 * decodeJwtPayload() checks the token's shape and yields its claims without verifying the
 * signature; setFromToken() empties the old sign-in, runs that decoder and fills the fields only
 * after the last check has passed. Each record guards its fields with its own lock. The two static
 * helpers at the end read the shared records one after the other.
 */
#include "VexmoorSignIn.h"

#include "core/codecs/Base64.h"
#include "core/codecs/JsonNestingLimit.h"

#include <cstring>
#include <limits>

namespace
{
bool isBase64Character (juce::juce_wchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

/** The payload part in the standard alphabet, padded to a multiple of four, or empty when it is not base64url
    (or base64) text: the decoder counts stray characters as zero bits, which would turn damage into garbage
    instead of a refusal. */
std::string toPaddedStandardBase64 (juce::String part)
{
    int padding = 0;
    while (padding < 2 && part.endsWithChar ('='))
    {
        part = part.dropLastCharacters (1);
        ++padding;
    }

    // Four characters carry three bytes, so a remainder of two or three is a valid short ending,
    // but a single leftover character holds six bits and cannot make a byte. A part of 6
    // characters later gains two "=" to reach 8.
    if (part.isEmpty() || part.length() % 4 == 1)
        return {};

    std::string text;
    text.reserve ((size_t) part.length() + 3);
    for (auto c : part)
    {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';

        // The test runs after the URL-safe characters are mapped, so "-" and "_" pass, while an
        // "=" left inside the text is refused.
        if (! isBase64Character (c))
            return {};

        text.push_back ((char) c);
    }

    while (text.size() % 4 != 0)
        text.push_back ('=');

    return text;
}

// Writes only when the caller asked for a reason, and is called only on failure, so a text that
// was empty beforehand stays empty on success.
void setReason (juce::String* whyNot, const char* reason)
{
    if (whyNot != nullptr)
        *whyNot = reason;
}

bool hasNoHash (const juce::String& name)
{
    return ! name.containsChar ('#');
}
} // namespace

juce::var decodeJwtPayload (const juce::String& token, juce::String* whyNot)
{
    if (token.isEmpty())
    {
        setReason (whyNot, "The sign-in token is empty.");
        return {};
    }

    // The token travels as a header line: a line break or other control character in it would add header
    // lines of its own to every request, so only the printable characters a token is written in pass.
    for (auto c : token)
    {
        if (c <= ' ' || c > '~')
        {
            setReason (whyNot, "The sign-in token holds characters a token cannot hold.");
            return {};
        }
    }

    // Empty parts are kept and counted: "a..c" has three and passes here, then fails below because
    // its payload is empty.
    juce::StringArray parts;
    parts.addTokens (token, ".", {});
    if (parts.size() != 3)
    {
        setReason (whyNot, "The sign-in token does not have three dot-separated parts.");
        return {};
    }

    const auto base64 = toPaddedStandardBase64 (parts[1]);
    if (base64.empty())
    {
        setReason (whyNot, "The sign-in token's payload is not base64url text.");
        return {};
    }

    const auto bytes = Sorvik::Base64::decode (base64.data(), base64.size());
    // The text ends at the first zero byte, or at the end of the decoded bytes when there is none,
    // and only that stretch is checked and parsed.
    const auto textLength = ::strnlen (bytes.data(), bytes.size());
    if (! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) textLength))
    {
        setReason (whyNot, "The sign-in token's payload is not UTF-8 text.");
        return {};
    }

    juce::var payload;
    if (Sorvik::JsonNestingLimit::parse (juce::String::fromUTF8 (bytes.data(), (int) textLength), payload).failed())
    {
        setReason (whyNot, "The sign-in token's payload is not JSON.");
        return {};
    }

    // A parse can succeed and still leave a void var. That needs a reason too, since
    // setFromToken() recognises a refusal by the reason and not by the var.
    if (payload.isVoid())
        setReason (whyNot, "The sign-in token's payload is empty.");

    return payload;
}

VexmoorSignIn VexmoorSignIn::accountSignIn;
VexmoorSignIn VexmoorSignIn::userSignIn;

juce::String VexmoorSignIn::setFromToken (const juce::String& token, const juce::String& accountName,
                                          const juce::String& userName)
{
    // Held until the return, decoding included, so no reader sees the record between the emptying
    // and the refill. Emptying first lets every early return below leave the record signed out.
    const juce::ScopedLock guard (mLock);
    mFields.mToken = {};
    mFields.mUserId = {};
    mFields.mExpiryMs = 0;

    juce::String whyNot;
    const auto payload = decodeJwtPayload (token, &whyNot);
    if (whyNot.isNotEmpty())
        return whyNot;

    auto* claims = payload.getDynamicObject();
    if (claims == nullptr)
        return "The sign-in token's payload is not a JSON object.";

    const auto& sub = claims->getProperty ("sub");
    if (! sub.isString())
        return "The sign-in token has no text \"sub\" claim.";

    const auto& exp = claims->getProperty ("exp");
    // A number written with a fraction is parsed as a double and refused here, as is a missing
    // claim, which reads as void.
    if (! (exp.isInt() || exp.isInt64()))
        return "The sign-in token has no whole-number \"exp\" claim.";

    // Seconds to milliseconds must not overflow: a wrapped expiry would read as a sign-in that never ends.
    const std::int64_t expirySeconds = exp.isInt64() ? static_cast<juce::int64> (exp) : static_cast<int> (exp);
    // The division rounds down, so the largest accepted count still fits once multiplied. An "exp"
    // of 1700000000 is stored as 1700000000000.
    constexpr auto limit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (expirySeconds > limit || expirySeconds < -limit)
        return "The sign-in token's \"exp\" claim is out of range.";

    mFields.mToken = token;
    mFields.mUserId = sub.toString();
    mFields.mAccountName = accountName;
    mFields.mUserName = userName;
    mFields.mExpiryMs = expirySeconds * 1000;
    return {};
}

// Kept apart from the token: setFromToken() leaves this field alone, whether it accepts or
// refuses.
void VexmoorSignIn::setIdentity (const juce::String& identity)
{
    const juce::ScopedLock guard (mLock);
    mFields.mIdentity = identity;
}

void VexmoorSignIn::clear()
{
    const juce::ScopedLock guard (mLock);
    mFields.mToken = {};
    mFields.mUserId = {};
    mFields.mAccountName = {};
    mFields.mUserName = {};
    mFields.mExpiryMs = 0;
    mFields.mIdentity = {};
}

// Stricter than a successful setFromToken(), which accepts an empty "sub" text or account name;
// with either, the record does not count as a login.
bool VexmoorSignIn::hasLogin() const
{
    const juce::ScopedLock guard (mLock);
    return mFields.mToken.isNotEmpty() && mFields.mUserId.isNotEmpty() && mFields.mAccountName.isNotEmpty();
}

// The comparison is strict, so a token expiring exactly at the given time has already run out. A
// signed-out record has expiry 0 and fails for any time from 0 up.
bool VexmoorSignIn::expiresAfter (std::int64_t timeMs) const
{
    return read (&Snapshot::mExpiryMs) > timeMs;
}

// Use this when several fields must belong together: each getter below locks separately, so a new
// sign-in may fall between two calls.
VexmoorSignIn::Snapshot VexmoorSignIn::snapshot() const
{
    const juce::ScopedLock guard (mLock);
    return mFields;
}

juce::String VexmoorSignIn::getToken() const
{
    return read (&Snapshot::mToken);
}

juce::String VexmoorSignIn::getUserId() const
{
    return read (&Snapshot::mUserId);
}

juce::String VexmoorSignIn::getAccountName() const
{
    return read (&Snapshot::mAccountName);
}

juce::String VexmoorSignIn::getUserName() const
{
    return read (&Snapshot::mUserName);
}

juce::String VexmoorSignIn::getIdentity() const
{
    return read (&Snapshot::mIdentity);
}

std::int64_t VexmoorSignIn::getExpiryMs() const
{
    return read (&Snapshot::mExpiryMs);
}

std::string VexmoorSignIn::currentUserId()
{
    return accountSignIn.getUserId().toStdString();
}

std::string VexmoorSignIn::currentUserName()
{
    // One lock after the other, the user record first; never both at once.
    const auto userName = userSignIn.getUserName();
    const auto accountName = accountSignIn.getUserName();

    // A name with "#" is passed over, not shortened: "name#3" in the user record makes the account
    // record's name the next candidate.
    if (userName.isNotEmpty() && hasNoHash (userName))
        return userName.toStdString();

    if (accountName.isNotEmpty() && hasNoHash (accountName))
        return accountName.toStdString();

    return {};
}
