// The landing page over the fake exchange on 127.0.0.1, inside the plug-in's editor in a real window while audio
// runs: the one request that fills the strip and the collections, its failures, a page closed while it loads, the
// "Bookmarked" row's own request and its rule of four, and the packs the day shows.

#include "../ManagerFixture.h"
#include "NamedArtistPack.h"

#include "api/VexmoorEntity.h"
#include "exchange/discover/CollectionFeaturesContainer.h"
#include "exchange/discover/LandingPageViewportWrapper.h"
#include "exchange/items/VexmoorItem.h"
#include "exchange/packs/ArtistPackItemV2.h"
#include "exchange/profiles/UserProfileItem.h"
#include "presets/ArtistPackInterface.h"

#include <gtest/gtest.h>

namespace
{
using namespace kestrune::test;

const char* const landingPath = "/v1/presets/multiple_with_discover";

// One result page as the service sends it. Ids and names differ by a space: prefix "p0-" gives the
// id "p0-0" and the name "p0- 0", and the checks below expect the name. With no items the list is
// empty but the page is still valid.
std::string pageJson (const std::string& prefix, int items)
{
    std::string list;
    for (int i = 0; i < items; ++i)
        list += std::string (i > 0 ? "," : "") + R"({"id":")" + prefix + std::to_string (i) + R"(","name":")" + prefix
                + " " + std::to_string (i) + R"(","entity_type":"full_signal_chain","user_name":"Cara"})";
    return R"({"page_size":4,"current_page":1,"total_pages":1,"items":[)" + list + "]}";
}

// Returns a complete array, brackets included. The title is repeated as the name of the nested
// preset, which has an id of its own.
std::string discoverJson (int items)
{
    std::string list;
    for (int i = 0; i < items; ++i)
        list += std::string (i > 0 ? "," : "") + R"({"item_type":"preset","title":"New )" + std::to_string (i)
                + R"(","release_date":"2020-01-01T10:00:00","preset":{"id":"d)" + std::to_string (i)
                + R"(","name":"New )" + std::to_string (i) + R"(","user_name":"Cara"}})";
    return "[" + list + "]";
}

// Only the creator at index 1 is followed, so a reply needs at least two creators to show both
// states of the follow button. The follower counts start at 10 and go up by one.
std::string creatorsJson (int creators)
{
    std::string list;
    for (int i = 0; i < creators; ++i)
        list += std::string (i > 0 ? "," : "") + R"({"name":"Creator )" + std::to_string (i) + R"(","num_followers":)"
                + std::to_string (10 + i) + R"(,"preset_count":3)" + (i == 1 ? R"(,"is_following":true)" : "") + "}";
    return "[" + list + "]";
}

/** A reply with those pages (4 items each), discover items and creators. */
std::string landingReply (int pages, int discoverItems, int creators)
{
    // The page's index goes into its prefix, so an entry's name tells which page it came from:
    // "p2- 0" is the first item of the third page.
    std::string list;
    for (int i = 0; i < pages; ++i)
        list += std::string (i > 0 ? "," : "") + pageJson ("p" + std::to_string (i) + "-", 4);
    return R"({"preset_results":[)" + list + R"(],"discover_items":)" + discoverJson (discoverItems)
           + R"(,"top_creators":)" + creatorsJson (creators) + "}";
}

using Pack = kestrune::test::NamedArtistPack;

