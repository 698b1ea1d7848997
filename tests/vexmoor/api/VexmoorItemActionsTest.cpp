#include "ExchangeFixture.h"

#include "api/VexmoorActionRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using ItemActions = kestrune::test::ExchangeFixture;
using kestrune::test::MultipartPart;
using kestrune::test::RecordedRequest;
using kestrune::test::ScriptedReply;

std::vector<std::string> contentTypes (const RecordedRequest& request)
{
    return request.headerValues ("Content-Type");
}

TEST (ItemActionPaths, EscapesOneSegmentAndLeavesPlainIdsAlone)
{
    struct Case
    {
        const char* text;
        const char* escaped;
    };

    const Case cases[] = {
        { "64f1c2a9e3b", "64f1c2a9e3b" },
        { "a-b_c.d", "a-b_c.d" },
        { "Ann Lee", "Ann%20Lee" },
        { "Zoë Ørsted", "Zo%C3%AB%20%C3%98rsted" },
        { "a/b", "a%2Fb" },
        { "a?b#c", "a%3Fb%23c" },
        { "..", "%2E%2E" },
        { ".", "%2E" },
        { "../x", "..%2Fx" },
        { "...", "..." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VexmoorClient::escapePathSegment (juce::String::fromUTF8 (c.text)), c.escaped) << c.text;
}

TEST_F (ItemActions, SendsEachOperationWithItsVerbPathAndRecord)
{
    struct Case
    {
        const char* what;
        std::function<juce::String (const VexmoorClient&)> call;
        const char* method;
        const char* target;
        bool accountRecord;
    };

    const Case cases[] = {
        { "bookmark",
          [] (const VexmoorClient& c) {
              return c.bookmarkEntity ({ "64f1c", false }, nullptr);
          },
          "POST", "/v1/actions/bookmark/64f1c", false },
        { "remove bookmark",
          [] (const VexmoorClient& c) {
              return c.removeBookmark ({ "64f1c", true }, nullptr);
          },
          "DELETE", "/v1/actions/bookmark/64f1c", false },
        { "bookmark of a hostile id",
          [] (const VexmoorClient& c) {
              return c.bookmarkEntity ({ "../user_info?x=1#y", false }, nullptr);
          },
          "POST", "/v1/actions/bookmark/..%2Fuser_info%3Fx%3D1%23y", false },
        { "bookmark of a dot-dot id",
          [] (const VexmoorClient& c) {
              return c.bookmarkEntity ({ "..", false }, nullptr);
          },
          "POST", "/v1/actions/bookmark/%2E%2E", false },
        { "download by GET",
          [] (const VexmoorClient& c)
          {
              VexmoorDownloadUrls urls;
              return c.requestDownloadUrls ({ "64f1c", true }, urls);
          },
          "GET", "/v1/actions/download/64f1c", false },
        { "download by POST",
          [] (const VexmoorClient& c)
          {
              VexmoorDownloadUrls urls;
              return c.requestDownloadUrls ({ "64f1c", false }, urls);
          },
          "POST", "/v1/actions/download/64f1c", false },
        { "follow with a space", [] (const VexmoorClient& c) { return c.followUser ("Ann Lee", nullptr); }, "POST",
          "/v1/user_actions/follow/Ann%20Lee", false },
        { "unfollow with non-ASCII letters",
          [] (const VexmoorClient& c) { return c.unfollowUser (juce::String::fromUTF8 ("Zoë"), nullptr); }, "DELETE",
          "/v1/user_actions/follow/Zo%C3%AB", false },
        { "magic link",
          [] (const VexmoorClient& c)
          {
              VexmoorMagicLink link;
              return c.requestMagicLink (link);
          },
          "POST", "/v1/magic_link", true },
        { "eula",
          [] (const VexmoorClient& c)
          {
              VexmoorEula eula;
              return c.getEula ("ce_artist_agreement", eula);
          },
          "GET", "/v1/eula?product_type=kestrune&name=ce_artist_agreement", true },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
        service.answer ({ 200, "{}" });

    for (const auto& c : cases)
        EXPECT_EQ (c.call (client), "") << c.what;

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), std::size (cases));
    for (size_t i = 0; i < requests.size(); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        EXPECT_EQ (requests[i].method, cases[i].method);
        EXPECT_EQ (requests[i].target, cases[i].target);
        EXPECT_EQ (requests[i].body, "");
        EXPECT_EQ (contentTypes (requests[i]), std::vector<std::string> { "application/json" });
        const auto& token = cases[i].accountRecord ? accountToken : userToken;
        EXPECT_EQ (requests[i].headerValues ("authorization"),
                   std::vector<std::string> { "Bearer " + token.toStdString() });
    }
}

