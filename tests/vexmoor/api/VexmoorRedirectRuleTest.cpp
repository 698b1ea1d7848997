// Where a request's bearer token goes when the service redirects it: every request kind of the exchange (the
// request core's GET, JSON POST, PUT, DELETE and multipart form, and the sign-in exchange that talks to curl
// itself) through every chain (same origin, another loopback port, another host, plain http to another computer,
// six hops). Addresses that are not this computer are reached through a loopback fake acting as the http proxy,
// so no test leaves 127.0.0.1.

#include "ExchangeFixture.h"
#include "ProxyThrough.h"

#include "api/VexmoorHeaderExchange.h"
#include "api/VexmoorRedirectRule.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using kestrune::test::endpointsFor;
using kestrune::test::FakeExchangeService;
using kestrune::test::ProxyThrough;
using kestrune::test::RecordedRequest;
using kestrune::test::ScriptedReply;
using Handling = juce::URL::ParameterHandling;

// Tries the rule alone, with no transfer: the address a token was issued for and the address a
// request is about to reach go in, a yes or no comes out.
TEST (VexmoorRedirectRule, CredentialsGoOnlyToTheirOriginOverHttpsOrToThisComputer)
{
    struct Case
    {
        const char* issuedFor;
        const char* target;
        bool carried;
    };

    const Case cases[] = {
        { "https://api.vexmoor.example/v1/login", "https://api.vexmoor.example/v1/user_info?x=1", true },
        { "https://api.vexmoor.example", "https://API.Vexmoor.Example:443/v1", true },
        { "https://api.vexmoor.example/v1", "https://api.vexmoor.example./v1", true },
        { "https://api.vexmoor.example/v1", "http://api.vexmoor.example/v1", false },
        { "https://api.vexmoor.example/v1", "https://api.vexmoor.example:8443/v1", false },
        { "https://api.vexmoor.example/v1", "https://cdn.vexmoor.example/v1", false },
        { "https://api.vexmoor.example/v1", "https://api.vexmoor.example@evil.example/v1", false },
        { "https://api.vexmoor.example/v1", "ftp://api.vexmoor.example/v1", false },
        { "https://api.vexmoor.example/v1", "/v1/relative", false },
        { "http://api.vexmoor.example/v1", "http://api.vexmoor.example/v1", false },
        { "http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v2", true },
        { "http://127.0.0.1:8080/v1", "http://127.0.0.1:8081/v1", false },
        { "http://127.0.0.1:8080/v1", "http://localhost:8080/v1", false },
        { "http://127.3.2.1/v1", "http://127.3.2.1:80/v1", true },
        { "http://localhost:9/v1", "http://localhost:9/v1", true },
        { "http://[::1]:9/v1", "http://[::1]:9/v1", true },
        { "http://127.0.0.1.evil.example/v1", "http://127.0.0.1.evil.example/v1", false },
        { "http://127.0.0.256/v1", "http://127.0.0.256/v1", false },
        { "http://128.0.0.1/v1", "http://128.0.0.1/v1", false },
        { "http://127.0.0.1:99999/v1", "http://127.0.0.1:99999/v1", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VexmoorRedirectRule::mayCarryCredentials (c.issuedFor, c.target), c.carried)
            << c.issuedFor << " -> " << c.target;
}

TEST (VexmoorRedirectRule, CredentialLinesAreLeftOutAndRedirectsBounded)
{
    // Covers a lower-case and an upper-case name, a space before the colon, and a last line
    // without a line break. Three of the five lines carry credentials; the two kept must come back
    // in order, joined by one newline.
    const juce::String lines = "ORV-Product-Name: ORV Kestrune\nauthorization: Bearer abc\nCookie: s=1\n"
                               "AUTHORIZATION : Bearer def\norigin: http://x";
    EXPECT_EQ (VexmoorRedirectRule::withoutCredentials (lines), "ORV-Product-Name: ORV Kestrune\norigin: http://x");
    EXPECT_TRUE (VexmoorRedirectRule::carriesCredentials (lines));
    // The two functions must agree on what a credential line is: whatever one strips, the other
    // may no longer find.
    EXPECT_FALSE (VexmoorRedirectRule::carriesCredentials (VexmoorRedirectRule::withoutCredentials (lines)));

    // ASSERT ends the test here if the libcurl in use is too old, so the counts below are checked
    // only where the transport passes.
    ASSERT_TRUE (VexmoorRedirectRule::transportKeepsCredentialsToTheirOrigin()) << "libcurl 7.83.0 or later";
    // Five is the ceiling, so 10 comes out as 5. To libcurl a limit of -1 means no limit at all,
    // which is why a negative number has to become 0.
    for (const auto& [asked, followed] : { std::pair { 0, 0 }, { 3, 3 }, { 5, 5 }, { 10, 5 }, { -1, 0 } })
    {
        EXPECT_EQ (VexmoorRedirectRule::redirectsToFollow (asked, true), followed) << asked;
        EXPECT_EQ (VexmoorRedirectRule::redirectsToFollow (asked, false), followed) << asked;
    }
}

/** One way the exchange sends a request: the user record's token, the error text (empty when a reply came). */
struct RequestKind
{
    const char* what;
    // True when a reply came. The request core's kinds ignore the token argument and sign in
    // through VexmoorSignIn::userSignIn; the sign-in exchange puts the argument into its headers.
    std::function<bool (const VexmoorClient&, const juce::String& token)> send;
};

std::vector<RequestKind> requestKinds()
{
    // Makes a sender for one service address: body turns the plain address into the one to send,
    // adding post data or a form where the kind needs it.
    const auto core =
        [] (VexmoorServiceUrl slot, std::function<juce::URL (juce::URL)> body, Handling handling, const char* verb)
    {
        // Captures by copy, because the returned function is called long after slot, body,
        // handling and verb have gone out of scope.
        return [=] (const VexmoorClient& client, const juce::String&)
        {
            const auto plain = juce::URL::InputStreamOptions (handling);
            // An empty verb sets no request command, which leaves JUCE to send its default, a GET
            // for an address without post data.
            const auto options = *verb != 0 ? plain.withHttpRequestCmd (verb) : plain;
            // performRequest returns the error text, so an empty one means success.
            return client
                .performRequest (body (client.getServiceUrl (slot)), options, nullptr, VexmoorSignIn::userSignIn)
                .isEmpty();
        };
    };
    const auto none = [] (juce::URL url) { return url; };

    return {
        { "GET", core (VexmoorServiceUrl::userInfo, none, Handling::inAddress, "") },
        { "POST, JSON body", core (
                                 VexmoorServiceUrl::userConfigSync,
                                 [] (juce::URL url) { return url.withPOSTData ("[]"); }, Handling::inAddress, "POST") },
        { "PUT", core (VexmoorServiceUrl::presets, none, Handling::inAddress, "PUT") },
        { "DELETE", core (VexmoorServiceUrl::actionsBookmark, none, Handling::inAddress, "DELETE") },
        { "multipart form", core (
                                VexmoorServiceUrl::presets,
                                [] (juce::URL url)
                                {
                                    return url.withParameter ("name", "n")
                                        .withDataToUpload ("preset_file", "p.ph", juce::MemoryBlock ("x", 1),
                                                           "application/octet-stream");
                                },
                                Handling::inPostData, "POST") },
        { "sign-in exchange",
          [] (const VexmoorClient& client, const juce::String& token)
          {
              // Skips performRequest, so the headers are built here, and the bounds are passed by
              // hand: 10000 ms to connect, 30000 ms for the whole request, and the client's own
              // limit on the reply's size.
              const auto url = client.getServiceUrl (VexmoorServiceUrl::login);
              return VexmoorHeaderExchange::send (url.toString (true), "POST",
                                                  client.buildRequestHeaders (url, token, false), 10000, 30000,
                                                  VexmoorClient::maxReplyBytes)
                  .received;
          } },
    };
}

/** Whether each request the fakes saw carried the token, in the order they came. */
std::vector<std::string> whereTheTokenWent (const std::vector<RecordedRequest>& requests, const juce::String& token)
{
    // Turns each request into its Host value plus a remark, so a whole chain can be compared as a
    // list of texts. An authorization value other than exactly "Bearer " and the token gets
    // neither remark, leaving a bare host that matches no expected hop. A request without a Host
    // header shows as "?".
    std::vector<std::string> hops;
    for (const auto& request : requests)
    {
        const auto values = request.headerValues ("authorization");
        const auto host = request.headerValues ("Host");
        hops.push_back ((host.empty() ? std::string ("?") : host.front()) + (values.empty() ? " without token" : "")
                        + (! values.empty() && values.front() == "Bearer " + token.toStdString() ? " with token" : "")
                        + (request.headerValues ("Cookie").empty() ? "" : " with a cookie"));
    }
    return hops;
}

struct Redirects : kestrune::test::ExchangeFixture
{
    // Written as the Host header has it, which names the port when it is not the scheme's default.
    std::string here() const
    {
        return "127.0.0.1:" + std::to_string (service.port());
    }

    // Stands for the other origin a redirect points to; the inherited service is the one the
    // client talks to first.
    FakeExchangeService elsewhere;
    FakeExchangeService proxy;
};

TEST_F (Redirects, TheTokenStaysWithItsOriginForEveryRequestKindAndChain)
{
    // Has to exist before the first request, so that the address on another computer ends at the
    // proxy fake. The loopback addresses are expected to go straight to their own fakes, hence the
    // empty proxy hops in the other chains.
    const ProxyThrough proxied (proxy);
    const auto there = "127.0.0.1:" + std::to_string (elsewhere.port());
    // The same fake under another name; the Host header shows which name a request used.
    const auto thereByName = "localhost:" + std::to_string (elsewhere.port());

    struct Chain
    {
        const char* what;
        std::function<void (Redirects&)> script;
        bool answered;
        // The requests each fake must see, in order. With six hops the service sees six: the first
        // request and the five redirects followed. The sixth request gets the sixth redirect, so
        // no scripted reply is left over for the next chain.
        std::vector<std::string> hereHops, elsewhereHops, proxyHops;
    };

    // A target that begins with a slash stays on the origin that answered; a full address may lead
    // to another fake.
    const auto moved = [] (const std::string& to, int status = 302) {
        return ScriptedReply { status, "", "text/html", false, to };
    };
    const ScriptedReply ok { 200, R"({"ok":true})" };

    const std::vector<Chain> chains = {
        { "same origin",
          [&] (Redirects& t)
          {
              // The first reply also sets a cookie. No expected hop ends in " with a cookie", so
              // sending it back on the second request would fail the comparison.
              auto first = moved ("/v1/moved");
              first.headers = { { "Set-Cookie", "session=kept-here; Path=/" } };
              t.service.answer (first);
              t.service.answer (ok);
          },
          true,
          { here() + " with token", here() + " with token" },
          {},
          {} },
        { "another loopback port",
          [&] (Redirects& t)
          {
              t.service.answer (moved (t.elsewhere.baseUrl() + "/v1/moved"));
              t.elsewhere.answer (ok);
          },
          true,
          { here() + " with token" },
          { there + " without token" },
          {} },
        { "another host",
          [&] (Redirects& t)
          {
              t.service.answer (moved ("http://" + thereByName + "/v1/moved"));
              t.elsewhere.answer (ok);
          },
          true,
          { here() + " with token" },
          { thereByName + " without token" },
          {} },
        { "plain http to another computer",
          [&] (Redirects& t)
          {
              t.service.answer (moved ("http://cdn.vexmoor.example/v1/moved"));
              t.proxy.answer (ok);
          },
          true,
          { here() + " with token" },
          {},
          { "cdn.vexmoor.example without token" } },
        { "six hops",
          [&] (Redirects& t)
          {
              // The sixth redirect is one more than a transfer follows: the request ends there, unanswered.
              for (int hop = 1; hop <= 6; ++hop)
                  t.service.answer (moved ("/v1/hop" + std::to_string (hop)));
          },
          false,
          std::vector<std::string> (6, here() + " with token"),
          {},
          {} },
    };

    // Six request kinds through five chains make 30 exchanges over the same three fakes.
    for (const auto& kind : requestKinds())
        for (const auto& chain : chains)
        {
            SCOPED_TRACE (std::string (kind.what) + ", " + chain.what);
            // The fakes keep every request they have seen, so the counts before the exchange mark
            // where its own requests begin.
            const auto before =
                std::tuple { service.requests().size(), elsewhere.requests().size(), proxy.requests().size() };
            chain.script (*this);

            EXPECT_EQ (kind.send (client, userToken), chain.answered);

            // Takes the list by value so that both iterators belong to the same copy. When nothing
            // new came, the result is empty and equals an empty expectation.
            const auto since = [] (std::vector<RecordedRequest> all, size_t from)
            { return std::vector<RecordedRequest> (all.begin() + (long) from, all.end()); };
            EXPECT_EQ (whereTheTokenWent (since (service.requests(), std::get<0> (before)), userToken), chain.hereHops);
            EXPECT_EQ (whereTheTokenWent (since (elsewhere.requests(), std::get<1> (before)), userToken),
                       chain.elsewhereHops);
            EXPECT_EQ (whereTheTokenWent (since (proxy.requests(), std::get<2> (before)), userToken), chain.proxyHops);
        }
}

// The other test starts from a loopback service that may have the token; here the first address
// itself is plain http on another computer, so the token must be missing without any redirect.
TEST_F (Redirects, NoTokenGoesOverPlainHttpToAnotherComputerEvenAtTheFirstHop)
{
    const ProxyThrough proxied (proxy);
    const VexmoorClient remote (endpointsFor ("http://api.vexmoor.example"));

    for (const auto& kind : requestKinds())
    {
        SCOPED_TRACE (kind.what);
        proxy.answer ({ 200, R"({"ok":true})" });
        const auto before = proxy.requests().size();

        // The result is ignored, since only what went out over the wire matters here.
        kind.send (remote, userToken);

        const auto requests = proxy.requests();
        // Exactly one new request must have come; otherwise back() could show one left from an
        // earlier kind, or none at all.
        ASSERT_EQ (requests.size(), before + 1);
        EXPECT_EQ (whereTheTokenWent ({ requests.back() }, userToken),
                   std::vector<std::string> { "api.vexmoor.example without token" });
    }
}
} // namespace
