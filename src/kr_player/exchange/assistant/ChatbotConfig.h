#pragma once

#include <juce_core/juce_core.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

struct ProductDataBroadcastEntry;

/**
    The mix assistant's service settings, taken from the exchange's product data at run time. The token is held
    in memory only and goes to the service's address alone.
*/
struct ChatbotConfig
{
    juce::String chatbotId;
    juce::String token;
    juce::String endpointURL;
    juce::String model;
    juce::String user;
    int requestTimeoutMs = 60000;
    /** Appended to every question. */
    juce::String userInputHelper;

    /** The chat's states. */
    enum State
    {
        waiting = 0,
        ready = 1,
        failed = 2
    };

    struct Reading;

    /**
        Reads the assistant's record as the chat sees it: the last fetch's failure first, then the stored entry's
        value, else "Could not find configuration data". A value with "error" is failed with that text; one with
        all six texts is ready; any other value, or a key that is not a text, is "Unexpected error". A token may
        go only to an https address, or to plain http on this machine: any other address is refused before
        anything is sent.
    */
    static Reading read (const std::optional<std::string>& lastError,
                         const std::optional<ProductDataBroadcastEntry>& entry);

    /** The same from the value alone. */
    static Reading readValue (const nlohmann::json& value);

    /** True for https, and for http to 127.0.0.1, localhost or [::1]. */
    static bool isSafeAddress (const juce::String& url);

    static constexpr const char* unsafeAddressText = "Assistant service address is not secure.";
    static constexpr const char* missingRecordText = "Could not find configuration data";
    static constexpr const char* unexpectedText = "Unexpected error";
};

/** What a product-data announcement makes of the chat: ready with a configuration, or failed with the text the
    user reads. */
struct ChatbotConfig::Reading
{
    State state = failed;
    /** Complete when ready, else default. */
    ChatbotConfig config;
    juce::String errorText;
};
