#include "ExchangeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using kestrune::test::endpointsFor;
using ExchangeRequests = kestrune::test::ExchangeFixture;
using kestrune::test::RecordedRequest;
using kestrune::test::ScriptedReply;
using Handling = juce::URL::ParameterHandling;

const char* const productHeaders = "ORV-Product-Name: ORV Kestrune\n"
                                   "ORV-Product-Version: 3.1.1 2025.12\n"
                                   "ORV-Preset-API-Version: 3.3.0\n"
                                   "ORV-System-Information: VST3||Mac OSX 6.1.0||Unknown";

const juce::String connectionText = "An error has occurred while trying to connect to the Discover server.\n"
                                    "Please check your internet connection and try again.";

/** Our header lines as they came on the wire, in order; the transport's own (Host, Accept, ...) left out. */
std::vector<std::pair<std::string, std::string>> ourHeaders (const RecordedRequest& request)
{
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& header : request.headers)
        if (header.first.rfind ("ORV-", 0) == 0 || header.first == "authorization" || header.first == "origin"
            || header.first == "Content-Type")
            ours.push_back (header);

    return ours;
}

juce::String describe (const juce::var& value)
{
    return value.isVoid() ? juce::String ("void") : juce::JSON::toString (value, true);
}

TEST (ExchangeRequestHeaders, BuildsTheBlockFromProductTokenAndOrigin)
{
    const VexmoorClient client (endpointsFor ("https://api.vexmoor.example"));

    struct Case
    {
        const char* url;
        const char* token;
        bool json;
        const char* tail;
    };

    const Case cases[] = {
        { "https://api.vexmoor.example:8443/v1/presets?page=1", "T0K", true,
          "\nauthorization: Bearer T0K\norigin: https://api.vexmoor.example:8443\nContent-Type: application/json" },
        { "https://api.vexmoor.example/v1/presets", "T0K", true,
          "\nauthorization: Bearer T0K\norigin: https://api.vexmoor.example\nContent-Type: application/json" },
        { "https://api.vexmoor.example/v1", "", false,
          "\nauthorization: Bearer \norigin: https://api.vexmoor.example" },
        { "http://127.0.0.1:0/v1", "T0K", false, "\nauthorization: Bearer T0K\norigin: http://127.0.0.1" },
        { "http://[::1]:8080/v1", "T0K", false, "\nauthorization: Bearer T0K\norigin: http://[::1]:8080" },
        { "api.vexmoor.example/v1/presets", "T0K", false,
          "\nauthorization: Bearer T0K\norigin: ://api.vexmoor.example" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        EXPECT_EQ (client.buildRequestHeaders (juce::URL (c.url), c.token, c.json),
                   productHeaders + juce::String (c.tail));
    }
}

TEST_F (ExchangeRequests, SendsTheHeaderBlockInOrderWithTheNamedRecordsToken)
{
    for (auto* record : { &VexmoorSignIn::accountSignIn, &VexmoorSignIn::userSignIn })
    {
        service.answer ({ 200, R"({"ok":true})" });
        EXPECT_EQ (client.performRequest (client.getServiceUrl (VexmoorServiceUrl::presets),
                                          juce::URL::InputStreamOptions (Handling::inAddress), nullptr, *record),
                   "");
    }

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 2u);
    const auto origin = "http://127.0.0.1:" + std::to_string (service.port());

    for (size_t i = 0; i < 2; ++i)
    {
        const auto& token = i == 0 ? accountToken : userToken;
        const std::vector<std::pair<std::string, std::string>> expected {
            { "ORV-Product-Name", "ORV Kestrune" },
            { "ORV-Product-Version", "3.1.1 2025.12" },
            { "ORV-Preset-API-Version", "3.3.0" },
            { "ORV-System-Information", "VST3||Mac OSX 6.1.0||Unknown" },
            { "authorization", "Bearer " + token.toStdString() },
            { "origin", origin },
            { "Content-Type", "application/json" },
        };
        EXPECT_EQ (requests[i].method, "GET");
        EXPECT_EQ (requests[i].target, "/v1/presets");
        EXPECT_TRUE (ourHeaders (requests[i]) == expected) << "request " << i << " carried other headers";
    }
}