// Signs in and lays the exchange out before each test. Packs and bookmarks are supplied by the
// tests that need them.
struct LandingPage : ManagerFixture
{
    void SetUp() override
    {
        ManagerFixture::SetUp();
        if (shown == nullptr)
            return;
        ASSERT_EQ (VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "Ann"), "");
        exchange->resized();
    }

    // Reads through exchange, so neither this nor the two helpers below may be used once a test
    // has reset it.
    LandingPageViewportWrapper& landing() const
    {
        return exchange->mLandingPage;
    }
    CollectionFeaturesContainer& grid() const
    {
        return *landing().mView.mCollections;
    }
    // Row 0 shows packs and row 3 creators. The queried rows are 1, 2, 4, 5 and 6, and they take
    // the reply's pages in that order.
    SingleCollectionFeature& row (int index) const
    {
        return *grid().mRows[(size_t) index];
    }

    /** Runs the loop until no "Loading" thread is left and what they posted has run. */
    void waitForLoading()
    {
        const auto running = []
        {
            int count = 0;
            // Linux lists a process's threads here, with their names in "comm". Matching by name
            // is enough to wait for work to which the test has no handle.
            for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                   juce::File::findDirectories))
                count += task.getFile().getChildFile ("comm").loadFileAsString().trim() == "Loading" ? 1 : 0;
            return count;
        };
        shown->pumpUntil ([&] { return running() == 0; });
        shown->pump (40);
    }

    /** Asks for the page and runs the loop until its reply has been applied. */
    void load()
    {
        // Earlier loads stay counted, so the new request is recognised by a higher number. It is
        // awaited before the threads are, since a loader thread may not have started when the call
        // returns.
        const auto before = requestsTo (landingPath);
        grid().requestItemsUpdate();
        shown->pumpUntil ([&] { return requestsTo (landingPath) > before; });
        waitForLoading();
    }

    /** The names of a row's entries that are exchange items, in order. */
    std::vector<std::string> itemNames (int index) const
    {
        // Entries of other types are left out, so the result can be shorter than the row; for
        // packs or creators it is empty.
        std::vector<std::string> names;
        for (const auto& entry : row (index).mEntries)
            if (auto* item = dynamic_cast<VexmoorItem*> (entry.get()))
                names.push_back (item->mEntity.mName);
        return names;
    }
};

