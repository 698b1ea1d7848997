/*
 * Checks how a paged listing request is built, authorised and read back. The tests queue one
 * answer per call on the fixture's service, call client.getPresets, then look at the recorded
 * requests or at the filled page. An empty return text means success; otherwise the text describes
 * the failure and the page may hold what was read before it. The last argument of getPresets picks
 * the sign-in record: true for the account's, false for the user's. Those records are static, so
 * clearing one changes what the calls after it send.
 */
#include "ExchangeFixture.h"

#include "api/VexmoorItemsPage.h"
#include "api/VexmoorItemsQuery.h"
#include "api/VexmoorPresetsRequest.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using ItemListing = kestrune::test::ExchangeFixture;

// Covers a numeric and a text id, a folder with one child, and a profile. The id 11 is a JSON
// number that has to come out as the text "11".
const char* const onePage = R"({"current_page": 1, "page_size": 8, "total_pages": 3,
    "items": [{"id": 11, "name": "Warm Bus", "entity_type": "preset"},
              {"id": "f2", "name": "Drums", "entity_type": "folder", "children_presets": [{"id": "c1"}]}],
    "user_info": {"name": "ann", "preset_count": 2}})";

// Leaves search, user name and type empty, which keeps those three parameters out of the request;
// a test that needs them sets them afterwards.
VexmoorItemsQuery queryOf (int page, int pageSize, int sortKind)
{
    VexmoorItemsQuery query;
    query.mPage = page;
    query.mPageSize = pageSize;
    query.mSortKind = sortKind;
    return query;
}

TEST_F (ItemListing, SendsEachSortKindAsItsParameters)
{
    struct Case
    {
        int sortKind;
        const char* followed;
        const char* featured;
        const char* sort;
    };

    // Kinds 6 and 7 sort by date like kind 3 but also raise one flag each: 6 gives
    // from_followed_users=true, 7 gives featured=true. The values 11 and -1, outside the run 0 to
    // 10, give desc_popularity, the same text as kinds 0 and 5.
    const Case cases[] = {
        { 0, "false", "false", "desc_popularity" },  { 1, "false", "false", "desc_relevance" },
        { 2, "false", "false", "asc_relevance" },    { 3, "false", "false", "desc_datetime" },
        { 4, "false", "false", "asc_datetime" },     { 5, "false", "false", "desc_popularity" },
        { 6, "true", "false", "desc_datetime" },     { 7, "false", "true", "desc_datetime" },
        { 8, "false", "false", "desc_liked" },       { 9, "false", "false", "desc_bookmarked" },
        { 10, "false", "false", "desc_hotness" },    { 11, "false", "false", "desc_popularity" },
        { -1, "false", "false", "desc_popularity" },
    };

    // One answer is queued and one call made per row, so the recorded requests line up with the
    // rows by index in the second loop.
    for (const auto& c : cases)
    {
        service.answer ({ 200, onePage });
        VexmoorItemsPage result;
        EXPECT_EQ (client.getPresets (queryOf (1, 8, c.sortKind), result, false), "") << c.sortKind;
    }

    const auto requests = service.requests();
    // Fatal, because the loop below indexes the requests by row and would read past the end if one
    // were missing.
    ASSERT_EQ (requests.size(), std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ (requests[i].method, "GET");
        // The target is compared whole, so the order of the parameters is fixed too, and both
        // flags are sent even when false.
        EXPECT_EQ (requests[i].target, std::string ("/v1/presets?product_type=kestrune&group_folders=true&page=1")
                                           + "&page-size=8&from_followed_users=" + c.followed
                                           + "&featured=" + c.featured + "&sort=" + c.sort)
            << "sort kind " << c.sortKind;
    }
}