TEST_F (ItemActions, UserInfoIsAMultipartFormWithThePlaceholderAlwaysFirst)
{
    const juce::MemoryBlock picture ("\xFF\xD8\xFF\x00jpeg\r\n--tail", 16);

    struct Case
    {
        const char* what;
        VexmoorUserInfoUpdate update;
        std::vector<MultipartPart> parts;
    };

    const MultipartPart placeholder { "placeholder", "placeholder", "application/octet-stream", "" };
    const MultipartPart bio { "bio", "", "", "Mixing engineer, Zoë's studio" };
    const MultipartPart pic { "profile_pic", "profile_pic", "application/octet-stream",
                              std::string ((const char*) picture.getData(), picture.getSize()) };

    const Case cases[] = {
        { "neither", {}, { placeholder } },
        { "bio only",
          { juce::String::fromUTF8 ("Mixing engineer, Zoë's studio"), std::nullopt },
          { bio, placeholder } },
        { "picture only", { std::nullopt, picture }, { placeholder, pic } },
        { "both", { juce::String::fromUTF8 ("Mixing engineer, Zoë's studio"), picture }, { bio, placeholder, pic } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.answer ({ 200, "{}" });
        int status = 0;
        EXPECT_EQ (client.updateUserInfo (c.update, &status), "");
        EXPECT_EQ (status, 200);

        const auto request = service.requests().back();
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.target, "/v1/user_info");
        EXPECT_TRUE (request.multipart);
        ASSERT_EQ (contentTypes (request).size(), 1u);
        EXPECT_EQ (contentTypes (request)[0].rfind ("multipart/form-data; boundary=", 0), 0u);

        ASSERT_EQ (request.parts.size(), c.parts.size());
        for (size_t i = 0; i < c.parts.size(); ++i)
        {
            EXPECT_EQ (request.parts[i].name, c.parts[i].name);
            EXPECT_EQ (request.parts[i].fileName, c.parts[i].fileName);
            EXPECT_EQ (request.parts[i].contentType, c.parts[i].contentType);
            EXPECT_EQ (request.parts[i].content, c.parts[i].content);
        }
    }
}

