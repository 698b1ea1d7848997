/*
 * Runs the announcement check and the downloadable content check of one manager against a scripted
 * local service, and compares the lists, unseen counts, requests and listener messages they leave.
 * A test sets the reply for a path, asks for a check, spins until that check's flag falls,
 * delivers the queued messages and then looks at the results. The tables go from a good reply to
 * the reply under test, so a failed check has something to empty. Sign-in state is shared through
 * VexmoorSignIn::accountSignIn, so tests set it again where a reply may have ended it.
 */
#include "ServicesFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace kestrune::test;

/** A manager whose account is signed in already, so its checks go straight to the service. */
struct ContentChecks : ServicesFixture
{
    // The member initializers run before this body, so token is already built when it is handed to
    // the sign-in.
    ContentChecks()
    {
        account.setAccountIdentifier ("ann@example.com");
        manager = makeQuietManager();
        VexmoorSignIn::accountSignIn.setFromToken (token, "ann@example.com", "Ann");
        VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);
    }

    // The listener belongs to the fixture base while the manager is shared, so it is taken off the
    // manager's list before either goes away.
    ~ContentChecks() override
    {
        manager->removeActionListener (&messages);
    }

    // The flag is watched from the test's own thread, and no messages are delivered while it
    // spins, so a check has to lower its flag without help from the message queue. Delivery comes
    // afterwards, so the message counts a test reads next include what the finished check posted.
    template <typename Flag>
    void waitFor (const Flag& checking)
    {
        while (checking.load())
            std::this_thread::yield();
        deliverMessages();
    }

    void checkAnnouncements (bool force = true)
    {
        manager->requestNotificationCheck (force);
        waitFor (manager->AnnouncementManager::mIsChecking);
    }

    void checkDownloadables (bool force = true)
    {
        manager->requestDownloadableContentCheck (force);
        waitFor (manager->DownloadableContentManager::mIsChecking);
    }

    const juce::String token = makeExchangeToken ("account-7", now / 1000 + 3600);
    std::shared_ptr<AutoLoginManager> manager;
};

// The two sample entries differ where the tests need it: this one is marked seen and has a text
// title, the trace pack has no seen key and a number as its title. A list of both therefore counts
// two entries and one unseen.
const std::string downloadablePack = R"({"notification_type":"downloadable_pack","id":"n1","title":"Tape Pack",
    "description":"Warm","release_date":"2025-11-02","image":"t.png","image_url":"https://cdn.example/t.png",
    "seen":true,"version":3,"entity_metadata":{"files":["a.vx"]},"filename_in_bucket":"tape-3.zip"})";
const std::string tracePack =
    R"({"notification_type":"trace_pack","id":"n2","title":12,"preset":{"id":"p9","name":"Warm"}})";

TEST_F (ContentChecks, AnnouncementsReadTheReplyByTheTable)
{
    struct Case
    {
        const char* what;
        ScriptedReply reply;
        size_t expectedCount;
        int expectedUnseen;
    };

    // The brackets come on top of maxReplyBytes spaces, so the reply is two bytes longer than the
    // limit while still being well-formed JSON.
    const std::string huge = "[" + std::string (VexmoorClient::maxReplyBytes, ' ') + "]";
    // One bad entry rejects the whole list: a valid trace pack followed by an unknown kind, or by
    // the number 3, gives 0 entries and not 1. Missing plain fields are no such error, as the bare
    // downloadable pack shows, but a trace pack must have its preset.
    const Case cases[] = {
        { "an empty list", { 200, "[]" }, 0, 0 },
        { "both kinds", { 200, "[" + downloadablePack + "," + tracePack + "]" }, 2, 1 },
        { "a bare downloadable pack takes the fallbacks",
          { 200, R"([{"notification_type":"downloadable_pack"}])" },
          1,
          1 },
        { "an object instead of a list", { 200, R"({"items":[]})" }, 0, 0 },
        { "an unknown kind among valid ones", { 200, "[" + tracePack + R"(,{"notification_type":"preset"}])" }, 0, 0 },
        { "a trace pack without its preset", { 200, R"([{"notification_type":"trace_pack"}])" }, 0, 0 },
        { "a number in the list", { 200, "[" + tracePack + ",3]" }, 0, 0 },
        { "malformed", { 200, "[{" }, 0, 0 },
        { "401", { 401, R"({"detail":"expired"})" }, 0, 0 },
        { "huge", { 200, huge }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VexmoorSignIn::accountSignIn.setFromToken (token, "ann@example.com", "Ann");
        VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);
        // A success first, so a failure shows that it empties what was held.
        service.answerOn ("GET", "/v1/user_announcements", { 200, "[" + tracePack + "]" });
        checkAnnouncements();
        // Without this one held entry, the zero counts expected below would prove nothing about
        // emptying the list.
        ASSERT_EQ (manager->getNotifications().size(), 1u);

        service.answerOn ("GET", "/v1/user_announcements", c.reply);
        // Drops the message of the preparing check, so the single message expected below belongs
        // to the check under test.
        messages.messages.clear();
        checkAnnouncements();

        EXPECT_EQ (manager->getNotifications().size(), c.expectedCount);
        EXPECT_EQ (manager->mNumUnseen.load(), c.expectedUnseen);
        // A failed check counts as a result too, so this holds for the 401 and malformed rounds as
        // well as for the good ones.
        EXPECT_TRUE (manager->AnnouncementManager::mHasResult.load());
        EXPECT_EQ (messages.count ("NUM_NOTIFICATIONS_UPDATED"), 1);

        // The last request is the one for the case's reply; the one before it fetched the
        // preparing list.
        const auto request = requestsTo ("/v1/user_announcements").back();
        EXPECT_EQ (request.target, "/v1/user_announcements?product_type=kestrune");
        EXPECT_EQ (request.headerValues ("authorization"),
                   std::vector<std::string> { "Bearer " + token.toStdString() });
    }
}