TEST_F (ItemListing, AddsSearchUserAndTypeAfterTheSortEscaped)
{
    struct Case
    {
        const char* search;
        const char* userName;
        const char* entityType;
        const char* tail;
    };

    // An empty text drops its parameter entirely. The others follow the sort as search, user_name,
    // entity_type. Escaping works on UTF-8 bytes: ü becomes %C3%BC, a space %20 and a plus %2B,
    // since a bare plus could be read back as a space. The marks - _ . ~ pass unchanged.
    const Case cases[] = {
        { "", "abc", "preset", "&user_name=abc&entity_type=preset" },
        { "drum & bass", "", "", "&search=drum%20%26%20bass" },
        { "50% + 1 = ü/é?#", "a b", "pack",
          "&search=50%25%20%2B%201%20%3D%20%C3%BC%2F%C3%A9%3F%23&user_name=a%20b"
          "&entity_type=pack" },
        { "x_y-z.~", "", "folder", "&search=x_y-z.~&entity_type=folder" },
    };

    for (const auto& c : cases)
    {
        service.answer ({ 200, onePage });
        auto query = queryOf (2, 24, 1);
        // juce::String's plain char constructor expects ASCII, so the row holding ü and é has to
        // be converted from UTF-8 explicitly.
        query.mSearch = juce::String::fromUTF8 (c.search);
        query.mUserName = c.userName;
        query.mEntityType = c.entityType;
        VexmoorItemsPage result;
        EXPECT_EQ (client.getPresets (query, result, true), "") << c.search;
    }

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (requests[i].target, std::string ("/v1/presets?product_type=kestrune&group_folders=true&page=2")
                                           + "&page-size=24&from_followed_users=false&featured=false"
                                           + "&sort=desc_relevance" + cases[i].tail);

    // Looks at the derived request directly: empty texts in the query become unset optionals, not
    // optionals holding an empty text.
    const auto derived = VexmoorPresetsRequest::fromQuery ("kestrune", queryOf (1, 8, 9));
    EXPECT_FALSE (derived.mSearch.has_value() || derived.mUserName.has_value() || derived.mEntityType.has_value());
    EXPECT_TRUE (derived.mGroupFolders);
    EXPECT_EQ (derived.mPage, 1);
    EXPECT_EQ (derived.mPageSize, 8);
    EXPECT_EQ (derived.mSort, "desc_bookmarked");
}

TEST_F (ItemListing, AuthorisesWithTheRecordItsCallerChose)
{
    // With the user record emptied and the account record still signed in, the two calls below
    // cannot pass by sending the same token.
    VexmoorSignIn::userSignIn.clear();

    service.answer ({ 200, onePage });
    service.answer ({ 200, onePage });
    VexmoorItemsPage result;
    EXPECT_EQ (client.getPresets (queryOf (1, 8, 5), result, true), "");
    EXPECT_EQ (client.getPresets (queryOf (1, 8, 5), result, false), "");

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].headerValues ("authorization"),
               std::vector<std::string> { "Bearer " + accountToken.toStdString() });
    // A signed-out record still sends the line, with nothing after "Bearer".
    const auto empty = requests[1].headerValues ("authorization");
    // Fatal before indexing. The trim below accepts the value with or without the space that
    // separates the scheme from the empty token.
    ASSERT_EQ (empty.size(), 1u);
    EXPECT_EQ (juce::String (empty[0]).trimEnd(), "Bearer");
}

