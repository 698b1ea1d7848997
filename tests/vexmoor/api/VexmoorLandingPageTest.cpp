/*
 * Checks the combined request that fetches several listings, discover items and creators in one
 * POST. queryOf builds the queries, client.getLandingPage turns each into one object in
 * preset_requests, and membersOf flattens a parsed object so that names, values and order can be
 * compared together. The reply tests feed answers through the fixture's service and compare both
 * the returned text, empty on success, and what the result holds, since a failure keeps the parts
 * read before it.
 */
#include "ExchangeFixture.h"

#include "api/VexmoorItemsQuery.h"
#include "api/VexmoorLandingPageResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using LandingPage = kestrune::test::ExchangeFixture;

// Page 1 and a size of 12 are fixed, and the expected objects below rely on them. Search and user
// go through UTF-8 conversion because one caller passes "Zoë"; the types used here are ASCII and
// are assigned as they are.
VexmoorItemsQuery queryOf (int sortKind, const char* search = "", const char* user = "", const char* type = "")
{
    VexmoorItemsQuery query;
    query.mPage = 1;
    query.mPageSize = 12;
    query.mSortKind = sortKind;
    query.mSearch = juce::String::fromUTF8 (search);
    query.mUserName = juce::String::fromUTF8 (user);
    query.mEntityType = type;
    return query;
}

/** The object's members as "name=value" in their order on the wire. */
std::vector<std::string> membersOf (const juce::var& object)
{
    std::vector<std::string> members;
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            members.push_back (property.name.toString().toStdString() + "="
                               + juce::JSON::toString (property.value, true).toStdString());
    return members;
}

// Both lists are required by the reader even when they are empty; top_creators can be left out.
const char* const emptyReply = R"({"preset_results":[],"discover_items":[]})";

TEST_F (LandingPage, SendsOneQueryObjectPerQueryWithOnlyTheSetMembers)
{
    service.answer ({ 200, emptyReply });
    VexmoorLandingPageResult result;
    ASSERT_EQ (
        client.getLandingPage ({ queryOf (5), queryOf (6, "warm tape", "Zoë", "compressor"), queryOf (7) }, result),
        "");

    // Three queries still make a single request. It carries the user record's token, and this call
    // has no argument to choose another.
    const auto request = onlyRequest();
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.target, "/v1/presets/multiple_with_discover");
    EXPECT_EQ (request.headerValues ("Content-Type"), std::vector<std::string> { "application/json" });
    EXPECT_EQ (request.headerValues ("authorization"),
               std::vector<std::string> { "Bearer " + userToken.toStdString() });

    // The body is JUCE's multi-line form.
    EXPECT_NE (request.body.find ('\n'), std::string::npos);
    // Parsing the body makes the checks that follow independent of its line breaks and
    // indentation.
    const auto body = juce::JSON::parse (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
    const auto top = membersOf (body);
    ASSERT_EQ (top.size(), 2u);
    // rfind from position 0 is a starts-with test. Only the name is checked here, because the
    // value is the whole array examined below.
    EXPECT_EQ (top[0].rfind ("preset_requests=", 0), 0u);
    EXPECT_EQ (top[1], "discover_product_type=\"kestrune\"");

    // getArray gives null for a value that is not an array, so this check and the count must both
    // hold before the elements are indexed.
    const auto* queries = body["preset_requests"].getArray();
    ASSERT_NE (queries, nullptr);
    ASSERT_EQ (queries->size(), 3);

    // Kind 5 raises neither flag, 6 raises from_followed_users and 7 raises featured. Members that
    // are empty in the query are absent, not sent as empty texts. When set they come straight
    // after product_type as entity_type, user_name, search, unlike the listing's target, where
    // they follow the sort in the reverse order.
    const std::vector<std::vector<std::string>> expected {
        { "product_type=\"kestrune\"", "group_folders=true", "from_followed_users=false", "featured=false",
          "sort=\"desc_popularity\"", "page=1", "page_size=12" },
        { "product_type=\"kestrune\"", "entity_type=\"compressor\"", "user_name=\"Zo\\u00eb\"", "search=\"warm tape\"",
          "group_folders=true", "from_followed_users=true", "featured=false", "sort=\"desc_datetime\"", "page=1",
          "page_size=12" },
        { "product_type=\"kestrune\"", "group_folders=true", "from_followed_users=false", "featured=true",
          "sort=\"desc_datetime\"", "page=1", "page_size=12" },
    };
    // juce::Array is indexed by int and std::vector by size_t, hence the cast.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (membersOf ((*queries)[i]), expected[(size_t) i]) << "query " << i;

    // The hyphenated spelling belongs to the listing's target; in this body the same number is
    // page_size.
    EXPECT_EQ (request.body.find ("page-size"), std::string::npos);
}

