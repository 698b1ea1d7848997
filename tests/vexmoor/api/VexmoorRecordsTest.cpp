/*
 * Checks the record readers on their own, without a client or a service. parse turns a JSON text
 * into a juce::var, readEntity and readUserInfo pass its object to the matching fromJson, and the
 * page test calls VexmoorPage::fromJson itself to see its errors. The readers fill the record
 * passed in and return an empty text on success. Entities and profiles fall back to defaults on
 * wrong types, whereas a page refuses a list that is missing or holds something other than
 * objects, and keeps what it read before that point.
 */
#include "api/VexmoorPage.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A text that does not parse fails the running test and is printed with the failure. The callers
// dereference the object inside the returned var, so the JSON must have an object at its top
// level.
juce::var parse (const std::string& json)
{
    juce::var value;
    EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (json.data(), (int) json.size()), value).wasOk()) << json;
    return value;
}

VexmoorEntity readEntity (const std::string& json)
{
    VexmoorEntity entity;
    // The var has to be a named local: it owns the object that fromJson reads through a plain
    // reference.
    const auto value = parse (json);
    EXPECT_EQ (VexmoorEntity::fromJson (*value.getDynamicObject(), entity), "");
    return entity;
}

// Expects an empty text even for mistyped members, because a profile replaces those with defaults
// instead of refusing them.
VexmoorUserInfo readUserInfo (const std::string& json)
{
    VexmoorUserInfo info;
    const auto value = parse (json);
    EXPECT_EQ (VexmoorUserInfo::fromJson (*value.getDynamicObject(), info), "");
    return info;
}

TEST (ExchangeRecords, EntityReadsEveryMember)
{
    const auto entity = readEntity (R"({
        "id": "a1", "name": "Warm Bus", "entity_type": "folder", "download_count": 12, "like_count": 3,
        "entity_metadata": {"genre": "rock"}, "user_name": "ann", "user_type": "artist", "user_checkmark": true,
        "created_at": "2025-11-30T10:00:00Z", "liked": true, "downloaded": false, "belongs": true,
        "bookmarked": true, "image": "img/a1", "image_url": "https://img.example/a1.png",
        "children_presets": [{"id": 7, "name": "Kick", "entity_type": "preset"}]
    })");

    EXPECT_EQ (entity.mId, "a1");
    EXPECT_EQ (entity.mName, "Warm Bus");
    EXPECT_EQ (entity.mEntityType, "folder");
    EXPECT_EQ (entity.mDownloadCount, 12);
    EXPECT_EQ (entity.mLikeCount, 3);
    EXPECT_EQ (entity.mEntityMetadata.getProperty ("genre", {}).toString(), "rock");
    EXPECT_EQ (entity.mUserName, "ann");
    EXPECT_EQ (entity.mUserType, "artist");
    // The mark is an int in the record, so JSON true is read as 1.
    EXPECT_EQ (entity.mUserCheckmark, 1);
    EXPECT_EQ (entity.mCreatedAt, "2025-11-30T10:00:00Z");
    EXPECT_TRUE (entity.mLiked);
    EXPECT_FALSE (entity.mDownloaded);
    EXPECT_TRUE (entity.mBelongs);
    EXPECT_TRUE (entity.mBookmarked);
    EXPECT_EQ (entity.mImage, "img/a1");
    EXPECT_EQ (entity.mImageUrl, "https://img.example/a1.png");
    // Fatal before indexing. The child's id is the number 7 in the JSON and is converted to text
    // on reading.
    ASSERT_EQ (entity.mChildrenPresets.size(), 1u);
    EXPECT_EQ (entity.mChildrenPresets[0].mId, "7");
    EXPECT_EQ (entity.mChildrenPresets[0].mName, "Kick");
    EXPECT_EQ (entity.mChildrenPresets[0].mEntityType, "preset");

    // Copies share the metadata object, as vars do.
    const auto copy = entity;
    EXPECT_EQ (copy.mEntityMetadata.getDynamicObject(), entity.mEntityMetadata.getDynamicObject());
}

