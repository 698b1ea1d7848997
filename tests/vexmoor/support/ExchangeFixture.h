#pragma once

#include "ExchangeTokens.h"
#include "FakeExchangeService.h"

#include "api/VexmoorClient.h"
#include "core/exchange/VexmoorSignIn.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::test
{
/** The endpoint record the plug-in would build, pointed at the given service. */
inline Sorvik::ServiceEndpoints endpointsFor (const std::string& baseUrl)
{
    Sorvik::ServiceEndpoints endpoints;
    endpoints.productType = "kestrune";
    for (size_t i = 0; i < endpoints.serviceUrls.size(); ++i)
        endpoints.serviceUrls[i] = baseUrl + Sorvik::ServiceEndpoints::servicePaths[i];

    endpoints.productName = "ORV Kestrune";
    endpoints.productVersion = "3.1.1 2025.12";
    endpoints.presetApiVersion = "3.3.0";
    endpoints.systemInformation = "VST3||Mac OSX 6.1.0||Unknown";
    return endpoints;
}

/** A fake service, a client pointed at it, and both sign-in records signed in with tokens of their own. */
struct ExchangeFixture : ::testing::Test
{
    void SetUp() override
    {
        signInBoth();
    }

    void TearDown() override
    {
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
    }

    void signInBoth()
    {
        ASSERT_EQ (VexmoorSignIn::accountSignIn.setFromToken (accountToken, "ann@example.com", "ann-account"), "");
        ASSERT_EQ (VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "Ann"), "");
    }

    /** The one request the service saw. */
    RecordedRequest onlyRequest() const
    {
        const auto requests = service.requests();
        EXPECT_EQ (requests.size(), 1u);
        return requests.empty() ? RecordedRequest {} : requests.back();
    }

    FakeExchangeService service;
    VexmoorClient client { endpointsFor (service.baseUrl()) };
    const juce::String accountToken = makeExchangeToken ("account-7", 4102444800);
    const juce::String userToken = makeExchangeToken ("member-3", 4102444800);
};
} // namespace kestrune::test