TEST_F (ContentChecks, AnnouncementFieldsAndFallbacks)
{
    service.answerOn (
        "GET", "/v1/user_announcements",
        { 200, "[" + downloadablePack + "," + tracePack + R"(,{"notification_type":"downloadable_pack"}])" });
    checkAnnouncements();
    const auto list = manager->getNotifications();
    ASSERT_EQ (list.size(), 3u);

    EXPECT_EQ (list[0].mNotificationType, NotificationType::DownloadablePack);
    EXPECT_EQ (list[0].mTitle, "Tape Pack");
    EXPECT_EQ (list[0].mReleaseDate, "2025-11-02");
    EXPECT_TRUE (list[0].mSeen);
    EXPECT_EQ (list[0].mVersion, 3);
    EXPECT_EQ (*list[0].mEntityMetadata, nlohmann::json::parse (R"({"files":["a.vx"]})"));
    EXPECT_EQ (list[0].mFilenameInBucket, "tape-3.zip");
    // The preset is optional and stays unset for a downloadable pack, just as the version stays
    // unset for the trace pack below.
    EXPECT_FALSE (list[0].mPreset.has_value());

    EXPECT_EQ (list[1].mNotificationType, NotificationType::TracePack);
    EXPECT_EQ (list[1].mTitle, "12") << "a number as its digits";
    ASSERT_TRUE (list[1].mPreset.has_value());
    EXPECT_EQ (list[1].mPreset->mId, "p9");
    EXPECT_FALSE (list[1].mVersion.has_value());
    EXPECT_FALSE (list[1].mSeen) << "no seen: unseen";

    // The third entry has nothing but its type. Its pack fields are still set, to 0, a JSON null
    // and an empty text, so "present with a fallback" differs from the trace pack's "not set".
    EXPECT_EQ (list[2].mVersion, 0);
    EXPECT_TRUE (list[2].mEntityMetadata.has_value() && list[2].mEntityMetadata->is_null());
    EXPECT_EQ (list[2].mFilenameInBucket, std::optional<std::string> (""));
    // The first entry is seen and the other two have no seen key, which leaves 2.
    EXPECT_EQ (manager->mNumUnseen.load(), 2);
}

TEST_F (ContentChecks, RequestsFollowThePendingFlagAndThePeriods)
{
    // Held until released, so the check stays pending while more requests come.
    service.answerOn ("GET", "/v1/user_announcements", { 200, "[]", "application/json", false, {}, {}, true });
    // Even an unforced request goes out here, because no result is held yet. It also starts the
    // timer, whose 28800000 ms are 8 hours.
    manager->requestNotificationCheck (false);
    EXPECT_TRUE (manager->AnnouncementManager::isTimerRunning());
    EXPECT_EQ (manager->AnnouncementManager::getTimerInterval(), 28800000);

    // Both requests arrive while the first is still held back, so the forced one is dropped like
    // the unforced one.
    manager->requestNotificationCheck (false);
    manager->requestNotificationCheck (true);
    // The stalled reply has to be released before waiting, or the flag would stay up and the loop
    // would spin without end.
    service.releaseStalled();
    waitFor (manager->AnnouncementManager::mIsChecking);
    EXPECT_EQ (requestsTo ("/v1/user_announcements").size(), 1u) << "nothing queued twice";

    // Unforced with a result held: the message again, at once, and no request.
    messages.messages.clear();
    manager->requestNotificationCheck (false);
    deliverMessages();
    EXPECT_EQ (messages.count ("NUM_NOTIFICATIONS_UPDATED"), 1);
    EXPECT_EQ (requestsTo ("/v1/user_announcements").size(), 1u);

    // A tick is a forced request.
    service.answerOn ("GET", "/v1/user_announcements", { 200, "[]" });
    // Called directly, so the test needn't wait out the 8 hours.
    manager->AnnouncementManager::timerCallback();
    waitFor (manager->AnnouncementManager::mIsChecking);
    EXPECT_EQ (requestsTo ("/v1/user_announcements").size(), 2u);

    service.answerOn ("GET", "/v1/downloadable_packs", { 200, "[]" });
    checkDownloadables();
    // 86400000 ms are 24 hours, three times the announcements' period.
    EXPECT_EQ (manager->DownloadableContentManager::getTimerInterval(), 86400000);
    messages.messages.clear();
    checkDownloadables (false);
    EXPECT_EQ (messages.count ("DOWNLOADABLE_CONTENT_UPDATED"), 1) << "re-sent as the announcements do";
    EXPECT_EQ (requestsTo ("/v1/downloadable_packs").size(), 1u);
}

