#pragma once

#include "core/codecs/Base64.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kestrune::test
{
/** Every token the tests made, so that a run can check none of them reached its output. */
class IssuedTokens
{
public:
    static void add (const juce::String& token)
    {
        const std::scoped_lock guard (lock());
        all().push_back (token.toStdString());
    }

    static std::vector<std::string> list()
    {
        const std::scoped_lock guard (lock());
        return all();
    }

private:
    static std::vector<std::string>& all()
    {
        static std::vector<std::string> tokens;
        return tokens;
    }

    static std::mutex& lock()
    {
        static std::mutex mutex;
        return mutex;
    }
};

/** The payload part as the service writes it: base64url without padding, or standard base64 with it. */
inline juce::String encodeTokenPart (const std::string& text, bool urlSafeUnpadded = true)
{
    auto encoded =
        juce::String (Sorvik::Base64::encode (reinterpret_cast<const unsigned char*> (text.data()), text.size()));
    if (urlSafeUnpadded)
        encoded = encoded.replaceCharacter ('+', '-').replaceCharacter ('/', '_').trimCharactersAtEnd ("=");

    return encoded;
}

/** A signed-looking token around the given payload JSON; the signature differs per token. */
inline juce::String makeTokenWithPayload (const std::string& payloadJson, bool urlSafeUnpadded = true)
{
    static std::atomic<int> serial { 0 };
    const auto token = encodeTokenPart (R"({"alg":"HS256","typ":"JWT"})") + "."
                       + encodeTokenPart (payloadJson, urlSafeUnpadded) + ".c2lnbmF0dXJl" + juce::String (++serial)
                       + "x" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    IssuedTokens::add (token);
    return token;
}

/** A token for the given user that expires at the given time (seconds since 1970). */
inline juce::String makeExchangeToken (const std::string& userId, long long expirySeconds)
{
    return makeTokenWithPayload (R"({"sub":")" + userId + R"(","exp":)" + std::to_string (expirySeconds) + "}");
}
} // namespace kestrune::test
