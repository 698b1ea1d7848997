/*
 * Checks how the two shared sign-in records, VexmoorSignIn::accountSignIn and
 * VexmoorSignIn::userSignIn, take in a token and report it back. A token goes in through
 * setFromToken, which returns an empty text on success and a reason on refusal; the result is read
 * through getters or, as one consistent copy, through snapshot. Both records outlive a single
 * test, so the fixture clears them around each one. The later tests cover how the shown name and
 * user id are chosen between the two records, and that a reader running beside a writer sees whole
 * states.
 */
#include "core/exchange/VexmoorSignIn.h"

#include "ExchangeTokens.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace
{
using kestrune::test::encodeTokenPart;
using kestrune::test::makeExchangeToken;
using kestrune::test::makeTokenWithPayload;

struct SignInRecords : ::testing::Test
{
    void SetUp() override
    {
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
    }
    void TearDown() override
    {
        // Clearing again here keeps a test's login from staying behind in the shared records for
        // whatever runs next in the same process.
        SetUp();
    }
};

/** A token whose payload part is given as written, between a header and a signature. */
juce::String withPayloadPart (const juce::String& payloadPart)
{
    // The payload part goes in exactly as given, without encoding, so malformed text reaches the
    // decoder unchanged. The signature part is a fixed text, so these tests do not depend on a
    // signature computed over the payload.
    const auto token = encodeTokenPart (R"({"alg":"HS256"})") + "." + payloadPart + ".c2lnbmF0dXJl";
    kestrune::test::IssuedTokens::add (token);
    return token;
}

TEST_F (SignInRecords, AcceptsPayloadsPaddedOrNotInEitherAlphabet)
{
    // "~~~?" encodes to characters 62 and 63 of the alphabet ('-' and '_' in base64url); the three lengths
    // leave every remainder an unpadded payload can have.
    const std::string userIds[] = { "~~~?", "~~~?a", "~~~?ab" };

    // A set of bits: bit n is set once an unpadded payload whose length leaves n modulo 4 has been
    // tried.
    int remainders = 0;
    for (const auto& userId : userIds)
    {
        // The three ids make JSON of 31, 32 and 33 bytes, which encode to 42, 43 and 44 characters
        // without padding.
        const auto json = R"({"sub":")" + userId + R"(","exp":1700000000})";
        const auto unpadded = encodeTokenPart (json);
        // Guards the test data: without one of these characters the payload would read the same in
        // both alphabets, and the test would show nothing about telling them apart.
        ASSERT_TRUE (unpadded.containsAnyOf ("-_"));
        remainders |= 1 << (unpadded.length() % 4);

        for (const auto& part : { unpadded, encodeTokenPart (json, false) })
        {
            SCOPED_TRACE (part.toStdString());
            auto& record = VexmoorSignIn::accountSignIn;
            EXPECT_EQ (record.setFromToken (withPayloadPart (part), "ann@example.com", "Ann"), "");
            EXPECT_EQ (record.getUserId(), juce::String (userId));
            // The claim counts seconds and the record milliseconds, hence the factor of 1000.
            EXPECT_EQ (record.getExpiryMs(), 1700000000000);
            EXPECT_TRUE (record.hasLogin());
        }
    }
    // Remainder 1 is left out because base64 cannot produce it: a last group of one or two bytes
    // gives two or three characters.
    EXPECT_EQ (remainders, (1 << 0) | (1 << 2) | (1 << 3));
}

TEST_F (SignInRecords, RefusedTokensLeaveTheRecordSignedOutButKeepItsNames)
{
    struct Case
    {
        const char* what;
        juce::String token;
    };

    // A usable token has exactly three parts, a payload that decodes to a JSON object, a text
    // "sub" and an integer "exp". Five characters, as in "eyJzd", leave a remainder of 1, which no
    // bytes encode to. A whole number written as 1.7e9 is still refused, since it is a real in
    // JSON. The last "exp" times 1000 would be 9223372036854776000, just above the largest signed
    // 64-bit value, 9223372036854775807.
    const Case cases[] = {
        { "empty", "" },
        { "no dots", "abc" },
        { "one dot", "abc.def" },
        { "three dots", makeExchangeToken ("u1", 1700000000) + ".more" },
        { "a line break", makeExchangeToken ("u1", 1700000000) + "\r\nX-Injected: 1" },
        { "a space", " " + makeExchangeToken ("u1", 1700000000) },
        { "empty middle part", withPayloadPart ("") },
        { "not base64url", withPayloadPart ("eyJz@WIiOi") },
        { "impossible length", withPayloadPart ("eyJzd") },
        { "padding inside", withPayloadPart ("ey=Jzdw") },
        { "not UTF-8", withPayloadPart (encodeTokenPart ("{\"sub\":\"\xff\xfe\",\"exp\":1}")) },
        { "not JSON", withPayloadPart (encodeTokenPart ("sub=u1")) },
        { "nested 100,000 levels deep",
          withPayloadPart (encodeTokenPart (std::string (100000, '[') + std::string (100000, ']'))) },
        { "a JSON array", withPayloadPart (encodeTokenPart (R"([{"sub":"u1","exp":1}])")) },
        { "sub a number", makeTokenWithPayload (R"({"sub":42,"exp":1700000000})") },
        { "sub missing", makeTokenWithPayload (R"({"exp":1700000000})") },
        { "exp a text", makeTokenWithPayload (R"({"sub":"u1","exp":"1700000000"})") },
        { "exp fractional", makeTokenWithPayload (R"({"sub":"u1","exp":1700000000.5})") },
        { "exp written as a real", makeTokenWithPayload (R"({"sub":"u1","exp":1.7e9})") },
        { "exp missing", makeTokenWithPayload (R"({"sub":"u1"})") },
        { "exp beyond milliseconds", makeTokenWithPayload (R"({"sub":"u1","exp":9223372036854776})") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& record = VexmoorSignIn::userSignIn;
        // Each case starts from a valid login; otherwise an empty token afterwards would not show
        // that the refusal removed anything.
        ASSERT_EQ (record.setFromToken (makeExchangeToken ("before", 1800000000), "old@example.com", "Old"), "");
        record.setIdentity ("3.1.1 2025.12");

        const auto reason = record.setFromToken (c.token, "new@example.com", "New");
        EXPECT_NE (reason, "");
        // The reason may be shown or logged, so it must not quote the token. The check is skipped
        // for the empty token, which any text contains.
        if (c.token.isNotEmpty())
        {
            EXPECT_FALSE (reason.contains (c.token));
        }

        // Token, user id and expiry are dropped together, so a refused token cannot leave the
        // earlier login usable. The names stay those of the earlier login, not the ones passed
        // with the refused token.
        const auto state = record.snapshot();
        EXPECT_EQ (state.mToken, "");
        EXPECT_EQ (state.mUserId, "");
        EXPECT_EQ (state.mExpiryMs, 0);
        EXPECT_EQ (state.mAccountName, "old@example.com");
        EXPECT_EQ (state.mUserName, "Old");
        EXPECT_EQ (state.mIdentity, "3.1.1 2025.12");
        EXPECT_FALSE (record.hasLogin());
    }
}

TEST_F (SignInRecords, ExpiryCountsInMillisecondsAndWideClaimsFit)
{
    auto& record = VexmoorSignIn::accountSignIn;
    // The additional "extra" claim must not get in the way of the two claims the record uses.
    ASSERT_EQ (record.setFromToken (makeTokenWithPayload (R"({"sub":"u1","exp":4102444800,"extra":[1]})"), "a", "n"),
               "");
    EXPECT_EQ (record.getExpiryMs(), 4102444800000);
    // The comparison is strict: the token still counts one millisecond before its expiry and no
    // longer at the expiry itself.
    EXPECT_TRUE (record.expiresAfter (4102444799999));
    EXPECT_FALSE (record.expiresAfter (4102444800000));

    // The largest whole second that fits: times 1000 it lies 807 below the signed 64-bit maximum.
    // One second more is among the refused tokens above.
    ASSERT_EQ (record.setFromToken (makeTokenWithPayload (R"({"sub":"u1","exp":9223372036854775})"), "a", "n"), "");
    EXPECT_EQ (record.getExpiryMs(), 9223372036854775000);

    const auto payload = decodeJwtPayload (makeExchangeToken ("u2", 1700000000));
    EXPECT_EQ (juce::JSON::toString (payload, true), R"({"sub": "u2", "exp": 1700000000})");
}

TEST_F (SignInRecords, NeedsTokenUserAndAccountToCountAsLogin)
{
    auto& record = VexmoorSignIn::accountSignIn;
    EXPECT_FALSE (record.hasLogin());
    // An empty record has expiry 0, and 0 is not later than 0.
    EXPECT_FALSE (record.expiresAfter (0));

    // An empty account name is no reason to refuse the token, but the record does not count as a
    // login until a name is there.
    ASSERT_EQ (record.setFromToken (makeExchangeToken ("u1", 1700000000), "", "Ann"), "");
    EXPECT_FALSE (record.hasLogin());

    ASSERT_EQ (record.setFromToken (makeExchangeToken ("u1", 1700000000), "ann@example.com", "Ann"), "");
    record.setIdentity ("3.1.1 2025.12");
    EXPECT_TRUE (record.hasLogin());

    // Unlike a refused token, clear also removes the names and the identity.
    record.clear();
    const auto cleared = record.snapshot();
    EXPECT_EQ (cleared.mToken + cleared.mUserId + cleared.mAccountName + cleared.mUserName + cleared.mIdentity, "");
    EXPECT_EQ (cleared.mExpiryMs, 0);

    // Clearing an already empty record must change nothing.
    record.clear();
    EXPECT_EQ (record.snapshot().mIdentity, "");
    EXPECT_FALSE (record.hasLogin());
}

TEST_F (SignInRecords, ShownNameAndUserIdComeFromTheRightRecord)
{
    struct Case
    {
        const char* userName;
        const char* accountName;
        const char* expected;
    };

    // A name that is empty or contains '#' is passed over. The user record is asked first, then
    // the account record by the same rule, and if neither has a usable name the result is empty:
    // "Ann#12" with "Bob" gives "Bob", "Ann#12" with "Bob#3" gives nothing.
    const Case cases[] = {
        { "Ann", "Bob", "Ann" },   { "", "Bob", "Bob" }, { "Ann#12", "Bob", "Bob" },
        { "Ann#12", "Bob#3", "" }, { "", "", "" },       { "#", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.userName) + " / " + c.accountName);
        // The two records get different user ids, so the checks after the loop can tell which one
        // answered.
        VexmoorSignIn::userSignIn.setFromToken (makeExchangeToken ("member-3", 1700000000), "ann@example.com",
                                                c.userName);
        VexmoorSignIn::accountSignIn.setFromToken (makeExchangeToken ("account-7", 1700000000), "ann@example.com",
                                                   c.accountName);
        EXPECT_EQ (VexmoorSignIn::currentUserName(), c.expected);
    }

    // With the user record empty, the id falls back to the account record. The name stays empty
    // because the last case left the account without one.
    VexmoorSignIn::userSignIn.clear();
    EXPECT_EQ (VexmoorSignIn::currentUserId(), "account-7");
    EXPECT_EQ (VexmoorSignIn::currentUserName(), "");

    VexmoorSignIn::accountSignIn.clear();
    EXPECT_EQ (VexmoorSignIn::currentUserId(), "");
}
TEST_F (SignInRecords, ReadersNeverSeeAHalfWrittenRecord)
{
    const auto tokenA = makeExchangeToken ("user-a", 1700000000);
    const auto tokenB = makeExchangeToken ("user-b", 1800000000);
    std::atomic<bool> done { false };

    std::thread writer (
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                // The record goes by i modulo 2 and the action by i modulo 3, so any six steps in
                // a row put both records through clearing, token A and token B.
                auto& record = i % 2 == 0 ? VexmoorSignIn::accountSignIn : VexmoorSignIn::userSignIn;
                if (i % 3 == 0)
                    record.clear();
                else if (i % 3 == 1)
                    record.setFromToken (tokenA, "a@example.com", "A");
                else
                    record.setFromToken (tokenB, "b@example.com", "B");
            }
            done = true;
        });

    int torn = 0;
    while (! done)
    {
        for (auto* record : { &VexmoorSignIn::accountSignIn, &VexmoorSignIn::userSignIn })
        {
            const auto state = record->snapshot();
            // A state must be wholly signed out, wholly A or wholly B. A token of one login next
            // to the user id or name of the other would mean the fields were not written and read
            // as one unit.
            const bool consistent = (state.mToken.isEmpty() && state.mUserId.isEmpty() && state.mExpiryMs == 0)
                                    || (state.mToken == tokenA && state.mUserId == "user-a" && state.mUserName == "A")
                                    || (state.mToken == tokenB && state.mUserId == "user-b" && state.mUserName == "B");
            torn += consistent ? 0 : 1;
        }
        // This call may consult both records while the writer changes them, yet it must give a
        // whole name or none.
        const auto name = VexmoorSignIn::currentUserName();
        torn += (name.empty() || name == "A" || name == "B") ? 0 : 1;
    }
    // The thread uses locals by reference and must be joined before it is destroyed, or the
    // program terminates.
    writer.join();

    EXPECT_EQ (torn, 0);
}
} // namespace