TEST_F (ItemListing, ReadsThePageOrRefusesIt)
{
    // JUCE's parser recursed once per level and overflowed the host's stack.
    const auto deeplyNested = std::string (100000, '[') + std::string (100000, ']');

    // Each item read becomes a record many times its text: under the size cap a page could ask for gigabytes.
    std::string crowded = R"({"current_page": 2, "items": [{})";
    // The text above already opens with one item, so counting from 1 adds 199,999 more and makes
    // 200,000.
    for (int i = 1; i < 200000; ++i)
        crowded += ",{}";
    crowded += R"(], "user_info": {}})";

    struct Case
    {
        const char* what;
        int status;
        // Only a pointer, so deeplyNested and crowded must stay alive until the loop over the rows
        // is done.
        const char* body;
        const char* expectedText;
        /** Page after the call: current page, number of items, whether a profile was read. A page left
            untouched keeps the -1 it started with. */
        int currentPage;
        int items;
        bool userInfo;
    };

    // The page is filled as it is read, and a failure does not roll it back. In the row with "x"
    // among the items, the page number and the first item are kept, "x" ends the reading and
    // user_info is not reached, hence 2, 1, false. The overfull list stops at
    // VexmoorPage::maxItems in the same way. A 404 gives its detail text; the 500 row gives a
    // fixed text although its body is a valid page.
    const Case cases[] = {
        { "a page", 200, onePage, "", 1, 2, true },
        { "no items", 200, R"({"current_page": 4, "items": []})", "", 4, 0, false },
        { "an array", 200, R"([{"id": 1}])", "Invalid response", -1, 0, false },
        { "not JSON", 200, "<html>maintenance</html>", "Invalid response", -1, 0, false },
        { "nested 100,000 levels deep", 200, deeplyNested.c_str(), "Invalid response", -1, 0, false },
        { "no body", 204, "", "Invalid response", -1, 0, false },
        { "items missing", 200, R"({"current_page": 2})", "Invalid response", 2, 0, false },
        { "a text among the items", 200, R"({"current_page": 2, "items": [{"id": 1}, "x"], "user_info": {}})",
          "Invalid response", 2, 1, false },
        { "far too many items", 200, crowded.c_str(), "Invalid response", 2, VexmoorPage::maxItems, false },
        { "a service error", 404, R"({"detail": "No such user"})", "No such user", -1, 0, false },
        { "a server error", 500, onePage, "Unexpected server error. Please try again later.", -1, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.answer ({ c.status, c.body });
        VexmoorItemsPage result;
        result.mPage.mCurrentPage = -1;
        // The message belongs to the caller: an error is handed back as the return text and must
        // leave this member alone.
        result.mMessage = "mine";

        EXPECT_EQ (client.getPresets (queryOf (1, 8, 5), result, false), c.expectedText);
        // The status is recorded for refused replies as well as for good ones.
        EXPECT_EQ (result.mStatusCode, c.status);
        EXPECT_EQ (result.mMessage, "mine");
        EXPECT_EQ (result.mPage.mCurrentPage, c.currentPage);
        EXPECT_EQ (result.mPage.mItems.size(), c.items);
        EXPECT_EQ (result.mPage.mUserInfo != nullptr, c.userInfo);
    }

    // Checks the members for which the table has no column, using a fresh result.
    service.answer ({ 200, onePage });
    VexmoorItemsPage result;
    ASSERT_EQ (client.getPresets (queryOf (1, 8, 5), result, false), "");
    EXPECT_EQ (result.mPage.mPageSize, 8);
    EXPECT_EQ (result.mPage.mTotalPages, 3);
    EXPECT_EQ (result.mPage.mItems[0].mId, "11");
    EXPECT_EQ (result.mPage.mItems[1].mChildrenPresets.size(), 1u);
    EXPECT_EQ (result.mPage.mUserInfo->mPresetCount, 2);
}

TEST_F (ItemListing, SignsOutTheChosenRecordOn401)
{
    service.answer ({ 401, R"({"detail": "Session ended"})" });
    VexmoorItemsPage result;
    // Passing true ties the 401 to the account record, so that one loses its login while the
    // user's stays signed in. The detail text is still returned.
    EXPECT_EQ (client.getPresets (queryOf (1, 8, 5), result, true), "Session ended");
    EXPECT_EQ (result.mStatusCode, 401);
    EXPECT_FALSE (VexmoorSignIn::accountSignIn.hasLogin());
    EXPECT_TRUE (VexmoorSignIn::userSignIn.hasLogin());
}
} // namespace