TEST_F (ContentChecks, DownloadableContentReadsTheReplyByTheTable)
{
    const std::string item = R"({"id":"d1","title":"Tape","description":"Warm","image":"t.png","image_url":"u",
        "release_date":"2025-11-02","version":4,"entity_metadata":{"bank_file":"b.vx"},"_filename_in_bucket":"t.zip"})";

    struct Case
    {
        const char* what;
        ScriptedReply reply;
        size_t expectedCount;
    };

    // As with the announcements, one entry of the wrong type empties the list. Two entries with
    // the same id are both kept, since nothing merges duplicates.
    const Case cases[] = {
        { "an empty list", { 200, "[]" }, 0 },
        { "items", { 200, "[" + item + "," + item + "]" }, 2 },
        { "an object", { 200, R"({"packs":[]})" }, 0 },
        { "a text in the list", { 200, "[" + item + R"(,"d2"])" }, 0 },
        { "malformed", { 200, "[" }, 0 },
        { "500", { 500, "" }, 0 },
        { "401", { 401, "{}" }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VexmoorSignIn::accountSignIn.setFromToken (token, "ann@example.com", "Ann");
        VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);
        service.answerOn ("GET", "/v1/downloadable_packs", { 200, "[" + item + "]" });
        checkDownloadables();
        ASSERT_EQ (manager->getItems().size(), 1u);

        service.answerOn ("GET", "/v1/downloadable_packs", c.reply);
        messages.messages.clear();
        checkDownloadables();
        EXPECT_EQ (manager->getItems().size(), c.expectedCount);
        EXPECT_EQ (messages.count ("DOWNLOADABLE_CONTENT_UPDATED"), 1);
        EXPECT_EQ (requestsTo ("/v1/downloadable_packs").back().target, "/v1/downloadable_packs?product_type=kestrune");
    }

    // Fields, the underscore key only, and fallbacks (signed in again after the 401).
    VexmoorSignIn::accountSignIn.setFromToken (token, "ann@example.com", "Ann");
    VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);
    // The second entry spells the file name key without the underscore and has a text as its
    // metadata; the third is an empty object. All three are accepted, so a missing or differently
    // typed field doesn't reject the list here.
    service.answerOn ("GET", "/v1/downloadable_packs",
                      { 200, "[" + item + R"(,{"filename_in_bucket":"x.zip","entity_metadata":"text"},{}])" });
    checkDownloadables();
    const auto items = manager->getItems();
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].mVersion, 4);
    EXPECT_EQ (items[0].mFilenameInBucket, "t.zip");
    EXPECT_EQ (items[0].mEntityMetadata, nlohmann::json::parse (R"({"bank_file":"b.vx"})"));
    EXPECT_EQ (items[1].mFilenameInBucket, "") << "only the underscore key counts";
    EXPECT_EQ (items[1].mEntityMetadata, nlohmann::json ("text"));
    EXPECT_EQ (items[2].mVersion, 0);
    EXPECT_TRUE (items[2].mEntityMetadata.is_null());
}

TEST (ContentChecksTransport, ARefusedConnectionFailsTheCheck)
{
    // This test has no ContentChecks fixture and so waits on the flag itself. A refused connection
    // must still lower the flag and record a result, or the loop below would not end.
    RefusedServices services;
    auto& manager = services.manager;
    manager->requestNotificationCheck (true);
    while (manager->AnnouncementManager::mIsChecking.load())
        std::this_thread::yield();
    EXPECT_TRUE (manager->AnnouncementManager::mHasResult.load());
    EXPECT_TRUE (manager->getNotifications().empty());
}

TEST_F (ContentChecks, NobodySignedInSendsNoRequestAndStillTellsTheListeners)
{
    // Both the account's identifier and the sign-in are cleared, so neither can supply an account.
    // The checks must still finish and post their messages, because listeners wait for those.
    account.setAccountIdentifier ({});
    VexmoorSignIn::accountSignIn.clear();
    messages.messages.clear();

    checkAnnouncements();
    checkDownloadables();
    EXPECT_TRUE (requestsTo ("/v1/user_announcements").empty());
    EXPECT_TRUE (requestsTo ("/v1/downloadable_packs").empty());
    EXPECT_EQ (messages.count ("NUM_NOTIFICATIONS_UPDATED"), 1);
    EXPECT_EQ (messages.count ("DOWNLOADABLE_CONTENT_UPDATED"), 1);
}
} // namespace