TEST_F (LandingPage, AnEmptyQueryListStillReadsItemsAndCreators)
{
    service.answer ({ 200, R"({"preset_results":[],"discover_items":[{"item_type":"downloadable_pack","title":"Tape"}],
                              "top_creators":[{"name":"Ann"}]})" });
    VexmoorLandingPageResult result;
    ASSERT_EQ (client.getLandingPage ({}, result), "");

    // Without queries, preset_requests is still sent as an empty array. If the member were
    // dropped, the null check below would fail.
    const auto body = juce::JSON::parse (juce::String (onlyRequest().body));
    ASSERT_NE (body["preset_requests"].getArray(), nullptr);
    EXPECT_TRUE (body["preset_requests"].getArray()->isEmpty());

    EXPECT_EQ (result.mPresetResults.size(), 0);
    ASSERT_EQ (result.mDiscoverItems.size(), 1u);
    EXPECT_EQ (result.mDiscoverItems[0].mTitle, "Tape");
    ASSERT_EQ (result.mTopCreators.size(), 1u);
    EXPECT_EQ (result.mTopCreators[0].mName, "Ann");
}

TEST_F (LandingPage, ReadsRepliesByShape)
{
    // One well-formed page shared by several rows, so their outcome rests on what is put beside
    // it.
    const std::string page = R"({"page_size":12,"current_page":1,"total_pages":3,"items":[{"id":"p1","name":"Warm"}]})";
    const std::string presetItem = R"({"item_type":"preset","title":"Warm","release_date":"2025-11-02",
        "image":"w.png","image_url":"https://cdn.example/w.png","show_release_date":true,"preset":{"id":"p9","name":"Warm"}})";

    struct Case
    {
        const char* what;
        // Owns its text, because many rows join pieces with + and a pointer into such a temporary
        // would dangle once the row is built.
        std::string reply;
        const char* expectedText;
        // Pages held after the call, including those kept when it returns an error.
        int pages;
        /** Item type and whether it carries a preset, per discover item read. */
        std::vector<std::pair<DiscoverItemType, bool>> items;
        int creators;
    };

    // Preset results are read before discover items, so an unknown item_type after one good page
    // leaves that page and no item. Types match by exact case: "Preset" is refused. A preset
    // object is kept for a preset item but dropped for a pack, and a preset item with a null or
    // absent preset is accepted with mPreset empty. A top_creators that is a string or a number is
    // ignored, yet a number inside the array is an error, and the creator before it, Ann, stays.
    const Case cases[] = {
        { "three empty lists", emptyReply, "", 0, {}, 0 },
        { "pages, a preset item and creators",
          R"({"preset_results":[)" + page + "," + page + R"(],"discover_items":[)" + presetItem
              + R"(],"top_creators":[{"name":"Ann"},{"name":"Bo"}]})",
          "",
          2,
          { { DiscoverItemType::Preset, true } },
          2 },
        { "a pack with a preset object keeps none",
          R"({"preset_results":[],"discover_items":[{"item_type":"downloadable_pack","preset":{"id":"p9"}}]})",
          "",
          0,
          { { DiscoverItemType::DownloadablePack, false } },
          0 },
        { "a preset item with a null preset",
          R"({"preset_results":[],"discover_items":[{"item_type":"preset","preset":null}]})",
          "",
          0,
          { { DiscoverItemType::Preset, false } },
          0 },
        { "a preset item without a preset",
          R"({"preset_results":[],"discover_items":[{"item_type":"preset"}]})",
          "",
          0,
          { { DiscoverItemType::Preset, false } },
          0 },
        { "an unknown item type after a page",
          R"({"preset_results":[)" + page + R"(],"discover_items":[{"item_type":"trace_pack"}]})",
          "Invalid item type in response",
          1,
          {},
          0 },
        { "an item type in capitals",
          R"({"preset_results":[],"discover_items":[{"item_type":"Preset"}]})",
          "Invalid item type in response",
          0,
          {},
          0 },
        { "top_creators a string", R"({"preset_results":[],"discover_items":[],"top_creators":"Ann"})", "", 0, {}, 0 },
        { "top_creators a number", R"({"preset_results":[],"discover_items":[],"top_creators":3})", "", 0, {}, 0 },
        { "a number among the creators",
          R"({"preset_results":[],"discover_items":[],"top_creators":[{"name":"Ann"},3]})",
          "Invalid response",
          0,
          {},
          1 },
        { "an array reply", "[]", "Invalid response", 0, {}, 0 },
        { "no preset_results", R"({"discover_items":[]})", "Invalid response - missing preset_results", 0, {}, 0 },
        { "preset_results an object",
          R"({"preset_results":{},"discover_items":[]})",
          "Invalid response - missing preset_results",
          0,
          {},
          0 },
        { "a page that is a number",
          R"({"preset_results":[)" + page + R"(,1],"discover_items":[]})",
          "Invalid response",
          1,
          {},
          0 },
        { "a page whose items are not an array",
          R"({"preset_results":[{"items":{}}],"discover_items":[]})",
          "Invalid response",
          0,
          {},
          0 },
        { "no discover_items", R"({"preset_results":[]})", "Invalid response - missing discover_items", 0, {}, 0 },
        { "a discover item that is a text",
          R"({"preset_results":[],"discover_items":["preset"]})",
          "Invalid response",
          0,
          {},
          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A reply with status 201 is read as a success, and the exact status is stored.
        service.answer ({ 201, c.reply });
        VexmoorLandingPageResult result;
        // One query is sent whatever the row, yet replies with none, one or two pages are
        // accepted: the number of pages is not matched to the number of queries.
        EXPECT_EQ (client.getLandingPage ({ queryOf (5) }, result), c.expectedText);
        EXPECT_EQ (result.mStatusCode, 201);
        EXPECT_EQ (result.mPresetResults.size(), c.pages);
        // Fatal, since the loop below indexes both lists by the expected size. It leaves the whole
        // test, so the rows after a mismatch are not run.
        ASSERT_EQ (result.mDiscoverItems.size(), c.items.size());
        for (size_t i = 0; i < c.items.size(); ++i)
        {
            EXPECT_EQ (result.mDiscoverItems[i].mItemType, c.items[i].first);
            EXPECT_EQ (result.mDiscoverItems[i].mPreset.has_value(), c.items[i].second);
        }
        EXPECT_EQ ((int) result.mTopCreators.size(), c.creators);
    }
}