TEST_F (ExchangeRequests, DeclaresJsonForEveryBodyButForms)
{
    const auto bookmark = client.getServiceUrl (VexmoorServiceUrl::actionsBookmark);
    const juce::String json = R"({"id":"42"})";

    struct Case
    {
        const char* what;
        juce::URL url;
        juce::URL::InputStreamOptions options;
        const char* method;
        const char* contentType;
        const char* body;
    };

    const Case cases[] = {
        { "GET", bookmark, juce::URL::InputStreamOptions (Handling::inAddress), "GET", "application/json", "" },
        { "POST of JSON", bookmark.withPOSTData (json),
          juce::URL::InputStreamOptions (Handling::inAddress).withHttpRequestCmd ("POST"), "POST", "application/json",
          R"({"id":"42"})" },
        { "PUT of JSON", bookmark.withPOSTData (json),
          juce::URL::InputStreamOptions (Handling::inAddress).withHttpRequestCmd ("PUT"), "PUT", "application/json",
          R"({"id":"42"})" },
        { "DELETE", bookmark.withParameter ("id", "42"),
          juce::URL::InputStreamOptions (Handling::inAddress).withHttpRequestCmd ("DELETE"), "DELETE",
          "application/json", "" },
        { "form", bookmark.withParameter ("id", "42"),
          juce::URL::InputStreamOptions (Handling::inPostData).withHttpRequestCmd ("POST"), "POST",
          "application/x-www-form-urlencoded", "id=42" },
    };

    for (const auto& c : cases)
    {
        service.answer ({ 204, "" });
        EXPECT_EQ (client.performRequest (c.url, c.options, nullptr, VexmoorSignIn::userSignIn), "") << c.what;
    }

    // A multipart upload: JUCE writes the multipart content type, and no JSON one goes with it.
    service.answer ({ 204, "" });
    const juce::MemoryBlock preset ("{}", 2);
    const auto upload = bookmark.withParameter ("name", "Warm").withDataToUpload ("file", "Warm.json", preset, "");
    EXPECT_EQ (client.performRequest (upload,
                                      juce::URL::InputStreamOptions (Handling::inPostData).withHttpRequestCmd ("POST"),
                                      nullptr, VexmoorSignIn::userSignIn),
               "");

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), std::size (cases) + 1);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        EXPECT_EQ (requests[i].method, cases[i].method);
        EXPECT_EQ (requests[i].headerValues ("Content-Type"), std::vector<std::string> { cases[i].contentType });
        EXPECT_EQ (requests[i].body, cases[i].body);
    }

    const auto& multipart = requests.back();
    const auto contentTypes = multipart.headerValues ("Content-Type");
    ASSERT_EQ (contentTypes.size(), 1u);
    EXPECT_EQ (contentTypes[0].rfind ("multipart/form-data; boundary=", 0), 0u);
    EXPECT_TRUE (multipart.multipart);
}

TEST_F (ExchangeRequests, MapsEveryStatusToItsText)
{
    struct Case
    {
        int status;
        const char* body;
        const char* contentType;
        const char* expectedText;
        /** The caller's reply afterwards: its earlier value when the body is not JSON. */
        const char* expectedReply;
    };

    const char* const serverError = "Unexpected server error. Please try again later.";
    const char* const unexpected = "Unexpected response from server";
    const char* const before = R"("before")";

    const Case cases[] = {
        { 200, R"({"ok":true})", "application/json", "", R"({"ok": true})" },
        { 201, R"([1,2])", "application/json", "", "[1, 2]" },
        { 204, "", "application/json", "", before },
        { 200, "<html><body>hello</body></html>", "text/html", "", before },
        { 299, "   ", "application/json", "", before },
        { 500, R"({"detail":"database down"})", "application/json", serverError, R"({"detail": "database down"})" },
        { 500, "", "application/json", serverError, before },
        { 500, "<html>Internal</html>", "text/html", serverError, before },
        { 300, R"({"detail":"Pick one"})", "application/json", "Pick one", R"({"detail": "Pick one"})" },
        { 400, R"({"detail":"Name is taken"})", "application/json", "Name is taken", R"({"detail": "Name is taken"})" },
        { 403, R"({"detail":42})", "application/json", "42", R"({"detail": 42})" },
        { 404, "<html><h1>Not Found</h1></html>", "text/html", unexpected, before },
        { 404, "", "application/json", unexpected, before },
        { 409, R"(["detail"])", "application/json", unexpected, R"(["detail"])" },
        { 422, R"({"detail":""})", "application/json", unexpected, R"({"detail": ""})" },
        { 429, R"({"message":"slow down"})", "application/json", unexpected, R"({"message": "slow down"})" },
        { 502, R"({"detail":"Bad gateway"})", "application/json", "Bad gateway", R"({"detail": "Bad gateway"})" },
        { 503, R"({"detail":"Maintenance)", "application/json", unexpected, before },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.status) + " " + c.body);
        service.answer ({ c.status, c.body, c.contentType });

        int status = -1;
        juce::var reply ("before");
        const auto text =
            client.performRequest (client.getServiceUrl (VexmoorServiceUrl::userInfo),
                                   juce::URL::InputStreamOptions (Handling::inAddress).withStatusCode (&status), &reply,
                                   VexmoorSignIn::accountSignIn);

        EXPECT_EQ (text, c.expectedText);
        EXPECT_EQ (status, c.status);
        EXPECT_EQ (describe (reply), c.expectedReply);
        EXPECT_TRUE (VexmoorSignIn::accountSignIn.hasLogin()) << "only a 401 signs out";
    }
}

