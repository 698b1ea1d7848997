#include "ExchangeFixture.h"

#include "api/VexmoorHeaderExchange.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using kestrune::test::endpointsFor;
using kestrune::test::ScriptedReply;

const juce::String connectionText = "An error has occurred while trying to connect to the Discover server.\n"
                                    "Please check your internet connection and try again.";

/** The exchange with a short deadline; the connection timeout stays as the plug-in has it. */
struct ExchangeDeadline : kestrune::test::ExchangeFixture
{
    Sorvik::ServiceEndpoints endpoints = [this]
    {
        auto record = endpointsFor (service.baseUrl());
        record.requestDeadlineMs = 500;
        return record;
    }();
    VexmoorClient bounded { endpoints };
};

TEST_F (ExchangeDeadline, AReplyStillComingAtTheDeadlineOrCutShortIsNoReply)
{
    // 200 kB at 3.2 kB a second: over curl's low-speed limits, so only a deadline ends it, about a minute
    // later; it then parses, so a missing deadline shows as success.
    const auto slow = R"({"pad":")" + std::string (200000, 'x') + "\"}";
    const std::string whole = R"({"detail":"all of it"})";

    struct Case
    {
        const char* what;
        ScriptedReply reply;
    };

    const Case cases[] = {
        { "dripping", { 200, slow, "application/json", false, {}, {}, false, true } },
        { "cut short", { 200, whole, "application/json", false, {}, {}, false, false, true } },
        { "an error status cut short", { 409, whole, "application/json", false, {}, {}, false, false, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.answer (c.reply);
        int status = 0;
        juce::var reply ("before");
        EXPECT_EQ (bounded.performRequest (
                       bounded.getServiceUrl (VexmoorServiceUrl::presets),
                       juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withStatusCode (&status),
                       &reply, VexmoorSignIn::accountSignIn),
                   connectionText);
        EXPECT_EQ (reply.toString(), "before");
        EXPECT_EQ (status, c.reply.status) << "the head came whole";

        // The sign-in exchange talks to curl itself, under the same bounds.
        service.answer (c.reply);
        const auto exchange = VexmoorHeaderExchange::send (
            bounded.getServiceUrl (VexmoorServiceUrl::loginV2).toString (true), "POST", {},
            endpoints.connectionTimeoutMs, endpoints.requestDeadlineMs, VexmoorClient::maxReplyBytes);
        EXPECT_FALSE (exchange.received);
        EXPECT_EQ (exchange.body.getSize(), 0u);
    }

    EXPECT_TRUE (VexmoorSignIn::accountSignIn.hasLogin());

    // The same replies sent whole still arrive.
    service.answer ({ 200, whole });
    juce::var reply;
    EXPECT_EQ (bounded.performRequest (bounded.getServiceUrl (VexmoorServiceUrl::presets),
                                       juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress), &reply,
                                       VexmoorSignIn::accountSignIn),
               "");
    EXPECT_EQ (reply.getProperty ("detail", {}).toString(), "all of it");
}
} // namespace