TEST_F (LandingPage, ReadsADiscoverItemsMembers)
{
    service.answer ({ 200, R"({"preset_results":[],"discover_items":[{"item_type":"preset","title":"Warm",
        "release_date":"2025-11-02T10:00:00Z","image":"w.png","image_url":"https://cdn.example/w.png",
        "show_release_date":true,"preset":{"id":"p9","name":"Warm Tape"}},{"item_type":"downloadable_pack"}]})" });

    VexmoorLandingPageResult result;
    ASSERT_EQ (client.getLandingPage ({}, result), "");
    ASSERT_EQ (result.mDiscoverItems.size(), 2u);

    const auto& item = result.mDiscoverItems[0];
    EXPECT_EQ (item.mTitle, "Warm");
    // The date stays the text that was received, time and zone included.
    EXPECT_EQ (item.mReleaseDate, "2025-11-02T10:00:00Z");
    EXPECT_EQ (item.mImage, "w.png");
    EXPECT_EQ (item.mImageUrl, "https://cdn.example/w.png");
    EXPECT_TRUE (item.mShowReleaseDate);
    // Must hold before the preset is dereferenced below.
    ASSERT_TRUE (item.mPreset.has_value());
    EXPECT_EQ (item.mPreset->mId, "p9");

    // The second item has nothing but its type. It is still accepted, with an empty title and a
    // false flag.
    const auto& bare = result.mDiscoverItems[1];
    EXPECT_EQ (bare.mTitle, "");
    EXPECT_FALSE (bare.mShowReleaseDate);
}
} // namespace