// Checks one load from both ends, the queries sent and the rows filled. A second load then shows
// how empty lists are treated: no discover items keep the old cards, while no creators clear their
// row.
TEST_F (LandingPage, OneRequestFillsTheStripAndEveryRequestedRow)
{
    // Four pages for five queried rows: the last queried row ("Bookmarked") is emptied.
    service.answerOn ("POST", landingPath, { 200, landingReply (4, 9, 7) });
    load();

    // The queries: kinds 10, 3, 6, 7, 9 with page sizes 4, 4, 4, 4, 8, all page 1.
    const auto requests = service.requests();
    // Other requests may have been recorded too, so the first one on this path is looked up
    // instead of being taken by position.
    const auto sent = std::find_if (requests.begin(), requests.end(), [] (auto& r) { return r.path == landingPath; });
    ASSERT_NE (sent, requests.end());
    // The length is passed along because the body is raw bytes. The array read from it below
    // belongs to the parsed value, which therefore has to stay in scope.
    const auto body = juce::JSON::parse (juce::String::fromUTF8 (sent->body.data(), (int) sent->body.size()));
    const auto* queries = body["preset_requests"].getArray();
    ASSERT_NE (queries, nullptr);
    // Three of the five queries share the same sort and size; the flags checked after the loop are
    // what tells two of them apart.
    const std::pair<const char*, int> expected[] = { { "desc_hotness", 4 },
                                                     { "desc_datetime", 4 },
                                                     { "desc_datetime", 4 },
                                                     { "desc_datetime", 4 },
                                                     { "desc_bookmarked", 8 } };
    ASSERT_EQ (queries->size(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ ((*queries)[i]["sort"].toString(), expected[i].first) << i;
        EXPECT_EQ ((int) (*queries)[i]["page_size"], expected[i].second) << i;
        EXPECT_EQ ((int) (*queries)[i]["page"], 1) << i;
    }
    // These indexes count queries, not rows: query 2 fills row 4 and query 3 fills row 5.
    EXPECT_TRUE ((bool) (*queries)[2]["from_followed_users"]) << "Following";
    EXPECT_TRUE ((bool) (*queries)[3]["featured"]) << "Featured";

    EXPECT_EQ (landing().mView.mHeader.mCards.size(), 6u) << "the first six of nine discover items";
    EXPECT_FALSE (landing().mView.mHeader.mLoadingLabel.isVisible());
    EXPECT_EQ (itemNames (1), (std::vector<std::string> { "p0- 0", "p0- 1", "p0- 2", "p0- 3" }));
    EXPECT_EQ (itemNames (2).front(), "p1- 0");
    EXPECT_EQ (itemNames (4).front(), "p2- 0") << "Top Artists takes no page";
    EXPECT_EQ (itemNames (5).front(), "p3- 0");
    EXPECT_TRUE (row (6).mEntries.empty()) << "no page left for Bookmarked";
    EXPECT_TRUE (row (6).mEmptyLabel.isVisible());

    ASSERT_EQ (row (3).mEntries.size(), 4u) << "four of seven creators";
    // Creator 1 is the followed one in the reply, so its button must be on, while its neighbour at
    // index 0 still offers to follow.
    auto* following = dynamic_cast<UserProfileItem*> (row (3).mEntries[1].get());
    ASSERT_NE (following, nullptr);
    EXPECT_EQ (following->mUser.mName, "Creator 1");
    EXPECT_EQ (following->mFollowWidget->getButtonText(), "Following");
    EXPECT_TRUE (following->mFollowWidget->getToggleState());
    auto* notFollowing = dynamic_cast<UserProfileItem*> (row (3).mEntries[0].get());
    EXPECT_EQ (notFollowing->mFollowWidget->getButtonText(), "Follow");

    EXPECT_TRUE (landing().mViewport->isVisible());
    EXPECT_FALSE (landing().mOfflineLabel.isVisible());
    EXPECT_EQ (shownAlert(), "");

    // A reply without discover items keeps the cards it had and replaces the rows.
    auto* firstCard = landing().mView.mHeader.mCards.front().get();
    // Five pages reach the last queried row this time, so row 6 goes from empty to four items.
    service.answerOn ("POST", landingPath, { 200, landingReply (5, 0, 0) });
    load();
    EXPECT_EQ (landing().mView.mHeader.mCards.front().get(), firstCard);
    EXPECT_EQ (itemNames (6).size(), 4u);
    EXPECT_TRUE (row (3).mEntries.empty());
}

// The same kind of failure has two outcomes: a page that has never been filled gives way to the
// offline link, a filled one keeps its cards and rows.
TEST_F (LandingPage, AFailedRequestKeepsTheRowsAndAFirstLoadShowsTheOfflineLink)
{
    struct Case
    {
        const char* what;
        ScriptedReply reply;
    };
    // The third reply is well-formed JSON with status 200, yet it counts as a failure because the
    // result pages and the creators are absent; an empty discover list does not make up for them.
    const Case cases[] = {
        { "a server error", { 500, R"({"message":"Service down"})" } },
        { "a malformed reply", { 200, "{ not json" } },
        { "a reply missing its lists", { 200, R"({"discover_items":[]})" } },
    };

    // None of these replies fills the page, so each case starts from the same unfilled state as
    // the first.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.answerOn ("POST", landingPath, c.reply);
        load();
        shown->pumpUntil ([&] { return alert ("Error") != nullptr; });
        EXPECT_EQ (shownAlert().rfind ("Error / ", 0), 0u) << shownAlert();
        // An alert left open would satisfy the next case's wait before its own alert had appeared.
        dismissAlert();
        EXPECT_FALSE (landing().mViewport->isVisible());
        EXPECT_TRUE (landing().mOfflineLabel.isVisible());
        EXPECT_TRUE (landing().mNoCards);
    }

    // Filled once, a later failure keeps what the page shows.
    service.answerOn ("POST", landingPath, { 200, landingReply (5, 2, 1) });
    load();
    EXPECT_TRUE (landing().mViewport->isVisible());
    // Neither the status nor the body matches the earlier cases: this error brings no message, and
    // an alert is still expected.
    service.answerOn ("POST", landingPath, { 409, "{}" });
    load();
    shown->pumpUntil ([&] { return alert ("Error") != nullptr; });
    dismissAlert();
    EXPECT_EQ (itemNames (1).size(), 4u);
    EXPECT_EQ (landing().mView.mHeader.mCards.size(), 2u);
    EXPECT_TRUE (landing().mViewport->isVisible());
}

