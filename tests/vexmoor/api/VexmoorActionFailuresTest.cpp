#include "ExchangeFixture.h"

#include "api/VexmoorActionRecords.h"
#include "api/VexmoorItemsQuery.h"
#include "api/VexmoorLandingPageResult.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace
{
using kestrune::test::endpointsFor;
using kestrune::test::FakeExchangeService;
using kestrune::test::RefusingPort;
using kestrune::test::ScriptedReply;

const juce::String connectionText = "An error has occurred while trying to connect to the Discover server.\n"
                                    "Please check your internet connection and try again.";
const juce::String serverError = "Unexpected server error. Please try again later.";
const juce::String unexpected = "Unexpected response from server";
const juce::String tooLarge = "The reply from the Discover server is larger than 8 MB.";

/** One request of each kind the client sends, with the record it is authorised by. */
struct Kind
{
    const char* name;
    std::function<juce::String (const VexmoorClient&)> call;
    VexmoorSignIn* record;
    /** Whether a 2xx reply that is no JSON object fails. */
    bool readsReply;
};

const Kind kinds[] = {
    { "plain action",
      [] (const VexmoorClient& c) {
          return c.bookmarkEntity ({ "64f1c", false }, nullptr);
      },
      &VexmoorSignIn::userSignIn, false },
    { "parsed reply (eula)",
      [] (const VexmoorClient& c)
      {
          VexmoorEula eula;
          return c.getEula ("ce_faq", eula);
      },
      &VexmoorSignIn::accountSignIn, true },
    { "parsed reply (magic link)",
      [] (const VexmoorClient& c)
      {
          VexmoorMagicLink link;
          return c.requestMagicLink (link);
      },
      &VexmoorSignIn::accountSignIn, true },
    { "multipart",
      [] (const VexmoorClient& c) {
          return c.updateUserInfo ({ juce::String ("bio"), std::nullopt }, nullptr);
      },
      &VexmoorSignIn::userSignIn, false },
    { "landing page",
      [] (const VexmoorClient& c)
      {
          VexmoorLandingPageResult result;
          return c.getLandingPage ({ VexmoorItemsQuery {} }, result);
      },
      &VexmoorSignIn::userSignIn, true },
};

struct ActionFailures : kestrune::test::ExchangeFixture
{
};

TEST_F (ActionFailures, EveryKindMapsTheServiceFailuresToTheCoreTexts)
{
    const std::string huge = R"({"pad":")" + std::string (VexmoorClient::maxReplyBytes, 'x') + "\"}";

    struct Failure
    {
        const char* what;
        ScriptedReply reply;
        juce::String expectedText;
        /** What a kind that reads the reply says instead, when it differs. */
        std::optional<juce::String> whenRead = std::nullopt;
    };

    const Failure failures[] = {
        { "404 with detail", { 404, R"({"detail":"Item not found"})" }, "Item not found" },
        { "404 without detail", { 404, "{}" }, unexpected },
        { "409 with detail", { 409, R"({"detail":"Already bookmarked"})" }, "Already bookmarked" },
        { "409 without detail", { 409, "" }, unexpected },
        { "500 with detail", { 500, R"({"detail":"database down"})" }, serverError },
        { "500 without detail", { 500, "" }, serverError },
        { "malformed JSON", { 200, R"({"url":)" }, "", juce::String ("Invalid response") },
        { "an HTML page",
          { 200, "<html><body>Gateway</body></html>", "text/html" },
          "",
          juce::String ("Invalid response") },
        { "an HTML error page", { 502, "<html><body>Bad gateway</body></html>", "text/html" }, unexpected },
        { "over the size cap", { 200, huge }, tooLarge },
    };

    for (const auto& kind : kinds)
        for (const auto& failure : failures)
        {
            SCOPED_TRACE (std::string (kind.name) + ", " + failure.what);
            service.answer (failure.reply);
            const auto expected = kind.readsReply && failure.whenRead ? *failure.whenRead : failure.expectedText;
            EXPECT_EQ (kind.call (client), expected);
            EXPECT_TRUE (VexmoorSignIn::accountSignIn.hasLogin() && VexmoorSignIn::userSignIn.hasLogin());
        }
}

TEST_F (ActionFailures, A401SignsOutOnlyTheRecordTheRequestUsed)
{
    for (const auto& kind : kinds)
        for (const char* body : { R"({"detail":"Token expired"})", "" })
        {
            SCOPED_TRACE (std::string (kind.name) + ", " + body);
            signInBoth();
            service.answer ({ 401, body });

            EXPECT_EQ (kind.call (client), body[0] != 0 ? juce::String ("Token expired") : unexpected);
            auto* other =
                kind.record == &VexmoorSignIn::userSignIn ? &VexmoorSignIn::accountSignIn : &VexmoorSignIn::userSignIn;
            EXPECT_FALSE (kind.record->hasLogin());
            EXPECT_EQ (kind.record->getToken(), "");
            EXPECT_TRUE (other->hasLogin());
        }
}

TEST (ActionTransport, RefusedConnectionsAndStalledRepliesGiveTheConnectionText)
{
    const RefusingPort nobody;
    const VexmoorClient refused (endpointsFor ("http://127.0.0.1:" + std::to_string (nobody.port())));

    FakeExchangeService stalling;
    auto endpoints = endpointsFor (stalling.baseUrl());
    endpoints.connectionTimeoutMs = 1000;
    const VexmoorClient stalled (endpoints);

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        EXPECT_EQ (kind.call (refused), connectionText);

        stalling.answer ({ 200, "{}", "application/json", false, {}, {}, true });
        EXPECT_EQ (kind.call (stalled), connectionText);
    }

    EXPECT_EQ (stalling.requests().size(), std::size (kinds));
}
} // namespace
