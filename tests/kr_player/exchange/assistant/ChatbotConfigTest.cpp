// What each product-data announcement makes of the assistant's chat: ready with the six texts, or failed with the
// text the user reads; and the address rule that keeps the token off any address but a secure or local one.

#include "exchange/assistant/ChatbotConfig.h"
#include "services/ProductDataBroadcastEntry.h"

#include <gtest/gtest.h>

namespace
{
using json = nlohmann::json;

// Builds a record value that `read` is expected to accept: all six keys, each holding a text, and
// no `error`. The other records in the first test start from a fresh copy of it or stand in for
// it, so a value changed here must also be changed in the literals of the ready branch below. The
// helper text starts with a space on purpose, because that branch expects it back untrimmed.
json completeValue()
{
    return { { "chatbotId", "bot-1" }, { "token", "sk-test" }, { "endpointURL", "https://chat.example/v1" },
             { "model", "m-2" },       { "user", "user" },     { "userInputHelper", " Be brief." } };
}

// Returns an optional so that a table row can hold either this entry or `{}`, which stands for no
// record at all.
std::optional<ProductDataBroadcastEntry> entryWith (json value)
{
    ProductDataBroadcastEntry entry;
    entry.mNamespace = "assistant";
    entry.mValue = std::move (value);
    return entry;
}

TEST (ChatbotConfig, EachRecordGivesItsStateAndText)
{
    // `lastError` and `entry` are the two inputs of `read`, `state` and `errorText` the expected
    // outcome, and `what` names the row when a check fails.
    struct Case
    {
        const char* what;
        std::optional<std::string> lastError;
        std::optional<ProductDataBroadcastEntry> entry;
        ChatbotConfig::State state;
        std::string errorText;
    };

    // Each call edits its own copy, so a row differs from the accepted record in one key only and
    // a refusal can be traced to that key.
    const auto without = [] (const char* key)
    {
        auto value = completeValue();
        value.erase (key);
        return value;
    };
    const auto with = [] (const char* key, json replacement)
    {
        auto value = completeValue();
        value[key] = std::move (replacement);
        return value;
    };
    // Keeps all six valid keys next to the error, so the row shows that `error` wins over an
    // otherwise complete record.
    auto errorBeside = completeValue();
    errorBeside["error"] = "Assistant paused";

    // The rows also fix an order of precedence: a `lastError` beats a complete record, and an
    // `error` in the record beats its six keys. An `error` that is not a text is still shown, so
    // the number 42 reads "42". A missing key, a wrong type or a value that is not an object gives
    // the general text, while a refused address has its own.
    const Case cases[] = {
        { "ready", {}, entryWith (completeValue()), ChatbotConfig::ready, "" },
        { "the last fetch failed, an older record aside", "Not signed in", entryWith (completeValue()),
          ChatbotConfig::failed, "Not signed in" },
        { "error beside all six keys", {}, entryWith (errorBeside), ChatbotConfig::failed, "Assistant paused" },
        { "an error that is not a text", {}, entryWith ({ { "error", 42 } }), ChatbotConfig::failed, "42" },
        { "no record", {}, {}, ChatbotConfig::failed, "Could not find configuration data" },
        { "no chatbotId", {}, entryWith (without ("chatbotId")), ChatbotConfig::failed, "Unexpected error" },
        { "no token", {}, entryWith (without ("token")), ChatbotConfig::failed, "Unexpected error" },
        { "no endpointURL", {}, entryWith (without ("endpointURL")), ChatbotConfig::failed, "Unexpected error" },
        { "no model", {}, entryWith (without ("model")), ChatbotConfig::failed, "Unexpected error" },
        { "no user", {}, entryWith (without ("user")), ChatbotConfig::failed, "Unexpected error" },
        { "no userInputHelper",
          {},
          entryWith (without ("userInputHelper")),
          ChatbotConfig::failed,
          "Unexpected error" },
        { "a number for a text", {}, entryWith (with ("model", 3)), ChatbotConfig::failed, "Unexpected error" },
        { "null for a text", {}, entryWith (with ("token", nullptr)), ChatbotConfig::failed, "Unexpected error" },
        { "an array", {}, entryWith (json::array ({ completeValue() })), ChatbotConfig::failed, "Unexpected error" },
        { "a text", {}, entryWith ("assistant"), ChatbotConfig::failed, "Unexpected error" },
        { "plain http elsewhere",
          {},
          entryWith (with ("endpointURL", "http://chat.example/v1")),
          ChatbotConfig::failed,
          "Assistant service address is not secure." },
        { "plain http on this machine",
          {},
          entryWith (with ("endpointURL", "http://127.0.0.1:8123/v1/chat")),
          ChatbotConfig::ready,
          "" },
    };

    for (const auto& c : cases)
    {
        const auto reading = ChatbotConfig::read (c.lastError, c.entry);
        EXPECT_EQ (reading.state, c.state) << c.what;
        EXPECT_EQ (reading.errorText.toStdString(), c.errorText) << c.what;
        // `endpointURL` is not compared because the two ready rows use different addresses. The
        // timeout has no key in the record, so 60000 must come from the reading side.
        if (c.state == ChatbotConfig::ready)
        {
            EXPECT_EQ (reading.config.chatbotId, "bot-1") << c.what;
            EXPECT_EQ (reading.config.token, "sk-test") << c.what;
            EXPECT_EQ (reading.config.model, "m-2") << c.what;
            EXPECT_EQ (reading.config.user, "user") << c.what;
            EXPECT_EQ (reading.config.userInputHelper, " Be brief.") << c.what;
            EXPECT_EQ (reading.config.requestTimeoutMs, 60000) << c.what;
        }
        else
            EXPECT_TRUE (reading.config.token.isEmpty()) << c.what << ": no token kept for a refused record";
    }
}

TEST (ChatbotConfig, OnlySecureOrLocalAddressesMayCarryTheToken)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://chat.example/v1/chat", true },
        { "HTTPS://chat.example", true },
        { "http://127.0.0.1:9000/chat", true },
        { "http://localhost/chat", true },
        { "http://LOCALHOST:80", true },
        { "http://[::1]:9000/chat", true },
        { "http://chat.example/chat", false },
        { "http://127.0.0.1.example.com/chat", false },
        { "http://127.0.0.1@chat.example/chat", false },
        { "http://localhost.chat.example", false },
        { "https://", false },
        { "ftp://127.0.0.1/chat", false },
        { "chat.example/chat", false },
        { "", false },
    };
    for (const auto& [url, safe] : cases)
        EXPECT_EQ (ChatbotConfig::isSafeAddress (url), safe) << url;
}
} // namespace