TEST_F (ExchangeRequests, Status401SignsOutOnlyTheRecordItUsed)
{
    struct Case
    {
        const char* body;
        const char* expectedText;
    };

    const Case cases[] = {
        { R"({"detail":"Token expired"})", "Token expired" },
        { "", "Unexpected response from server" },
        { "<html>401</html>", "Unexpected response from server" },
    };

    for (const auto& c : cases)
    {
        for (auto* used : { &VexmoorSignIn::accountSignIn, &VexmoorSignIn::userSignIn })
        {
            SCOPED_TRACE (std::string (c.body) + (used == &VexmoorSignIn::userSignIn ? " user" : " account"));
            signInBoth();
            service.answer ({ 401, c.body });

            EXPECT_EQ (client.performRequest (client.getServiceUrl (VexmoorServiceUrl::eula),
                                              juce::URL::InputStreamOptions (Handling::inAddress), nullptr, *used),
                       c.expectedText);

            auto* other =
                used == &VexmoorSignIn::userSignIn ? &VexmoorSignIn::accountSignIn : &VexmoorSignIn::userSignIn;
            const auto cleared = used->snapshot();
            EXPECT_EQ (cleared.mToken + cleared.mUserId + cleared.mAccountName + cleared.mUserName, "");
            EXPECT_EQ (cleared.mExpiryMs, 0);
            EXPECT_EQ (other->getToken(), other == &VexmoorSignIn::userSignIn ? userToken : accountToken);
        }
    }
}

TEST_F (ExchangeRequests, NeverShowsTheTokenInAnErrorText)
{
    // The whole token, and each of its three parts alone (the signature is the secret one).
    auto shown = juce::StringArray::fromTokens (userToken, ".", "");
    ASSERT_EQ (shown.size(), 3);
    shown.insert (0, userToken);

    // The same with something between every two characters: a blank, a tab or line break, a comma.
    const auto spread = [] (const juce::String& text, const juce::String& between)
    {
        juce::String result;
        for (int i = 0; i < text.length(); ++i)
            result << (i == 0 ? juce::String() : between) << juce::String::charToString (text[i]);
        return result;
    };
    for (const auto& part : juce::StringArray (shown))
        for (const char* between : { " ", "\t", "\n ", ", " })
            shown.add (spread (part, between));

    for (const auto& part : shown)
    {
        SCOPED_TRACE (part.toStdString());
        auto* detail = new juce::DynamicObject();
        const juce::var reply (detail);
        detail->setProperty ("detail", "Refused " + part + " here");
        service.answer ({ 403, juce::JSON::toString (reply, true).toStdString() });

        const auto text = client.performRequest (client.getServiceUrl (VexmoorServiceUrl::userInfo),
                                                 juce::URL::InputStreamOptions (Handling::inAddress), nullptr,
                                                 VexmoorSignIn::userSignIn);
        EXPECT_EQ (text, "Unexpected response from server");
    }
}