// The page needs a sign-in before it can ask for anything, so a refused login ends the load: one
// alert, the offline link, and nothing sent to the landing path.
TEST_F (LandingPage, ARefusedSignInShowsTheOfflineLinkWithoutARequest)
{
    // Undoes the sign-in from SetUp(), so that the load has to log in first.
    VexmoorSignIn::userSignIn.clear();
    service.answerOn ("POST", "/v1/login", { 401, "{}" });
    grid().requestItemsUpdate();
    shown->pumpUntil ([&] { return alert ("Error") != nullptr; });
    EXPECT_EQ (shownAlert(), "Error / Login failed");
    dismissAlert();
    EXPECT_TRUE (landing().mOfflineLabel.isVisible());
    EXPECT_FALSE (landing().mViewport->isVisible());
    EXPECT_EQ (requestsTo (landingPath), 0);
}

// Destroys the exchange while its request is held at the server, then lets the reply through to a
// loader whose page no longer exists.
TEST_F (LandingPage, APageClosedWhileLoadingIgnoresTheReply)
{
    // The late reply is an error on purpose: if it were still applied it would raise an alert,
    // which the test can see, whereas a late success would leave no trace here.
    ScriptedReply stalled { 500, R"({"message":"late"})" };
    stalled.stall = true;
    service.answerOn ("POST", landingPath, stalled);
    grid().requestItemsUpdate();
    // The request must have reached the server before the page goes, or there would be nothing in
    // flight to ignore.
    shown->pumpUntil ([&] { return requestsTo (landingPath) == 1; });

    // The order is the point of the test: releasing the reply first could let it be applied to a
    // living page.
    exchange.reset();
    service.releaseStalled();
    waitForLoading();
    EXPECT_EQ (shownAlert(), "") << "no alert from a page that has gone";
}

