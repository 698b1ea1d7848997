/*
 * Checks when an automatic sign-in is attempted, which requests it sends and what it leaves behind
 * in the static records, the file and the messages. Most of it is one table that sets up a held
 * sign-in, an account token and scripted replies, moves the clock, calls login once and compares
 * every result. The other tests cover expiries too large to convert, a missing user name,
 * transport failures, a signed-out account and many threads at once. Replies and tokens must be in
 * place before login is called. Counters run on across the rows, so rows compare differences.
 */
#include "ServicesFixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using namespace kestrune::test;

constexpr std::int64_t now = ServicesFixture::now;

/** A token whose expiry lies the given milliseconds after the fixture's "now" (whole seconds). */
juce::String tokenExpiringIn (const std::string& user, std::int64_t ms)
{
    // The division drops fractions of a second, so 180999 ms would give the same expiry as 180000
    // ms. Lives are therefore passed in whole seconds, and finer steps come from moving the clock.
    return makeExchangeToken (user, (now + ms) / 1000);
}

struct AutomaticSignIn : ServicesFixture
{
    const juce::String productVersion = endpoints.productVersion;
    const juce::String exchangeToken = tokenExpiringIn ("member-3", 3600000);

    /** The automatic sign-in as an earlier attempt left it. */
    void holdSignIn (const juce::String& token, const juce::String& userName, const juce::String& identity)
    {
        // An empty text means that the token was accepted. The identity is no part of the token
        // call and is set separately afterwards.
        ASSERT_EQ (VexmoorSignIn::accountSignIn.setFromToken (token, "ann@example.com", userName), "");
        VexmoorSignIn::accountSignIn.setIdentity (identity);
    }

    // The good exchange token is sent along whatever the status. The 404, 401 and 200 rows
    // therefore fail because of their status and not for want of a token.
    ScriptedReply loginReply (int status, std::string body, std::string headerName = "authorization",
                              std::string headerPrefix = "Bearer ")
    {
        return { status,
                 std::move (body),
                 "application/json",
                 false,
                 {},
                 { { headerName, headerPrefix + exchangeToken.toStdString() } } };
    }
};