TEST_F (ItemActions, DownloadRepliesFillTheRecordByShape)
{
    struct Case
    {
        const char* what;
        ScriptedReply reply;
        const char* expectedText;
        const char* expectedUrl;
        std::vector<juce::String> expectedUrls;
    };

    const Case cases[] = {
        { "only url", { 200, R"({"url":"https://cdn.example/a.zip"})" }, "", "https://cdn.example/a.zip", {} },
        { "only urls",
          { 200, R"({"urls":["https://cdn.example/1","https://cdn.example/2"]})" },
          "",
          "",
          { "https://cdn.example/1", "https://cdn.example/2" } },
        { "both", { 200, R"({"url":"u","urls":["v"]})" }, "", "u", { "v" } },
        { "urls a string", { 200, R"({"urls":"https://cdn.example/1"})" }, "", "", {} },
        { "neither", { 200, "{}" }, "", "", {} },
        { "an array", { 200, R"(["https://cdn.example/1"])" }, "Invalid response", "", {} },
        { "not JSON", { 200, "<html>ok</html>", "text/html" }, "Invalid response", "", {} },
        { "a failure keeps the old values",
          { 404, R"({"detail":"Item not found"})" },
          "Item not found",
          "old",
          { "old-1" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.answer (c.reply);
        VexmoorDownloadUrls urls;
        urls.mUrl = "old";
        urls.mUrls = { "old-1" };

        EXPECT_EQ (client.requestDownloadUrls ({ "64f1c", true }, urls), c.expectedText);
        EXPECT_EQ (urls.mUrl, c.expectedUrl);
        EXPECT_EQ (urls.mUrls, c.expectedUrls);
        EXPECT_EQ (urls.mStatusCode, c.reply.status);
    }
}

TEST (ItemActionTransport, ARefusedSecondDownloadKeepsTheFirstAddresses)
{
    const kestrune::test::RefusingPort nobody;
    kestrune::test::FakeExchangeService service;
    const VexmoorClient reachable (kestrune::test::endpointsFor (service.baseUrl()));
    const VexmoorClient unreachable (
        kestrune::test::endpointsFor ("http://127.0.0.1:" + std::to_string (nobody.port())));

    service.answer ({ 200, R"({"url":"first","urls":["a","b"]})" });
    VexmoorDownloadUrls urls;
    ASSERT_EQ (reachable.requestDownloadUrls ({ "1", true }, urls), "");

    EXPECT_TRUE (unreachable.requestDownloadUrls ({ "2", true }, urls).startsWith ("An error has occurred"));
    EXPECT_EQ (urls.mUrl, "first");
    EXPECT_EQ (urls.mUrls, (std::vector<juce::String> { "a", "b" }));

    service.answer ({ 200, R"({"urls":["c"]})" });
    EXPECT_EQ (reachable.requestDownloadUrls ({ "3", true }, urls), "");
    EXPECT_EQ (urls.mUrl, "");
    EXPECT_EQ (urls.mUrls, (std::vector<juce::String> { "c" }));
}

TEST (UserLists, ReadsAnArrayOfUserObjects)
{
    const VexmoorClient client (kestrune::test::endpointsFor ("http://127.0.0.1:1"));

    struct Case
    {
        const char* reply;
        const char* expectedText;
        std::vector<std::string> expectedNames;
    };

    const Case cases[] = {
        { "[]", "", {} },
        { R"([{"name":"Ann"},{"name":"Bo","num_followers":3}])", "", { "Ann", "Bo" } },
        { R"([{"name":"Ann"},7])", "Failed parsing response", { "Ann" } },
        { R"([{"name":"Ann"},null,{"name":"Bo"}])", "Failed parsing response", { "Ann" } },
        { R"({"users":[{"name":"Ann"}]})", "Failed parsing response", {} },
        { R"("Ann")", "Failed parsing response", {} },
        { "null", "Failed parsing response", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply);
        VexmoorUserList list;
        EXPECT_EQ (client.parseUserInfoList (juce::JSON::parse (c.reply), list), c.expectedText);

        std::vector<std::string> names;
        for (const auto& user : list.mUsers)
            names.push_back (user.mName);
        EXPECT_EQ (names, c.expectedNames);
    }
}

TEST_F (ItemActions, MagicLinkRepliesByShape)
{
    struct Case
    {
        ScriptedReply reply;
        const char* expectedText;
        const char* expectedUrl;
    };

    const Case cases[] = {
        { { 200, R"({"url":"https://vexmoor.example/magic/abc"})" }, "", "https://vexmoor.example/magic/abc" },
        { { 200, "{}" }, "", "" },
        { { 201, R"({"url":42})" }, "", "42" },
        { { 200, R"(["https://vexmoor.example/magic/abc"])" }, "Invalid response", "" },
        { { 200, "" }, "Invalid response", "" },
        { { 403, R"({"detail":"Not allowed"})" }, "Not allowed", "kept" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply.body);
        service.answer (c.reply);
        VexmoorMagicLink link;
        link.mUrl = "kept";
        EXPECT_EQ (client.requestMagicLink (link), c.expectedText);
        EXPECT_EQ (link.mUrl, c.expectedUrl);
        EXPECT_EQ (link.mStatusCode, c.reply.status);
    }
}

TEST_F (ItemActions, EulaRepliesByShape)
{
    struct Case
    {
        const char* reply;
        const char* expectedText;
        VexmoorEula expected;
    };

    const Case cases[] = {
        { R"({"id":"e1","name":"ce_faq","contents":"# FAQ\n","version":3})",
          "",
          { 200, {}, "e1", "ce_faq", "# FAQ\n", 3 } },
        { R"({"id":17,"name":"ce_faq","contents":"x"})", "", { 200, {}, "17", "ce_faq", "x", 0 } },
        { "{}", "", { 200, {}, "", "", "", 0 } },
        { R"([{"id":"e1"}])", "Invalid response", { 200, {}, "", "", "", 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply);
        service.answer ({ 200, c.reply });
        VexmoorEula eula;
        EXPECT_EQ (client.getEula ("ce_faq", eula), c.expectedText);
        EXPECT_EQ (eula.mStatusCode, c.expected.mStatusCode);
        EXPECT_EQ (eula.mId, c.expected.mId);
        EXPECT_EQ (eula.mName, c.expected.mName);
        EXPECT_EQ (eula.mContents, c.expected.mContents);
        EXPECT_EQ (eula.mVersion, c.expected.mVersion);
    }

    // "product_type" first, then "name", whatever the name holds.
    service.answer ({ 200, "{}" });
    VexmoorEula eula;
    EXPECT_EQ (client.getEula ("ce faq&x=1", eula), "");
    EXPECT_EQ (service.requests().back().target, "/v1/eula?product_type=kestrune&name=ce%20faq%26x%3D1");
}
} // namespace