TEST (ExchangeTokenScreen, FindsTheTokenInEveryFormAndNothingElse)
{
    // The screen the request core and the registration's notices share.
    const juce::String token = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbm4ifQ.c2lnbmF0dXJlLTQy";

    struct Case
    {
        const char* what;
        juce::String text;
        bool mentions;
    };

    const Case cases[] = {
        { "whole", "bad token " + token, true },
        { "signature alone", "sig c2lnbmF0dXJlLTQy!", true },
        { "spaced", "c 2 l n b m F 0 d X J l L T Q y", true },
        { "spaced over lines", "c2ln\n  bmF0\tdXJl LTQy", true },
        { "between quotes and commas", "\"c\",\"2\",\"l\",\"n\",\"b\",\"m\",\"F0dXJlLTQy\"", true },
        { "a plain text", "Token expired", false },
        { "another token's signature", "c2lnbmF0dXJlLTQz", false },
        { "empty", "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VexmoorClient::mentionsToken (c.text, token), c.mentions) << c.what;

    EXPECT_FALSE (VexmoorClient::mentionsToken ("anything", "")) << "no token, nothing to find";
}

TEST_F (ExchangeRequests, RefusesRepliesOverTheCapAndKeepsOnesAtIt)
{
    const auto cap = VexmoorClient::maxReplyBytes;
    const std::string prefix = R"({"pad":")";
    const auto atCap = prefix + std::string (cap - prefix.size() - 2, 'x') + "\"}";
    ASSERT_EQ (atCap.size(), cap);
    const auto overCap = atCap + " ";

    struct Case
    {
        const char* what;
        ScriptedReply reply;
        const char* expectedText;
    };

    const Case cases[] = {
        { "at the cap", { 200, atCap }, "" },
        { "at the cap, chunked", { 200, atCap, "application/json", true }, "" },
        { "declared over the cap", { 200, overCap }, "The reply from the Discover server is larger than 8 MB." },
        { "chunked over the cap",
          { 200, overCap, "application/json", true },
          "The reply from the Discover server is larger than 8 MB." },
        { "error status over the cap", { 500, overCap }, "The reply from the Discover server is larger than 8 MB." },
        { "401 over the cap", { 401, overCap }, "The reply from the Discover server is larger than 8 MB." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.answer (c.reply);
        juce::var reply;
        EXPECT_EQ (client.performRequest (client.getServiceUrl (VexmoorServiceUrl::presets),
                                          juce::URL::InputStreamOptions (Handling::inAddress), &reply,
                                          VexmoorSignIn::accountSignIn),
                   c.expectedText);
        EXPECT_EQ (reply.getProperty ("pad", {}).toString().length(), c.expectedText[0] == 0 ? (int) cap - 10 : 0);
        EXPECT_EQ (VexmoorSignIn::accountSignIn.hasLogin(), c.reply.status != 401);
    }
}

TEST_F (ExchangeRequests, FollowsRedirectsButNotWithTheTokenToAnotherOrigin)
{
    kestrune::test::FakeExchangeService elsewhere;
    service.answer ({ 302, "", "application/json", false, "/v1/user_info?moved=1" });
    service.answer ({ 200, R"({"where":"same origin"})" });
    service.answer ({ 307, "", "application/json", false, elsewhere.baseUrl() + "/v1/user_info" });
    elsewhere.answer ({ 200, R"({"where":"elsewhere"})" });

    for (const char* expected : { "same origin", "elsewhere" })
    {
        juce::var reply;
        EXPECT_EQ (client.performRequest (client.getServiceUrl (VexmoorServiceUrl::userInfo),
                                          juce::URL::InputStreamOptions (Handling::inAddress), &reply,
                                          VexmoorSignIn::userSignIn),
                   "");
        EXPECT_EQ (reply.getProperty ("where", {}).toString(), expected);
    }

    const auto here = service.requests();
    ASSERT_EQ (here.size(), 3u);
    EXPECT_EQ (here[1].target, "/v1/user_info?moved=1");
    EXPECT_EQ (here[1].headerValues ("authorization"),
               std::vector<std::string> { "Bearer " + userToken.toStdString() });

    const auto there = elsewhere.requests();
    ASSERT_EQ (there.size(), 1u);
    EXPECT_TRUE (there[0].headerValues ("authorization").empty());
}

TEST (ExchangeConnection, RefusedConnectionGivesTheConnectionText)
{
    const kestrune::test::RefusingPort nobody;
    const VexmoorClient client (endpointsFor ("http://127.0.0.1:" + std::to_string (nobody.port())));

    int status = -1;
    juce::var reply ("before");
    const auto text =
        client.performRequest (client.getServiceUrl (VexmoorServiceUrl::presets),
                               juce::URL::InputStreamOptions (Handling::inAddress).withStatusCode (&status), &reply,
                               VexmoorSignIn::accountSignIn);

    EXPECT_EQ (text, connectionText);
    EXPECT_EQ (reply.toString(), "before");
    EXPECT_EQ (status, 0);
}

TEST_F (ExchangeRequests, ServesRequestsFromSeveralThreadsAtOnce)
{
    constexpr int threads = 4;
    constexpr int perThread = 5;
    for (int i = 0; i < threads * perThread; ++i)
        service.answer ({ 200, R"({"ok":true})" });

    std::vector<std::thread> workers;
    std::vector<int> failures (threads, 0);
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [this, t, &failures]
            {
                auto& record = t % 2 == 0 ? VexmoorSignIn::accountSignIn : VexmoorSignIn::userSignIn;
                for (int i = 0; i < perThread; ++i)
                    if (client
                            .performRequest (client.getServiceUrl (VexmoorServiceUrl::userConfigSync),
                                             juce::URL::InputStreamOptions (Handling::inAddress), nullptr, record)
                            .isNotEmpty())
                        ++failures[(size_t) t];
            });

    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ (failures, std::vector<int> (threads, 0));

    int withAccountToken = 0;
    for (const auto& request : service.requests())
        if (request.headerValues ("authorization")
            == std::vector<std::string> { "Bearer " + accountToken.toStdString() })
            ++withAccountToken;

    EXPECT_EQ (service.requests().size(), (size_t) (threads * perThread));
    EXPECT_EQ (withAccountToken, threads / 2 * perThread);
}
} // namespace