TEST_F (AutomaticSignIn, LoginDecidesAndExchangesByTheTable)
{
    // The account token the account service holds, by its remaining life; the clock stands at "now"
    // (moved per case where a margin is tested to the millisecond).
    const auto accountTokenFor = [] (std::int64_t ms) { return tokenExpiringIn ("ann", ms); };

    // One row of the table: the state before the call, the script for the account service and the
    // login server, then what has to follow. A row without a scripted obtain or reply expects none
    // to be used, except where the expected counts say otherwise.
    struct Case
    {
        const char* what;
        /** Held automatic sign-in: token life (ms, 0 for none), user name, identity ("" for none). */
        std::int64_t heldLifeMs;
        const char* heldUserName;
        // When false, the held sign-in gets the identity of a different version, which alone must
        // cause a new sign-in even with an hour left.
        bool heldCurrentVersion;
        bool ignoreExpiry;
        /** The account token's life in ms; the clock moves on by clockShiftMs before the call, so whole-second
            expiries can leave a margin plus one millisecond. */
        std::int64_t accountTokenLifeMs;
        // For example, a life of 181000 ms with a shift of 999 leaves 180001 ms, and 301000 ms
        // with the same shift leaves 300001 ms.
        std::int64_t clockShiftMs;
        std::optional<FakeAccountService::ObtainResult> obtain;
        std::optional<ScriptedReply> reply;
        /** What should follow. */
        int expectedObtains;
        int expectedRequests;
        bool expectedAccountLogin;
        const char* expectedUserName;
        // The user record is filled only by a reply that says "anon":false, so rows that keep a
        // held sign-in expect it to stay empty.
        bool expectedUserRecord;
        const char* expectedFlag; // fifth field of the file, or nullptr for no file
        int expectedMessages;
    };

    // The header name is capitalised here and in lower case in the other replies: both must be
    // found, since HTTP header names ignore case.
    const auto registered = loginReply (201, R"({"username":"Ann","anon":false})", "Authorization");
    // Without the "anon" field the user counts as anonymous: the name goes into the account
    // record, the user record stays empty and the file's flag is "true".
    const auto anonymous = loginReply (201, R"({"username":"Ann"})");
    const auto emptyBody = loginReply (201, "");
    // Unlike the header's name, the word before the token must match exactly. This reply differs
    // from a good one in that word's case alone.
    const auto lowerBearer = loginReply (201, R"({"username":"Ann","anon":false})", "authorization", "bearer ");
    // The name by itself has as many bytes as a reply may have, so the JSON around it takes the
    // body over the limit.
    const std::string huge = R"({"username":")" + std::string (VexmoorClient::maxReplyBytes, 'x') + "\"}";

    // The margins are inclusive. A held sign-in is replaced at 180000 ms left and kept at 180001,
    // unless expiry is ignored. An account token is renewed at 300000 ms and reused at 300001. A
    // 201 with a good header signs in even when its body is empty, malformed or nested very
    // deeply, though then without a name. A missing header, another status or an oversized body
    // fails the attempt.
    const Case cases[] = {
        { "a valid sign-in: nothing to do",
          600000,
          "Ann",
          true,
          false,
          3600000,
          0,
          {},
          {},
          0,
          0,
          true,
          "Ann",
          false,
          nullptr,
          0 },
        { "exactly 180000 ms left: signs in again",
          180000,
          "Ann",
          true,
          false,
          3600000,
          0,
          {},
          registered,
          0,
          1,
          true,
          "Ann",
          true,
          "false",
          1 },
        { "180001 ms left: nothing",
          181000,
          "Ann",
          true,
          false,
          3600000,
          999,
          {},
          {},
          0,
          0,
          true,
          "Ann",
          false,
          nullptr,
          0 },
        { "180000 ms left, expiry ignored: nothing",
          180000,
          "Ann",
          true,
          true,
          3600000,
          0,
          {},
          {},
          0,
          0,
          true,
          "Ann",
          false,
          nullptr,
          0 },
        { "account token with exactly 300000 ms left: renewed first", 0, "", true, false, 300000, 0,
          FakeAccountService::ObtainResult {}, registered, 1, 1, true, "Ann", true, "false", 1 },
        { "account token with 300001 ms left: reused",
          0,
          "",
          true,
          false,
          301000,
          999,
          {},
          registered,
          0,
          1,
          true,
          "Ann",
          true,
          "false",
          1 },
        { "a new product version: signs in again",
          3600000,
          "Ann",
          false,
          false,
          3600000,
          0,
          {},
          registered,
          0,
          1,
          true,
          "Ann",
          true,
          "false",
          1 },
        { "201 without anon: the account record only",
          0,
          "",
          true,
          false,
          3600000,
          0,
          {},
          anonymous,
          0,
          1,
          true,
          "Ann",
          false,
          "true",
          1 },
        { "201 with an empty body", 0, "", true, false, 3600000, 0, {}, emptyBody, 0, 1, true, "", false, "true", 1 },
        { "201 with a malformed body",
          0,
          "",
          true,
          false,
          3600000,
          0,
          {},
          loginReply (201, R"({"username":)"),
          0,
          1,
          true,
          "",
          false,
          "true",
          1 },
        { "201 with a body nested 100,000 levels deep",
          0,
          "",
          true,
          false,
          3600000,
          0,
          {},
          loginReply (201, std::string (100000, '{') + std::string (100000, '}')),
          0,
          1,
          true,
          "",
          false,
          "true",
          1 },
        { "201 whose bearer is in lower case: failure",
          0,
          "",
          true,
          false,
          3600000,
          0,
          {},
          lowerBearer,
          0,
          1,
          false,
          "",
          false,
          nullptr,
          1 },
        { "201 without the header: failure",
          0,
          "",
          true,
          false,
          3600000,
          0,
          {},
          ScriptedReply { 201, "{}" },
          0,
          1,
          false,
          "",
          false,
          nullptr,
          1 },
        { "404: failure, no registration",
          0,
          "",
          true,
          false,
          3600000,
          0,
          {},
          loginReply (404, R"({"detail":"No"})"),
          0,
          1,
          false,
          "",
          false,
          nullptr,
          1 },
        { "401: failure",
          0,
          "",
          true,
          false,
          3600000,
          0,
          {},
          loginReply (401, "{}"),
          0,
          1,
          false,
          "",
          false,
          nullptr,
          1 },
        { "200 instead of 201: failure",
          0,
          "",
          true,
          false,
          3600000,
          0,
          {},
          loginReply (200, "{}"),
          0,
          1,
          false,
          "",
          false,
          nullptr,
          1 },
        { "a huge reply: failure",
          0,
          "",
          true,
          false,
          3600000,
          0,
          {},
          loginReply (201, huge),
          0,
          1,
          false,
          "",
          false,
          nullptr,
          1 },
        { "no account token to be had: failure, no request",
          0,
          "",
          true,
          false,
          0,
          0,
          FakeAccountService::ObtainResult { "The account server could not be reached.", {} },
          {},
          1,
          0,
          false,
          "",
          false,
          nullptr,
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The row before may have moved the clock, so it goes back before this row's manager is
        // made.
        clockMs = now;
        account.setAccountIdentifier ("ann@example.com");
        account.setAccessToken (accountTokenFor (c.accountTokenLifeMs));
        auto manager = makeQuietManager();

        // The records are static and still hold the result of the previous row, while each row
        // gets a manager of its own.
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
        if (c.heldLifeMs > 0)
            holdSignIn (tokenExpiringIn ("member-3", c.heldLifeMs), c.heldUserName,
                        c.heldCurrentVersion ? productVersion : juce::String ("3.0.0 2024.01"));
        // Starting without a file means that one found after the call was written by that call.
        signInFile().remove();
        if (c.obtain)
            account.scriptObtain (*c.obtain);
        if (c.reply)
            service.answerOn ("POST", "/v1/login_v2", *c.reply);

        // The fake and the server count over the whole test, so the state before the call is noted
        // and subtracted later.
        const auto obtainsBefore = account.obtainCalls();
        const auto requestsBefore = requestsTo ("/v1/login_v2").size();
        // Messages from the set-up are delivered and dropped first, or they would be counted as
        // results of the login.
        deliverMessages();
        messages.messages.clear();
        // Moved only after the tokens are made and the set-up is done, because the lives in the
        // row are measured from the unmoved time.
        clockMs = now + c.clockShiftMs;

        manager->login (c.ignoreExpiry);
        deliverMessages();

        EXPECT_EQ (account.obtainCalls() - obtainsBefore, c.expectedObtains);
        const auto requests = requestsTo ("/v1/login_v2");
        // An assertion, because the checks below read the last request, which has to be this
        // row's.
        ASSERT_EQ (requests.size() - requestsBefore, (size_t) c.expectedRequests);
        if (c.expectedRequests > 0)
        {
            EXPECT_EQ (requests.back().method, "POST");
            EXPECT_EQ (requests.back().body, "");
            // The account token is read after the login, so the row that renews it first is
            // compared with what the account service holds by then.
            EXPECT_EQ (requests.back().headerValues ("authorization"),
                       std::vector<std::string> { "Bearer " + account.getAccessToken().toStdString() });
            EXPECT_TRUE (requests.back().headerValues ("Content-Type").empty()
                         || requests.back().headerValues ("Content-Type")[0] != "application/json");
        }

        EXPECT_EQ (VexmoorSignIn::accountSignIn.hasLogin(), c.expectedAccountLogin);
        // In the rows without a request the record still holds the token from the set-up, whose
        // life differs from that of the exchanged one, so these checks apply after a successful
        // exchange only.
        if (c.expectedAccountLogin && c.expectedRequests > 0)
        {
            EXPECT_EQ (VexmoorSignIn::accountSignIn.getToken(), exchangeToken);
            EXPECT_EQ (VexmoorSignIn::accountSignIn.getAccountName(), "ann@example.com");
            EXPECT_EQ (VexmoorSignIn::accountSignIn.getIdentity(), productVersion);
        }
        EXPECT_EQ (VexmoorSignIn::accountSignIn.getUserName(), c.expectedAccountLogin ? c.expectedUserName : "");
        EXPECT_EQ (VexmoorSignIn::userSignIn.hasLogin(), c.expectedUserRecord);

        // The file has three possible outcomes. A successful exchange writes all five fields. A
        // row with nothing to do writes no file. A failed attempt writes four empty fields and
        // "true".
        if (c.expectedFlag != nullptr)
            EXPECT_EQ (signInFileText(), exchangeToken.toStdString() + "|ann@example.com|"
                                             + productVersion.toStdString() + "|" + c.expectedUserName + "|"
                                             + c.expectedFlag);
        else if (c.expectedMessages == 0)
            EXPECT_FALSE (signInFile().getFile().exists()) << "nothing written";
        else
            EXPECT_EQ (signInFileText(), "||||true") << "a failed attempt leaves no sign-in to keep";

        EXPECT_EQ (messages.count ("USER_ID_CHANGED"), c.expectedMessages);
        manager->removeActionListener (&messages);
    }
}

