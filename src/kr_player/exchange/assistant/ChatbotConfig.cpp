/*
 * Turns the exchange's product-data record into something the chat can act on. read() picks the
 * source and wraps a failure text as an "error" object, so readValue() alone decides the outcome.
 * A Reading starts out failed and becomes ready only once all the keys hold texts and
 * isSafeAddress() has accepted the endpoint.
 */
#include "ChatbotConfig.h"

#include "services/ProductDataBroadcastEntry.h"

namespace
{
juce::String textOf (const nlohmann::json& value)
{
    // A value that is not a string is shown as its JSON text, so an "error" of 404 reads "404".
    return juce::String::fromUTF8 (value.is_string() ? value.get_ref<const std::string&>().c_str()
                                                     : value.dump().c_str());
}
} // namespace

ChatbotConfig::Reading ChatbotConfig::read (const std::optional<std::string>& lastError,
                                            const std::optional<ProductDataBroadcastEntry>& entry)
{
    if (lastError.has_value())
        return readValue (nlohmann::json { { "error", *lastError } });
    if (entry.has_value())
        return readValue (entry->mValue);
    return readValue (nlohmann::json { { "error", missingRecordText } });
}

ChatbotConfig::Reading ChatbotConfig::readValue (const nlohmann::json& value)
{
    Reading reading;

    if (value.is_object() && value.contains ("error"))
    {
        reading.errorText = textOf (value["error"]);
        return reading;
    }

    static constexpr const char* keys[] = { "chatbotId", "token", "endpointURL", "model", "user", "userInputHelper" };
    bool complete = value.is_object();
    // The order of the tests matters: indexing a const json object with an absent key is
    // undefined, so contains() must come first, and a non-object is never indexed.
    for (const auto* key : keys)
        complete = complete && value.contains (key) && value[key].is_string();

    if (! complete)
    {
        reading.errorText = unexpectedText;
        return reading;
    }

    auto& config = reading.config;
    config.chatbotId = textOf (value["chatbotId"]);
    config.token = textOf (value["token"]);
    config.endpointURL = textOf (value["endpointURL"]);
    config.model = textOf (value["model"]);
    config.user = textOf (value["user"]);
    config.userInputHelper = textOf (value["userInputHelper"]);

    if (! isSafeAddress (config.endpointURL))
    {
        // The token is already copied by now, so the configuration is reset to keep it out of a
        // failed reading.
        reading.config = {};
        reading.errorText = unsafeAddressText;
        return reading;
    }

    reading.state = ready;
    return reading;
}

bool ChatbotConfig::isSafeAddress (const juce::String& url)
{
    const auto schemeEnd = url.indexOf ("://");
    if (schemeEnd <= 0)
        return false;

    const auto scheme = url.substring (0, schemeEnd).toLowerCase();
    if (scheme == "https")
        return url.length() > schemeEnd + 3;
    if (scheme != "http")
        return false;

    // The host is what follows any user part and precedes the port; "http://127.0.0.1@elsewhere" goes elsewhere.
    auto authority = url.substring (schemeEnd + 3);
    // The path has to be cut off before the "@" search: "elsewhere/@localhost" becomes
    // "elsewhere", where the other order would give "localhost".
    for (const auto* end : { "/", "?", "#", "\\" })
        if (authority.contains (end))
            authority = authority.upToFirstOccurrenceOf (end, false, false);
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    juce::String host;
    // A bracketed IPv6 host contains colons itself, so it ends at the bracket: "[::1]:8080" gives
    // "[::1]".
    if (authority.startsWith ("["))
        host = authority.upToFirstOccurrenceOf ("]", true, false);
    else
        host = authority.upToFirstOccurrenceOf (":", false, false);

    host = host.toLowerCase();
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}