TEST (ExchangeRecords, EntityDegradesWrongTypesToDefaults)
{
    struct Case
    {
        const char* json;
        const char* id;
        // The rows write the lowest int as -2147483647 - 1, because 2147483648 is already too
        // large for an int before the minus is applied.
        int downloadCount;
        bool liked;
        size_t children;
    };

    // Numbers are taken leniently: "17" reads as 17, 3.9 is cut to 3, true counts as 1 and null as
    // 0. A text gives its leading number, so " -3 kicks" is -3. A fraction does not push the
    // largest int out of range: 2147483647.9 gives 2147483647, while 2147483648 gives 0.
    // 4294967301 is 2^32 + 5, so a wrapped value would show up as 5. Children that are not objects
    // are skipped: the list with c1, 5 and c2 gives two.
    const Case cases[] = {
        { R"({"id": 42})", "42", 0, false, 0 },
        { R"({})", "", 0, false, 0 },
        { R"({"download_count": "17"})", "", 17, false, 0 },
        { R"({"download_count": 3.9})", "", 3, false, 0 },
        { R"({"download_count": true, "liked": 1})", "", 1, true, 0 },
        { R"({"download_count": null, "liked": "true"})", "", 0, true, 0 },
        { R"({"liked": 0})", "", 0, false, 0 },
        { R"({"children_presets": [{"id": "c1"}, 5, {"id": "c2"}]})", "", 0, false, 2 },
        { R"({"children_presets": {"id": "c1"}})", "", 0, false, 0 },
        { R"({"children_presets": []})", "", 0, false, 0 },
        { R"({"children_presets": "c1"})", "", 0, false, 0 },
        // Numbers no int holds read as the default, checked before any conversion (undefined, or wrapping).
        { R"({"download_count": 1.5e32})", "", 0, false, 0 },
        { R"({"download_count": -1.5e32})", "", 0, false, 0 },
        { R"({"download_count": 2147483647.9})", "", 2147483647, false, 0 },
        { R"({"download_count": 2147483648})", "", 0, false, 0 },
        { R"({"download_count": 4294967301})", "", 0, false, 0 },
        { R"({"download_count": -2147483648})", "", -2147483647 - 1, false, 0 },
        { R"({"download_count": "-2147483648"})", "", -2147483647 - 1, false, 0 },
        { R"({"download_count": "4294967301"})", "", 0, false, 0 },
        { R"({"download_count": " -3 kicks"})", "", -3, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto entity = readEntity (c.json);
        EXPECT_EQ (entity.mId, c.id);
        EXPECT_EQ (entity.mDownloadCount, c.downloadCount);
        EXPECT_EQ (entity.mLiked, c.liked);
        EXPECT_EQ (entity.mChildrenPresets.size(), c.children);
        // None of the rows supplies entity_metadata, and its absence leaves a void var, not an
        // empty object.
        EXPECT_TRUE (entity.mEntityMetadata.isVoid());
    }
}

TEST (ExchangeRecords, UserInfoChecksPresenceAndTypeWhereItMust)
{
    using State = VexmoorMonetizationState;

    struct Case
    {
        const char* json;
        // Empty means the reply gave no usable value, which stays distinct from an explicit false.
        std::optional<bool> following;
        bool dashboard;
        std::optional<State> status;
        int presetCount;
    };

    // Unlike the counts, the two flags need real JSON booleans: "true" as a text for is_following
    // and 1 for show_dashboard read as if absent. accumulation_status matches by its whole text,
    // so "pending" is not taken for request_pending, and the number 2 gives nothing even though
    // requestPending has that value in the enum.
    const Case cases[] = {
        { R"({})", std::nullopt, false, std::nullopt, 0 },
        { R"({"is_following": "true", "show_dashboard": 1})", std::nullopt, false, std::nullopt, 0 },
        { R"({"is_following": false, "show_dashboard": true})", false, true, std::nullopt, 0 },
        { R"({"is_following": true, "preset_count": 5})", true, false, std::nullopt, 5 },
        { R"({"accumulation_status": "non_eligible"})", std::nullopt, false, State::nonEligible, 0 },
        { R"({"accumulation_status": "eligible"})", std::nullopt, false, State::eligible, 0 },
        { R"({"accumulation_status": "request_pending"})", std::nullopt, false, State::requestPending, 0 },
        { R"({"accumulation_status": "enabled"})", std::nullopt, false, State::enabled, 0 },
        { R"({"accumulation_status": "manual_suspend"})", std::nullopt, false, State::manualSuspend, 0 },
        { R"({"accumulation_status": "pending"})", std::nullopt, false, std::nullopt, 0 },
        { R"({"accumulation_status": 2})", std::nullopt, false, std::nullopt, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto info = readUserInfo (c.json);
        // Comparing the optionals checks presence and value at once.
        EXPECT_EQ (info.mIsFollowing, c.following);
        EXPECT_EQ (info.mShowDashboard, c.dashboard);
        EXPECT_EQ (info.mAccumulationStatus, c.status);
        EXPECT_EQ (info.mPresetCount, c.presetCount);
    }

    // Pins the enumerator's number, so a reordering that moves it fails here.
    EXPECT_EQ ((int) State::requestPending, 2);

    // The follower counts are as lenient as an entity's: the text "12" becomes 12 and 4.7 is cut
    // to 4.
    const auto full = readUserInfo (R"({"name": "ann", "user_type": "artist", "user_checkmark": 1,
        "num_followers": "12", "num_followees": 4.7, "image": "i", "bio": "Mixes.", "image_url": "u"})");
    // Joining the five texts with a separator lets one comparison show any that was lost or
    // swapped with another.
    EXPECT_EQ (full.mName + "|" + full.mUserType + "|" + full.mImage + "|" + full.mBio + "|" + full.mImageUrl,
               "ann|artist|i|Mixes.|u");
    EXPECT_EQ (full.mUserCheckmark, 1);
    EXPECT_EQ (full.mNumFollowers, 12);
    EXPECT_EQ (full.mNumFollowees, 4);
}

TEST (ExchangeRecords, PageRefusesWhatIsNotAListOfObjects)
{
    struct Case
    {
        const char* json;
        const char* expectedText;
        int currentPage;
        int items;
        bool userInfo;
    };

    // Without items the page number 3 is still set, although the page is refused. With "b" as the
    // second item, the first is kept while c and user_info are not read, giving 1 and false. A
    // user_info that is null or an array is passed over without an error, since a page may come
    // without a profile.
    const Case cases[] = {
        { R"({"current_page": 2, "page_size": 8, "total_pages": 5, "items": []})", "", 2, 0, false },
        { R"({"current_page": 2, "items": [{"id": "a"}, {"id": "b"}], "user_info": {"name": "ann"}})", "", 2, 2, true },
        { R"({"items": [], "user_info": null})", "", 0, 0, false },
        { R"({"items": [], "user_info": [{"name": "ann"}]})", "", 0, 0, false },
        { R"({"current_page": 3})", "Invalid response", 3, 0, false },
        { R"({"items": {"id": "a"}})", "Invalid response", 0, 0, false },
        { R"({"items": [{"id": "a"}, "b", {"id": "c"}], "user_info": {"name": "ann"}})", "Invalid response", 0, 1,
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        VexmoorPage page;
        const auto value = parse (c.json);
        EXPECT_EQ (VexmoorPage::fromJson (*value.getDynamicObject(), page), c.expectedText);
        EXPECT_EQ (page.mCurrentPage, c.currentPage);
        EXPECT_EQ (page.mItems.size(), c.items);
        EXPECT_EQ (page.mUserInfo != nullptr, c.userInfo);
    }

    // A new profile replaces the page's earlier one; a reply without one leaves it.
    VexmoorPage page;
    // The three replies are read into the same page in this order, to show what a further read
    // does to a page already filled.
    const auto first = parse (R"({"items": [{"id": "a"}], "user_info": {"name": "ann"}})");
    const auto second = parse (R"({"items": [], "user_info": {"name": "bob"}})");
    const auto third = parse (R"({"items": []})");
    VexmoorPage::fromJson (*first.getDynamicObject(), page);
    // Holding the first profile lets the test tell a new object from an overwritten one: after the
    // second read the pointers differ and this one still says ann.
    const auto earlier = page.mUserInfo;
    VexmoorPage::fromJson (*second.getDynamicObject(), page);
    EXPECT_NE (page.mUserInfo, earlier);
    EXPECT_EQ (page.mUserInfo->mName, "bob");
    EXPECT_EQ (earlier->mName, "ann");
    VexmoorPage::fromJson (*third.getDynamicObject(), page);
    EXPECT_EQ (page.mUserInfo->mName, "bob");
    // Reading does not empty the list first: two replies without items leave the item from the
    // first one in place.
    EXPECT_EQ (page.mItems.size(), 1);
    EXPECT_EQ (page.mItems[0].mId, "a");
}
} // namespace