TEST_F (AutomaticSignIn, AnAccountTokenWhoseExpiryNoMillisecondCountHoldsIsRenewedFirst)
{
    // Seconds too many to become milliseconds: checked before they are multiplied, which would overflow and
    // (for 2e16) wrap to a time far ahead, so the stale token would be reused.
    for (const char* expiry : { "20000000000000000", "9223372036854775807", "-9223372036854775808" })
    {
        SCOPED_TRACE (expiry);
        account.setAccountIdentifier ("ann@example.com");
        account.setAccessToken (makeTokenWithPayload (std::string (R"({"sub":"ann","exp":)") + expiry + "}"));
        auto manager = makeQuietManager();
        VexmoorSignIn::accountSignIn.clear();
        // The renewal is made to fail so that the attempt stops there. If the old token were
        // reused instead, a request would show up below.
        account.scriptObtain ({ "The account server could not be reached.", {} });

        const auto obtainsBefore = account.obtainCalls();
        manager->login (false);
        deliverMessages();

        EXPECT_EQ (account.obtainCalls() - obtainsBefore, 1);
        EXPECT_TRUE (requestsTo ("/v1/login_v2").empty()) << "the failed renewal ends the attempt";
    }
}

TEST_F (AutomaticSignIn, AnEmptyBodyIsSignedInAgainNextTimeForItsMissingName)
{
    account.setAccountIdentifier ("ann@example.com");
    account.setAccessToken (tokenExpiringIn ("ann", 3600000));
    auto manager = makeQuietManager();

    service.answerOn ("POST", "/v1/login_v2", loginReply (201, ""));
    // This leaves a sign-in with an hour to run, the current version and no name.
    manager->login (false);
    ASSERT_TRUE (VexmoorSignIn::accountSignIn.hasLogin());

    service.answerOn ("POST", "/v1/login_v2", loginReply (201, R"({"username":"Ann"})"));
    manager->login (false);
    // Expiry and version give no reason for a second request, so the missing name alone must have
    // caused it.
    EXPECT_EQ (requestsTo ("/v1/login_v2").size(), 2u);
    EXPECT_EQ (VexmoorSignIn::accountSignIn.getUserName(), "Ann");
}