// A new bookmark is put at the front without a request. A removed one is taken out on the spot
// when three or five entries are shown, but with exactly four the row is asked for again.
TEST_F (LandingPage, TheBookmarkedRowFollowsABookmarkChangeByTheRuleOfFour)
{
    // The expected size in after is compared only where no request is made; a case that fetches
    // again is judged by the name of its first entry.
    struct Case
    {
        const char* what;
        int entries;
        bool bookmarked;
        int refetches;
        size_t after;
    };
    // The sizes follow from one entry added or removed: 3 + 1 = 4, 3 - 1 = 2 and 5 - 1 = 4.
    const Case cases[] = {
        { "a new bookmark goes first", 3, true, 0, 4 },
        { "one of four is asked for again", 4, false, 1, 4 },
        { "one of three goes at once", 3, false, 0, 2 },
        { "one of five goes at once", 5, false, 0, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::unique_ptr<juce::Component>> entries;
        for (int i = 0; i < c.entries; ++i)
        {
            VexmoorEntity entity;
            entity.mId = "b" + std::to_string (i);
            entity.mName = entity.mId;
            entity.mBookmarked = true;
            entries.push_back (std::make_unique<VexmoorItem> (entity, *manager, *exchange));
        }
        // The row takes over the entries and drops those of the previous case, so the cases do not
        // build on each other.
        row (6).setItems (std::move (entries));

        VexmoorEntity changed;
        // The id decides what the change hits: "new" matches no entry, while "b1" is the second
        // entry in each case that removes one.
        changed.mId = c.bookmarked ? "new" : "b1";
        changed.mName = changed.mId;
        changed.mBookmarked = c.bookmarked;

        const auto before = requestsTo ("/v1/presets");
        if (c.refetches > 0)
            service.answerOn ("GET", "/v1/presets", { 200, pageJson ("fresh", 4) });

        landing().applyBookmarkChange (changed);
        if (c.refetches > 0)
            shown->pumpUntil ([&] { return requestsTo ("/v1/presets") > before; });
        // Also needed where no request is expected, to give an unwanted one time to show up in the
        // count.
        waitForLoading();
        EXPECT_EQ (requestsTo ("/v1/presets") - before, c.refetches);
        if (c.refetches > 0)
        {
            const auto requests = service.requests();
            // The fetch is the latest request, so it is the last in the list. Its query string is
            // found in target, while the counts go by the path alone.
            EXPECT_NE (requests.back().target.find ("sort=desc_bookmarked"), std::string::npos);
            EXPECT_NE (requests.back().target.find ("page-size=8"), std::string::npos);
            EXPECT_EQ (itemNames (6).front(), "fresh 0");
        }
        else
        {
            EXPECT_EQ (row (6).mEntries.size(), c.after);
            if (c.bookmarked)
            {
                EXPECT_EQ (itemNames (6).front(), "new");
            }
        }
    }
}

// The packs shown depend on the day number: a load at the start and one at the very end of a day
// must agree, and the order for the next day must differ.
TEST_F (LandingPage, TheDayChoosesTheSameFourPacksAllDay)
{
    struct Case
    {
        int packs;
        size_t shown;
    };
    // Fewer than four packs are all shown; ten are cut to four.
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 10, 4 } };
    // 24 * 60 * 60 * 1000 milliseconds. Being 64 bits wide it also keeps the products below from
    // overflowing an int.
    constexpr std::int64_t day = 86400000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.packs);
        std::vector<std::unique_ptr<Pack>> packs;
        std::vector<ArtistPackInterface*> pointers;
        for (int i = 0; i < c.packs; ++i)
        {
            packs.push_back (std::make_unique<Pack> ("Pack " + std::to_string (i)));
            pointers.push_back (packs.back().get());
        }
        exchange->sortAndStorePointerList (pointers);

        // Loads the page again and reads the names off the tiles, so the choice is made anew at
        // whatever time clockMs holds.
        const auto shownPacks = [&]
        {
            service.answerOn ("POST", landingPath, { 200, landingReply (5, 1, 0) });
            load();
            std::vector<std::string> names;
            for (const auto& tile : row (0).mEntries)
                if (auto* pack = dynamic_cast<ArtistPackItemV2*> (tile.get()))
                    names.push_back (pack->mNameLabel.getText().toStdString());
            return names;
        };

        // One second into day 20000; the second load below takes place in that day's last
        // millisecond.
        clockMs = 20000 * day + 1000;
        const auto morning = shownPacks();
        EXPECT_EQ (morning.size(), c.shown);
        clockMs = 20000 * day + day - 1;
        EXPECT_EQ (shownPacks(), morning) << "the same day";

        const auto today = CollectionFeaturesContainer::shuffledPackOrder (c.packs, 20000);
        EXPECT_EQ (today, CollectionFeaturesContainer::shuffledPackOrder (c.packs, 20000));
        // With no pack or a single one there is just one possible order, so only ten packs can
        // show a difference between days.
        if (c.packs == 10)
        {
            EXPECT_NE (today, CollectionFeaturesContainer::shuffledPackOrder (c.packs, 20001)) << "the next day";
        }
        // Sorted, the order must read 0, 1, 2 and so on, which shows that no pack is repeated or
        // left out.
        std::vector<int> sorted = today;
        std::sort (sorted.begin(), sorted.end());
        for (int i = 0; i < c.packs; ++i)
            EXPECT_EQ (sorted[(size_t) i], i) << "a permutation";

        // The packs belong to this pass of the loop, so the tiles and the stored pointers have to
        // go before it ends.
        row (0).setItems ({});
        exchange->sortAndStorePointerList ({});
    }
}
} // namespace