TEST_F (AutomaticSignIn, TransportFailuresFailTheAttemptSilently)
{
    // Lives until the end of the test because the first row's address uses its port.
    const RefusingPort nobody;
    struct Case
    {
        const char* what;
        std::string baseUrl;
        bool stall;
    };

    const Case cases[] = {
        { "refused", "http://127.0.0.1:" + std::to_string (nobody.port()), false },
        { "timeout", service.baseUrl(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto failing = withDataFolder (endpointsFor (c.baseUrl), dataFolder);
        // Bounds the stalled row to about a second instead of the configured default.
        failing.connectionTimeoutMs = 1000;
        TestPluginInterface adapter (failing, account);
        // The last value makes the server stall, so the client's own time limit has to end the
        // request.
        if (c.stall)
            service.answerOn ("POST", "/v1/login_v2", { 201, "{}", "application/json", false, {}, {}, true });

        account.setAccountIdentifier ("ann@example.com");
        account.setAccessToken (tokenExpiringIn ("ann", 3600000));

        // A sign-in kept by an earlier start, for another product version: it needs renewing at once.
        ASSERT_TRUE (signInFile().write (exchangeToken.toStdString() + "|ann@example.com|3.0.0|Ann|false"));

        // Making the manager restores the file and then tries to sign in by itself, with no call
        // to login here. The token has an hour left, so only the other version in the file makes
        // it try. The pointer ends with each round, so the next row gets a new manager rather than
        // this one.
        const auto manager = AutoLoginManager::getInstance (&adapter);
        EXPECT_FALSE (VexmoorSignIn::accountSignIn.hasLogin());
        // The file's fifth field "false" filled this record during the restore. The failed attempt
        // clears the account record but not this one.
        EXPECT_TRUE (VexmoorSignIn::userSignIn.hasLogin()) << "the user record keeps what it had";
        EXPECT_FALSE (signInFile().getFile().exists()) << "the failed sign-in is not kept";
    }
}

TEST_F (AutomaticSignIn, NobodySignedInToTheAccountSendsNothingAndClearsWhatWasKept)
{
    auto manager = makeQuietManager();
    holdSignIn (exchangeToken, "Ann", productVersion);
    // Writes the held sign-in to the file, so that there is something for the login below to
    // clear.
    manager->checkUserIdChanged();
    ASSERT_NE (signInFileText(), "<none>");
    deliverMessages();
    messages.messages.clear();

    account.setAccountIdentifier ({});
    manager->login (false);
    deliverMessages();

    // The held token is still good for an hour, yet with no account identifier it is dropped
    // rather than used, and the server hears nothing.
    EXPECT_TRUE (service.requests().empty());
    EXPECT_FALSE (VexmoorSignIn::accountSignIn.hasLogin());
    EXPECT_FALSE (signInFile().getFile().exists());
    EXPECT_EQ (messages.count ("USER_ID_CHANGED"), 1);

    // The records and the file are already empty, so this repeat finds no change and sends no
    // second message.
    manager->login (false);
    deliverMessages();
    EXPECT_EQ (messages.count ("USER_ID_CHANGED"), 1) << "nothing was kept the second time";
}

TEST_F (AutomaticSignIn, EightThreadsLoggingInAtOnceSendOneRequest)
{
    account.setAccountIdentifier ("ann@example.com");
    account.setAccessToken (tokenExpiringIn ("ann", 3600000));
    auto manager = makeQuietManager();

    // Whoever gets the lock first signs in; everyone after it finds the fresh sign-in.
    service.answerOn ("POST", "/v1/login_v2", loginReply (201, R"({"username":"Ann","anon":false})"));
    std::vector<std::thread> threads;
    // The threads use the manager by reference, so it has to live until all of them are joined
    // below.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back ([&] { manager->login (false); });
    for (auto& thread : threads)
        thread.join();

    // Seven of the eight calls must end without a request. Had login decided before taking its
    // lock, several threads could have seen the missing sign-in and each sent one.
    EXPECT_EQ (requestsTo ("/v1/login_v2").size(), 1u);
    EXPECT_TRUE (VexmoorSignIn::accountSignIn.hasLogin());
    EXPECT_TRUE (VexmoorSignIn::userSignIn.hasLogin());
}
} // namespace
