// The synchronised settings against the fake exchange service with a steady clock the test moves: what the
// namespaces hold and store, the passes' bodies and spacing, the merge rules, replies that are taken in or
// refused, transport failures, and another process's rows.

#include "ServicesFixture.h"
#include "WriterChildProcess.h"

#include "services/DbStorage.h"
#include "services/SyncConfigManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace kestrune::test;
using namespace std::chrono_literals;
using json = nlohmann::json;

// These two namespaces are sent to the service, in this order within a body; "local_def" is stored
// but stays on this machine.
const std::string packs = "kestrune_artist_pack_favourites";
const std::string presets = "kestrune_artist_preset_favourites";

/** A signed-in account whose sign-in is fresh, a manager made by hand-driven passes and a steady clock. */
struct SyncSettings : ServicesFixture
{
    // Settings made from here on read steadyNow and start no worker, so a pass happens only when a
    // test calls syncStep. The clock function captures the fixture, which therefore has to outlive
    // the settings.
    SyncSettings()
    {
        SyncConfigManager::setTuningForNewInstances (SyncConfigManager::Tuning { [this] { return steadyNow; }, false });
        account.setAccountIdentifier ("ann@example.com");
    }

    // The borrowed pointer is dropped first, then the manager goes while the clock it reads still
    // exists, and the process-wide tuning is restored for later tests.
    ~SyncSettings() override
    {
        settings = nullptr;
        if (manager != nullptr)
            manager->removeActionListener (&messages);
        manager.reset();
        SyncConfigManager::setTuningForNewInstances (std::nullopt);
    }

    /** The owner made with the fixture's endpoints (changed first when a case needs), signed in as the user. */
    SyncConfigManager& makeSettings (const std::string& userId = "account-7")
    {
        manager = makeQuietManager();
        // The user has to be known before the settings are made, because they load the rows of
        // whoever is signed in. An empty id gives settings without namespaces.
        signInAs (userId);
        settings = &SyncConfigManager::getOrCreate (*manager);
        return *settings;
    }

    // An empty id signs out; any other gets a token that runs out an hour after the fixture's
    // time.
    void signInAs (const std::string& userId)
    {
        if (userId.empty())
        {
            VexmoorSignIn::accountSignIn.clear();
            return;
        }
        VexmoorSignIn::accountSignIn.setFromToken (makeExchangeToken (userId, now / 1000 + 3600), "ann@example.com",
                                                   "Ann");
        VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);
    }

    /** One pass, on a clock moved on by the given time; the bodies sent so far. */
    bool passAfter (std::chrono::steady_clock::duration time)
    {
        // Moves the clock for the spacing of passes only. Item timestamps come from clockMs, which
        // the tests move separately. The result tells whether a pass was made, not whether it
        // succeeded: a refused connection also gives true, and the error is left in
        // getLastSyncError.
        steadyNow += time;
        return settings->syncStep();
    }

    std::vector<std::string> syncBodies() const
    {
        std::vector<std::string> bodies;
        for (const auto& request : requestsTo ("/v1/user_config_sync"))
            bodies.push_back (request.body);
        return bodies;
    }

    /** The stored row's items and dirty flag. */
    std::pair<std::string, bool> storedRow (const std::string& name, const std::string& userId = "account-7")
    {
        const auto row = DbStorage::getInstance (*manager)->mStorage.configNamespaces.getOptional ({ userId, name });
        return row.has_value() ? std::pair { row->getItemsText(), row->mDirty }
                               : std::pair { std::string ("<none>"), false };
    }

    /** A second storage on the same file, as another process would open it. */
    std::shared_ptr<DbStorage> openDatabase() const
    {
        DbStorage::Options options;
        options.path = endpoints.databaseFile.toStdString();
        return DbStorage::make (options);
    }

    static ScriptedReply reply (const std::string& body, int status = 200)
    {
        return { status, body };
    }

    // Only passAfter moves it, so time stands still for the settings between passes.
    std::chrono::steady_clock::time_point steadyNow { std::chrono::hours (1000) };
    std::shared_ptr<AutoLoginManager> manager;
    // Borrowed from the manager; tests that make several managers set it to null before they drop
    // the one it came from.
    SyncConfigManager* settings = nullptr;
};

TEST_F (SyncSettings, WithoutAUserIdThereAreNoNamespacesAndNothingIsStoredOrSent)
{
    auto& s = makeSettings ("");
    // Without a user id the write is dropped silently instead of failing, and the reads below
    // answer with null, a zero timestamp and an empty map.
    s.setItemValue (packs, "p", 1);
    EXPECT_FALSE (s.hasItem (packs, "p"));
    EXPECT_TRUE (s.getItemValue (packs, "p").is_null());
    EXPECT_EQ (s.getItem (packs, "p").mTimestamp, 0);
    EXPECT_TRUE (s.getNamespaceItems (packs).empty());
    // Even an hour later no pass is due, because there is nothing to send for nobody.
    EXPECT_FALSE (passAfter (1h));
    EXPECT_TRUE (service.requests().empty());
    EXPECT_EQ (DbStorage::getInstance (*manager)->mStorage.configNamespaces.count(), 0);

    // The holder: one storage while someone holds it.
    EXPECT_EQ (DbStorage::getInstance (*manager).get(), DbStorage::getInstance (*manager).get());
}

TEST_F (SyncSettings, OpenedSoonAfterTheManagerIsMadeAndNeverByOneThatGoesFirst)
{
    const juce::File database (endpoints.databaseFile);
    // Looks into the slot under its lock, because the job that fills it runs on another thread. It
    // does not use getOrCreate, which would make the settings it is meant to detect.
    const auto settingsMade = [] (AutoLoginManager& owner)
    {
        const std::scoped_lock guard (owner.mSyncConfigLock);
        return owner.mSyncConfigManager != nullptr;
    };

    // A scan's instance: asked for, gone before the settle period, nothing opened and nothing waited for.
    manager = makeQuietManager();
    // Asked for with the default settle period, which must not have passed by the time the manager
    // is dropped below.
    manager->openSettingsSoon();
    EXPECT_FALSE (settingsMade (*manager));
    manager->removeActionListener (&messages);
    manager.reset();
    EXPECT_FALSE (database.exists());

    // Once due, the job opens them and the database; a later request does not put them off.
    manager = makeQuietManager();
    manager->openSettingsSoon (0ms);
    // If the later request replaced the earlier one, the settings would come an hour from now and
    // the loop below would run out.
    manager->openSettingsSoon (1h);

    // Polls for up to 2000 * 5 ms = 10 s, so a job that never runs fails the test instead of
    // hanging it.
    for (int i = 0; i < 2000 && ! settingsMade (*manager); ++i)
        std::this_thread::sleep_for (5ms);

    EXPECT_TRUE (settingsMade (*manager));
    EXPECT_TRUE (database.exists());
}

TEST_F (SyncSettings, OpenedNowOnThePoolAndReadWithoutWaitingWhileTheyAreBeingMade)
{
    manager = makeQuietManager();
    // madeSettings only reports what exists; unlike getOrCreate it makes nothing when the slot is
    // empty.
    EXPECT_EQ (manager->madeSettings(), nullptr);
    EXPECT_FALSE (manager->isOpeningSettings());

    {
        // While they are being made the slot's lock is held, for as long as the key derivation takes: a reader
        // must not wait for it, nor must the call that asks for them.
        const std::scoped_lock makingThem (manager->mSyncConfigLock);
        // This thread holds the slot's lock, so the job cannot finish inside this block. Opening
        // is therefore certain to be under way and nothing can have been made yet.
        manager->openSettingsNow();
        EXPECT_TRUE (manager->isOpeningSettings());
        EXPECT_EQ (manager->madeSettings(), nullptr);
        // A repeated request while one is pending must return at once too.
        manager->openSettingsNow();
    }

    for (int i = 0; i < 2000 && manager->madeSettings() == nullptr; ++i)
        std::this_thread::sleep_for (5ms);

    ASSERT_NE (manager->madeSettings(), nullptr);
    EXPECT_EQ (manager->madeSettings(), &SyncConfigManager::getOrCreate (*manager));

    // A second wait, since the settings can be seen in the slot before the job has taken back its
    // "opening" mark.
    for (int i = 0; i < 2000 && manager->isOpeningSettings(); ++i)
        std::this_thread::sleep_for (5ms);

    EXPECT_FALSE (manager->isOpeningSettings());
    manager->openSettingsNow();
    EXPECT_FALSE (manager->isOpeningSettings()) << "made already: nothing more is queued";
}

TEST_F (SyncSettings, TheFirstPassSendsEveryFavouritesNamespaceCompactlyThenOnePassPer120Seconds)
{
    auto& s = makeSettings();
    EXPECT_TRUE (s.hasItem ("local_def", "x") == false);
    // The timestamp in the row checked next is the fixture's clock, 1900000000000 ms, as clockMs
    // has not been moved yet.
    s.setItemValue (packs, "Glasshouse", json { { "added", true } });
    EXPECT_EQ (
        storedRow (packs),
        (std::pair { std::string (R"({"Glasshouse":{"timestamp":1900000000000,"value":{"added":true}}})"), true }))
        << "written at once";

    service.answerOn ("POST", "/v1/user_config_sync", reply ("[]"));
    ASSERT_TRUE (passAfter (0s)) << "the first pass is not held back";
    ASSERT_EQ (syncBodies().size(), 1u);
    // Compared as text, not as parsed JSON, so spaces and the order of keys count as well. The
    // presets are sent although they are empty, because the first pass covers both namespaces.
    EXPECT_EQ (syncBodies()[0],
               R"([{"items":{"Glasshouse":{"timestamp":1900000000000,"value":{"added":true}}},"name":")" + packs
                   + R"("},{"items":{},"name":")" + presets + R"("}])");
    const auto request = requestsTo ("/v1/user_config_sync")[0];
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.headerValues ("content-type"), std::vector<std::string> { "application/json" });
    EXPECT_EQ (s.getLastSyncError(), "");
    EXPECT_EQ (storedRow (packs).second, false) << "an empty reply applies what was sent";
    EXPECT_EQ (storedRow ("local_def").first, "{}") << "the local namespace is stored too, never sent";

    // Two changes 10 s apart after the pass: both stored at once, one pass 120 s after the last.
    clockMs += 1000;
    // Stamped 1900000001000, one second after the first item; the next change comes ten seconds
    // later at 1900000011000. Both timestamps return in the second body.
    s.setItemValue (presets, "Warm Cello Bus", 1);
    EXPECT_EQ (storedRow (presets).second, true);
    EXPECT_FALSE (passAfter (10s));
    clockMs += 10000;
    s.setItemValue (presets, "Lead Vocal", 2);
    // Since the first pass 10 s and 109.999 s have gone by, one millisecond short of 120 s. The
    // next step of 1 ms reaches it exactly and the pass goes out. The two changes did not start
    // the waiting time again.
    EXPECT_FALSE (passAfter (109999ms));
    service.answerOn ("POST", "/v1/user_config_sync", reply ("[]"));
    EXPECT_TRUE (passAfter (1ms));
    ASSERT_EQ (syncBodies().size(), 2u);
    EXPECT_EQ (
        json::parse (syncBodies()[1]),
        json::parse (
            R"([{"items":{"Lead Vocal":{"timestamp":1900000011000,"value":2},"Warm Cello Bus":{"timestamp":1900000001000,"value":1}},"name":")"
            + presets + R"("}])"))
        << "only the changed namespace";
    // Enough time has passed, but the reply to the second pass cleared the dirty flag.
    EXPECT_FALSE (passAfter (1h)) << "nothing dirty, nothing sent";
    EXPECT_EQ (syncBodies().size(), 2u);
}

TEST_F (SyncSettings, TheNewerTimestampWinsItemByItem)
{
    struct Case
    {
        const char* what;
        const char* serverItem; // the server's "k" item, or empty for none
        json expectedValue;
        std::int64_t expectedTimestamp;
        bool sentAgain;
    };

    // Our item is stamped 1900000000000. One millisecond more wins, an equal or smaller time
    // loses. 1900000000001.9 is cut to 1900000000001, which is still newer than ours.
    const Case cases[] = {
        { "same timestamp keeps ours", R"({"timestamp":1900000000000,"value":"server"})", "local", 1900000000000,
          false },
        { "newer server item replaces ours", R"({"timestamp":1900000000001,"value":"server"})", "server", 1900000000001,
          true },
        { "older server item is ignored", R"({"timestamp":1899999999999,"value":"server"})", "local", 1900000000000,
          false },
        { "a fractional timestamp is truncated", R"({"timestamp":1900000000001.9,"value":"server"})", "server",
          1900000000001, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& s = makeSettings();
        s.setItemValue (packs, "k", "local");
        // Besides the case's "k" the reply brings an item we lack, a namespace nobody knows and an
        // element without a name. The last two must be skipped without refusing the rest.
        service.answerOn (
            "POST", "/v1/user_config_sync",
            reply (std::string (R"([{"name":")") + packs + R"(","items":{"k":)" + c.serverItem
                   + R"(,"new":{"timestamp":5,"value":[1]}}},{"name":"nowhere","items":{}},{"items":{}}])"));
        ASSERT_TRUE (passAfter (1h));
        EXPECT_EQ (s.getLastSyncError(), "");
        EXPECT_EQ (s.getItem (packs, "k").mValue, c.expectedValue);
        EXPECT_EQ (s.getItem (packs, "k").mTimestamp, c.expectedTimestamp);
        EXPECT_EQ (s.getItemValue (packs, "new"), json::array ({ 1 })) << "an item we lack comes in";
        EXPECT_EQ (json::parse (storedRow (packs).first)["k"]["value"], c.expectedValue) << "and is stored";
        // True in every case, even where our "k" was kept, because the item "new" came in and
        // changed the namespace.
        EXPECT_TRUE (storedRow (packs).second) << "what came in is sent back once more";

        // An empty reply to the second pass accepts what was sent, so taking in server items does
        // not lead to sending for ever.
        service.answerOn ("POST", "/v1/user_config_sync", reply ("[]"));
        ASSERT_TRUE (passAfter (120s));
        EXPECT_FALSE (storedRow (packs).second);
        EXPECT_FALSE (s.hasItem ("nowhere", "k")) << "unknown namespaces and nameless elements are ignored";

        settings = nullptr;
        manager->removeActionListener (&messages);
        manager.reset();
        // Done only after the manager is gone, so nothing in memory can write the rows again.
        // Without it the next case would load this one's items, and a "k" from the server could
        // decide its outcome.
        openDatabase()->getConnection().execute ("DELETE FROM config_namespaces");
    }
}

TEST_F (SyncSettings, RepliesThatAreNotAListOfNamespacesTakeNothingIn)
{
    struct Case
    {
        const char* what;
        ScriptedReply answer;
        // The exact text where the settings word the error themselves; empty where it is enough
        // that some error was reported.
        std::string error;
    };

    // A valid empty array of more than 9 MiB, so that only the cap on the reply's size can refuse
    // it.
    const std::string huge = "[" + std::string (9 * 1024 * 1024, ' ') + "]";
    const Case cases[] = {
        { "an object", reply (R"({"name":"x","items":{}})"), "Invalid response" },
        { "an element that is no object", reply ("[1]"), "Invalid response" },
        { "an element without items", reply (R"([{"name":"kestrune_artist_pack_favourites"}])"), "Invalid response" },
        { "items that are no item map", reply (R"([{"name":"n","items":{"k":{"timestamp":"soon","value":1}}}])"),
          "Invalid response" },
        { "a timestamp beyond the range of milliseconds",
          reply (R"([{"name":"kestrune_artist_pack_favourites","items":{"k":{"timestamp":1.5e32,"value":1}}}])"),
          "Invalid response" },
        { "items nested deeper than the limit",
          reply (R"([{"name":"kestrune_artist_pack_favourites","items":{"k":{"timestamp":1,"value":)"
                 + std::string (200, '[') + std::string (200, ']') + "}}}]"),
          "" },
        { "malformed JSON", reply ("[{"), "" },
        { "an HTML page", { 200, "<html>busy</html>", "text/html" }, "" },
        { "a reply over the size cap", reply (huge), "" },
        { "500", reply (R"({"detail":"down"})", 500), "" },
        { "404", reply ("{}", 404), "" },
        { "409", reply ("{}", 409), "" },
    };

    auto& s = makeSettings();
    s.setItemValue (packs, "k", "local");
    // Items and dirty flag together: after each refused reply the row must still match in both.
    const auto storedBefore = storedRow (packs);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.answerOn ("POST", "/v1/user_config_sync", c.answer);
        ASSERT_TRUE (passAfter (120s));
        EXPECT_NE (s.getLastSyncError(), "");
        if (! c.error.empty())
        {
            EXPECT_EQ (s.getLastSyncError(), c.error);
        }
        EXPECT_EQ (storedRow (packs), storedBefore) << "still dirty, file untouched";
        // A failed pass counts for the spacing like a successful one. The next case adds another
        // 120 s, which makes 239 s since this try, so its pass is due.
        EXPECT_FALSE (passAfter (119s)) << "the next try comes 120 s after this one";
    }

    // One body per case and no more: a failure is not repeated within the same pass.
    EXPECT_EQ (syncBodies().size(), std::size (cases));
    EXPECT_TRUE (VexmoorSignIn::accountSignIn.hasLogin()) << "no failure above signs out";
}

TEST_F (SyncSettings, TransportFailuresAndA401LeaveTheNamespacesDirty)
{
    // Kept for the whole test, so that its port goes on refusing while the first case uses it.
    const RefusingPort nobody;

    struct Case
    {
        const char* what;
        std::string baseUrl;
        ScriptedReply answer;
    };

    const Case cases[] = {
        { "refused", "http://127.0.0.1:" + std::to_string (nobody.port()), {} }, // never reaches the service
        { "timeout", service.baseUrl(), { 200, "[]", "application/json", false, {}, {}, true } },
        { "401", service.baseUrl(), reply (R"({"detail":"expired"})", 401) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The endpoints are changed before makeSettings, because the manager is made with them
        // there.
        plugin.endpoints = withDataFolder (endpointsFor (c.baseUrl), dataFolder);
        plugin.endpoints.connectionTimeoutMs = 1000;
        auto& s = makeSettings();
        // A second sign-in record beside the account's, there to show that the 401 clears the one
        // whose token was sent and leaves the other.
        VexmoorSignIn::userSignIn.setFromToken (makeExchangeToken ("member-3", now / 1000 + 3600), "ann@example.com",
                                                "Ann");
        s.setItemValue (packs, "k", "local");
        // The refused case never gets through to the service, so a reply scripted for it would be
        // left over for the next case.
        if (c.baseUrl == service.baseUrl())
            service.answerOn ("POST", "/v1/user_config_sync", c.answer);

        ASSERT_TRUE (passAfter (1h));
        if (c.answer.stall)
            service.releaseStalled(); // for good: later stalls are not held
        EXPECT_NE (s.getLastSyncError(), "");
        EXPECT_TRUE (storedRow (packs).second) << "still dirty";
        EXPECT_EQ (s.getItemValue (packs, "k"), "local");
        // The case is recognised by its text, made a std::string so that characters are compared
        // and not pointers. Renaming the "401" case would change what is expected here.
        EXPECT_EQ (VexmoorSignIn::accountSignIn.hasLogin(), std::string (c.what) != "401")
            << "a 401 clears the account record";
        EXPECT_TRUE (VexmoorSignIn::userSignIn.hasLogin()) << "and only that one";
        EXPECT_EQ (DbStorage::getInstance (*manager)->getConnection().query ("PRAGMA integrity_check").size(), 1u);

        // Each case needs a manager of its own, made with its own endpoints; the row stays in the
        // file and the next case writes "k" over it.
        settings = nullptr;
        manager->removeActionListener (&messages);
        manager.reset();
        VexmoorSignIn::userSignIn.clear();
    }
}

TEST_F (SyncSettings, AnotherProcessesNewerRowIsTakenInBeforeAWrite)
{
    auto& s = makeSettings();
    s.setItemValue (packs, "mine", 1);

    // Another process wrote a newer item and one we lack into the same row.
    {
        // A connection of its own, closed at the end of this block, so it holds nothing on the
        // file when the settings write.
        const auto other = openDatabase();
        SyncConfigNamespace row;
        row.mNamespace = packs;
        row.mUserId = "account-7";
        // "mine" is stamped 500 ms later than our own and has to win. "theirs" has a tiny
        // timestamp but no rival in our memory, so it comes in as well.
        row.setItemsText (
            R"({"mine":{"timestamp":1900000000500,"value":"theirs"},"theirs":{"timestamp":7,"value":2}})");
        row.mDirty = true;
        other->mStorage.configNamespaces.replace (row);
    }

    clockMs += 100;
    // The write first merges the row found in the file. Writing our memory straight over it would
    // lose both of the other process's items.
    s.setItemValue (packs, "new", 3);
    EXPECT_EQ (s.getItemValue (packs, "mine"), "theirs");
    EXPECT_EQ (s.getItemValue (packs, "theirs"), 2);
    EXPECT_EQ (s.getItemValue (packs, "new"), 3) << "our own new item stays";
    // All three items are in the file, so the merged result was stored and not only held in
    // memory.
    EXPECT_EQ (json::parse (storedRow (packs).first).size(), 3u);
}

TEST_F (SyncSettings, AStoredRowWhoseItemsDoNotReadIsReplaced)
{
    {
        // Opening the storage first creates the table, and the row is in place before the settings
        // are made and load it.
        const auto storage = openDatabase();
        storage->getConnection().execute ("INSERT INTO config_namespaces VALUES (?, 'not a map', 'account-7', 0)",
                                          { packs });
    }

    ::testing::internal::CaptureStdout();
    // Output is captured around this call because the row is read, and its replacement printed,
    // while the settings are being made.
    auto& s = makeSettings();
    EXPECT_EQ (::testing::internal::GetCapturedStdout(),
               "Stored settings of namespace " + packs + " did not read and were replaced\n");
    EXPECT_EQ (storedRow (packs).first, "{}");
    // The replaced namespace must be usable again, not only empty.
    s.setItemValue (packs, "k", 1);
    EXPECT_EQ (s.getItemValue (packs, "k"), 1);
}

TEST (SyncConfigItems, TimestampsAreCheckedForRangeBeforeTheyAreConverted)
{
    // Milliseconds are a 64-bit integer; a number it cannot hold refuses the map it came in, as any item that
    // does not read does, instead of converting (undefined for 1.5e32, wrapping for an unsigned one).
    struct Case
    {
        const char* timestamp;
        std::optional<std::int64_t> read;
    };

    // The limits are those of a 64-bit integer. As a double, 9223372036854775808.0 is 2^63, the
    // first value too large, and 9223372036854774784.0, 1024 below it, is the largest double that
    // still fits. -2^63 fits exactly. 18446744073709551615 reads as an unsigned number and would
    // wrap to -1 if it were simply converted. -0.5 is cut to 0.
    const Case cases[] = {
        { "1900000000000", 1900000000000 },
        { "1900000000000.75", 1900000000000 },
        { "-0.5", 0 },
        { "9223372036854775807", std::numeric_limits<std::int64_t>::max() },
        { "-9223372036854775808", std::numeric_limits<std::int64_t>::min() },
        { "-9223372036854775808.0", std::numeric_limits<std::int64_t>::min() },
        { "9223372036854774784.0", 9223372036854774784 },
        { "9223372036854775808", std::nullopt },
        { "18446744073709551615", std::nullopt },
        { "9223372036854775808.0", std::nullopt },
        { "1.5e32", std::nullopt },
        { "-1.5e32", std::nullopt },
        { "1e308", std::nullopt },
        { "\"1900000000000\"", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.timestamp);
        // A good item stands beside the one under test, so a refusal shows that a single bad
        // timestamp turns down the whole map.
        const auto text = std::string (R"({"fine":{"timestamp":1,"value":true},"k":{"timestamp":)") + c.timestamp
                          + R"(,"value":"v"}})";
        const auto parsed = json::parse (text);

        if (c.read.has_value())
        {
            EXPECT_EQ (syncConfigItemsFromJson (parsed).at ("k").mTimestamp, *c.read);
        }
        else
        {
            EXPECT_THROW (syncConfigItemsFromJson (parsed), json::exception);

            SyncConfigNamespace row;
            // The same text read as a stored row does not throw; the row marks itself as damaged,
            // which lets loading replace it and go on.
            row.setItemsText (text);
            EXPECT_TRUE (row.hasDamagedItems()) << "a stored row with it does not read";
        }
    }
}

TEST_F (SyncSettings, ARowNestedPastTheLimitIsRefusedAloneAndEveryOtherRowKept)
{
    // One item of a hundred thousand nested arrays: read with the others, it overflowed the stack at every start.
    const auto nested = std::string (100000, '[') + std::string (100000, ']');
    {
        const auto storage = openDatabase();
        auto& connection = storage->getConnection();
        // The values are the namespace, its items as text, the user id and the dirty flag, here 0.
        const auto insert = "INSERT INTO config_namespaces VALUES (?, ?, ?, 0)";
        connection.execute (insert, { packs, R"({"deep":{"timestamp":1,"value":)" + nested + "}}", "account-7" });
        connection.execute (insert, { presets, R"({"kept":{"timestamp":1,"value":true}})", "account-7" });
        // The same namespace as the damaged row but another user: rows are kept per user and
        // namespace, so the replacement must not reach this one.
        connection.execute (insert, { packs, R"({"theirs":{"timestamp":2,"value":3}})", "account-8" });
    }

    ::testing::internal::CaptureStdout();
    auto& s = makeSettings();
    EXPECT_EQ (::testing::internal::GetCapturedStdout(),
               "Stored settings of namespace " + packs + " did not read and were replaced\n")
        << "that row alone, by its name";

    EXPECT_TRUE (s.getNamespaceItems (packs).empty());
    EXPECT_EQ (s.getItemValue (presets, "kept"), true) << "the user's other namespace reads";
    EXPECT_EQ (storedRow (packs, "account-8").first, R"({"theirs":{"timestamp":2,"value":3}})")
        << "another user's row is untouched";

    // The new item stands at the very start of the stored text, so nothing of the deep item was
    // written back in front of it.
    s.setItemValue (packs, "new", 1);
    EXPECT_EQ (storedRow (packs).first.substr (0, 8), R"({"new":{)");
}

TEST_F (SyncSettings, WritersOnServiceThreadsAndTheMessageThreadShareTheConnectionAndLoseNothing)
{
    // One storage for the process, as the holder gives it, whose retry sleeps are counted instead of slept: a
    // writer that met another thread's open transaction would show as a retry, a printed line, a write given up
    // (each caught and counted, as the callers catch them) or a row missing from the file.
    std::atomic<int> retrySleeps { 0 }, givenUp { 0 };
    std::shared_ptr<DbStorage> storage;
    {
        DbStorage::Options options;
        options.path = endpoints.databaseFile.toStdString();
        options.sleep = [&] (std::chrono::milliseconds) { ++retrySleeps; };
        storage = DbStorage::make (options);
        const std::scoped_lock guard (DbStorage::instanceMutex);
        // Put in the holder before makeSettings, so that the settings and the usage writers below
        // share this one storage. The local pointer keeps it alive to the end of the test.
        DbStorage::instance = storage;
    }

    // Four writers, three threads and this one, so 3200 writes in all.
    constexpr int perWriter = 800;
    auto& s = makeSettings();
    auto& usage = storage->mStorage.extendedReport;
    // The writer's number and the running index identify each row, which lets the counts at the
    // end tell a missing row from one written twice.
    const auto usageRow = [] (int writer, int i)
    {
        ExtendedReportEntry entry;
        entry.mUserEmail = "writer-" + std::to_string (writer);
        entry.mPluginInstanceId = (std::uint32_t) i;
        entry.mEntryState = 2;
        return entry;
    };
    // An exception that left a thread's function would end the whole process, so a failed write is
    // counted here and the writer carries on with the next.
    const auto attempt = [&] (const std::function<void()>& write)
    {
        try
        {
            write();
        }
        catch (const std::exception&)
        {
            ++givenUp;
        }
    };

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();

    std::vector<std::thread> services;
    // The content checks' job, storing into the local namespace.
    services.emplace_back (
        [&]
        {
            for (int i = 0; i < perWriter; ++i)
                attempt ([&] { s.setItemValue ("local_def", "job-" + std::to_string (i), i); });
        });
    // The usage report: plain inserts, as its entries are written...
    services.emplace_back (
        [&]
        {
            for (int i = 0; i < perWriter; ++i)
                attempt (
                    [&]
                    {
                        auto entry = usageRow (1, i);
                        storage->runWithRetriesAndExceptionHandling ([&] { entry.mPrimaryId = usage.insert (entry); },
                                                                     100, "stress-insert");
                    });
        });
    // ... and rows written inside exclusive transactions, as its stale rows are closed and its batches sent.
    services.emplace_back (
        [&]
        {
            for (int i = 0; i < perWriter; ++i)
                attempt (
                    [&]
                    {
                        // Declared first, so it covers the insert and the update and ends with the
                        // enclosing block. While it is open the other writers have to wait for
                        // their turn; a statement of theirs inside it would count as part of this
                        // transaction.
                        const DbStorage::ExclusiveTransaction transaction (*storage);
                        auto entry = usageRow (2, i);
                        // The update below finds its row by this id, so the value insert returns
                        // has to be kept.
                        entry.mPrimaryId = usage.insert (entry);
                        entry.mTotalUsec = 1;
                        usage.update (entry);
                    });
        });

    // The message thread: the browsers' favourites.
    for (int i = 0; i < perWriter; ++i)
        attempt ([&] { s.setItemValue (presets, "favourite-" + std::to_string (i), true); });

    for (auto& thread : services)
        thread.join();

    // Read after every writer has joined, otherwise a late line could be missed.
    const auto printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    const auto lines = std::count (printed.begin(), printed.end(), '\n');
    // Only the first 2000 characters are compared, to keep a failure readable; the number of lines
    // tells the rest.
    EXPECT_EQ (printed.substr (0, 2000), "") << lines << " lines: no statement met another thread's transaction";
    EXPECT_EQ (retrySleeps.load(), 0);
    EXPECT_EQ (givenUp.load(), 0);

    // Every write is in the file, read back as another process would.
    const auto other = openDatabase();
    // Adds up what the file holds, which should come to 4 * 800 = 3200, and goes into the recorded
    // property at the end.
    std::int64_t kept = 0;
    for (const auto& name : { std::string ("local_def"), presets })
    {
        const auto row = other->mStorage.configNamespaces.getOptional ({ "account-7", name });
        ASSERT_TRUE (row.has_value()) << name;
        EXPECT_EQ (row->mItems.size(), (size_t) perWriter) << name;
        kept += (std::int64_t) row->mItems.size();
    }
    for (int writer : { 1, 2 })
    {
        // Counts different instance ids, so a row written twice cannot make up for one that is
        // missing.
        const auto rows = other->getConnection().query (
            "SELECT count(DISTINCT mPluginInstanceId) FROM extended_report WHERE mUserEmail = ?",
            { "writer-" + std::to_string (writer) });
        EXPECT_EQ (rows.at (0).at (0), DbValue (std::int64_t { perWriter })) << writer;
        kept += std::get<std::int64_t> (rows.at (0).at (0));
    }
    EXPECT_EQ (other->getConnection()
                   .query ("SELECT count(*) FROM extended_report WHERE mUserEmail = 'writer-2' AND mTotalUsec = 1")
                   .at (0)
                   .at (0),
               DbValue (std::int64_t { perWriter }))
        << "each transaction's update found its own row";
    ::testing::Test::RecordProperty ("writes", std::to_string (4 * perWriter) + " made, " + std::to_string (kept)
                                                   + " in the file, " + std::to_string (givenUp.load())
                                                   + " given up, " + std::to_string (retrySleeps.load())
                                                   + " retries, " + std::to_string (lines) + " lines printed");
}

TEST_F (SyncSettings, AWriteThatFailedIsWrittenAgainByTheWorker)
{
    std::shared_ptr<DbStorage> storage;
    {
        DbStorage::Options options;
        options.path = endpoints.databaseFile.toStdString();
        // A short wait and a sleep that does nothing let the five tries fail quickly instead of
        // holding up the test.
        options.lockWaitMs = 10;
        options.sleep = [] (std::chrono::milliseconds) {};
        storage = DbStorage::make (options);
        const std::scoped_lock guard (DbStorage::instanceMutex);
        DbStorage::instance = storage;
    }
    auto& s = makeSettings();

    // Another holder of the file keeps it for longer than the write's five tries.
    auto other = std::make_unique<SqliteConnection> (endpoints.databaseFile.toStdString(), DbStorage::buildKey(), 0);
    // An exclusive transaction on a separate connection keeps the settings from writing until it
    // is committed.
    other->execute ("BEGIN EXCLUSIVE TRANSACTION");
    ::testing::internal::CaptureStdout();
    // The write reports its failure to the caller, yet the value is already in memory; the file is
    // brought up to date later.
    EXPECT_THROW (s.setItemValue (presets, "kept", true), std::runtime_error);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ (s.getItemValue (presets, "kept"), true) << "kept in memory";
    other->execute ("COMMIT");
    other.reset();
    // Releasing the file alone writes nothing: the row is still the empty one stored when the
    // settings were made.
    EXPECT_EQ (storedRow (presets).first, "{}");

    // The result is not looked at, since no reply is scripted and only the repeated write to the
    // file matters here.
    passAfter (1s);
    EXPECT_EQ (storedRow (presets).first.substr (0, 9), R"({"kept":{)") << "the worker's next turn wrote it";
}

TEST_F (SyncSettings, AReplyForTheUserWhoWasSignedInWhenThePassStartedGoesToThatUserOnly)
{
    auto& s = makeSettings();
    s.setItemValue (packs, "k", "ann's");
    // The server's item is stamped far later than either user's, so it would win the merge if the
    // reply were taken in for the wrong user.
    service.answerOn ("POST", "/v1/user_config_sync",
                      { 200,
                        R"([{"name":")" + packs + R"(","items":{"k":{"timestamp":1999999999999,"value":"server"}}}])",
                        "application/json",
                        false,
                        {},
                        {},
                        true });

    // The pass waits for the stalled reply, so it needs a thread of its own while this one changes
    // the user.
    std::thread pass ([&] { passAfter (1h); });
    // The request has to be on its way before the user changes, or the pass would start as the
    // second user.
    while (service.requests().empty())
        std::this_thread::yield();

    signInAs ("account-8");
    // Called directly instead of sent as a message, so the settings have switched to the new user
    // before the next line writes.
    s.actionListenerCallback ("USER_ID_CHANGED");
    s.setItemValue (packs, "k", "bob's");
    service.releaseStalled();
    pass.join();

    // Three things must hold once the reply is in: the second user's value stands, the first
    // user's row keeps its own value, and the second user's row is still dirty because its change
    // was not part of this pass.
    EXPECT_EQ (s.getItemValue (packs, "k"), "bob's") << "the other user's answer is not taken in";
    EXPECT_EQ (json::parse (storedRow (packs, "account-7").first)["k"]["value"], "ann's");
    EXPECT_TRUE (storedRow (packs, "account-8").second) << "the new user's change stays to be sent";
}

TEST_F (SyncSettings, MadeOnAServiceThreadItJoinsTheListenersOnTheMessageThreadAndMissesNoChangeOfUser)
{
    manager = makeQuietManager();
    signInAs ("account-7");
    // Made away from the message thread, the settings cannot join the listeners themselves; their
    // join is queued and runs with the next deliverMessages.
    std::thread maker ([&] { settings = &SyncConfigManager::getOrCreate (*manager); });
    maker.join();

    // The change is sent before the message thread has run the join, so no message reaches the settings.
    signInAs ("account-8");
    // Reaches only those who are listening already, and the settings are not yet among them.
    manager->sendActionMessage ("USER_ID_CHANGED");
    deliverMessages();

    // This write lands in the second user's row only if the late join itself looked at who is
    // signed in now.
    settings->setItemValue (packs, "k", "bob's");
    EXPECT_EQ (json::parse (storedRow (packs, "account-8").first)["k"]["value"], "bob's");
    EXPECT_EQ (storedRow (packs, "account-7").first, "{}") << "the first user keeps nothing of the second's";

    // Joined now: a later change arrives as a message.
    signInAs ("account-7");
    manager->sendActionMessage ("USER_ID_CHANGED");
    deliverMessages();
    settings->setItemValue (packs, "k", "ann's");
    EXPECT_EQ (json::parse (storedRow (packs, "account-7").first)["k"]["value"], "ann's");
}

TEST_F (SyncSettings, SettingsClosedBeforeTheirJoinRanAreLeftAlone)
{
    manager = makeQuietManager();
    signInAs ("account-7");
    std::thread maker ([&] { SyncConfigManager::getOrCreate (*manager); });
    maker.join();

    manager->removeActionListener (&messages);
    manager.reset();
    // Runs the queued join after the settings and their manager are gone; it has to notice that
    // and touch neither.
    deliverMessages();

    // A new manager must work as usual afterwards: one message sent, one heard.
    manager = makeQuietManager();
    manager->sendActionMessage ("USER_ID_CHANGED");
    deliverMessages();
    EXPECT_EQ (messages.count ("USER_ID_CHANGED"), 1);
}

TEST_F (SyncSettings, AChangeMadeWhileAPassIsInFlightStaysDirty)
{
    auto& s = makeSettings();
    s.setItemValue (packs, "k", 1);
    // Held back so that the second value can be set between the sending of the first and its
    // reply.
    service.answerOn ("POST", "/v1/user_config_sync", { 200, "[]", "application/json", false, {}, {}, true });

    std::thread pass ([&] { passAfter (1h); });
    while (service.requests().empty())
        std::this_thread::yield();
    // The pass has already sent 1. Its empty reply accepts that value only, so clearing the dirty
    // flag without looking would leave 2 unsent.
    s.setItemValue (packs, "k", 2);
    service.releaseStalled();
    pass.join();

    EXPECT_TRUE (storedRow (packs).second);
    service.answerOn ("POST", "/v1/user_config_sync", reply ("[]"));
    // The next pass is due 120 s after the one before and has to carry the newer value.
    ASSERT_TRUE (passAfter (120s));
    EXPECT_NE (syncBodies().back().find ("\"value\":2"), std::string::npos);
}

TEST (SyncSettingsWorker, AFreshStartSendsBothFavouritesNamespacesWithinHalfASecond)
{
    // No tuning: the settings get the real clock and start their own worker, which is what this
    // test is about.
    SyncConfigManager::setTuningForNewInstances (std::nullopt);
    // The test base class is abstract, so an empty TestBody is needed to make a fixture by hand
    // outside TEST_F.
    struct Fixture : ServicesFixture
    {
        void TestBody() override
        {
        }
    } fixture;
    fixture.account.setAccountIdentifier ("ann@example.com");
    auto manager = fixture.makeQuietManager();
    VexmoorSignIn::accountSignIn.setFromToken (makeExchangeToken ("account-7", 4102444800), "ann@example.com", "Ann");
    VexmoorSignIn::accountSignIn.setIdentity (fixture.endpoints.productVersion);
    // Scripted before the settings are made, because the worker may send its first pass as soon as
    // it starts.
    fixture.service.answerOn ("POST", "/v1/user_config_sync", { 200, "[]" });

    SyncConfigManager::getOrCreate (*manager);
    // No call to syncStep here: the request can come from the worker alone.
    while (fixture.requestsTo ("/v1/user_config_sync").empty())
        std::this_thread::yield();
    const auto body = json::parse (fixture.requestsTo ("/v1/user_config_sync")[0].body);
    EXPECT_EQ (body.size(), 2u);
    manager->removeActionListener (&fixture.messages);
    // Ended inside the test, while the fixture's service is still there for the worker.
    manager.reset();
}
} // namespace

namespace
{
/** The settings writer, writing the user's items from the given number on. */
class WriterProcess : public WriterChildProcess
{
public:
    // The child gets its folder, the user id and the first number as arguments and reports each
    // finished write with a line.
    WriterProcess (const juce::File& folder, const std::string& userId, int first)
        : WriterChildProcess (KESTRUNE_SETTINGS_WRITER,
                              { folder.getFullPathName().toStdString(), userId, std::to_string (first) })
    {
    }

    /** Reads acknowledgements until the given count; false when the process ended first. */
    bool readAcknowledgements (int count)
    {
        // The count is a total since the start and not a number of further lines, as acknowledged
        // carries over from call to call.
        for (; acknowledged < count; ++acknowledged)
            if (! readLine().has_value())
                return false;
        return true;
    }

    int acknowledged = 0;
};

TEST_F (SyncSettings, EveryAcknowledgedWriteSurvivesAKillAndIsSentByTheNextProcess)
{
    // A fixed seed, so every run stops the writers at the same counts.
    std::mt19937 random (47);
    std::set<int> acknowledged;

    // Killed right after a write returned, then at random points of a stream of writes.
    int first = 0;
    // Each round adds 0 to 3 to its base, so the stops lie between 1 and 67 acknowledged writes.
    for (const int stopAfter : { 1, 5, 17, 40, 3, 64 })
    {
        WriterProcess writer (dataFolder, "account-7", first);
        const int count = stopAfter + (int) (random() % 4);
        ASSERT_TRUE (writer.readAcknowledgements (count)) << "the writer ended early";
        writer.kill();
        // Only acknowledged writes are noted. The child may have got further before the kill, and
        // those extra items are neither required nor forbidden.
        for (int i = 0; i < count; ++i)
            acknowledged.insert (first + i);
        // Each writer gets its own thousand; with at most 67 writes noted per round, the noted
        // numbers never overlap and a later writer cannot cover an earlier one's loss.
        first += 1000;

        // Opened right after each kill, so the next writer starts on a file that has already been
        // found readable.
        const auto storage = openDatabase();
        EXPECT_EQ (storage->getConnection().query ("PRAGMA integrity_check").size(), 1u);
    }

    // Loads the file as the next process would; nothing of the writers is left in this process's
    // memory.
    auto& s = makeSettings();
    for (const auto i : acknowledged)
        EXPECT_EQ (s.getItemValue (presets, "preset-" + std::to_string (i)), i) << i;

    service.answerOn ("POST", "/v1/user_config_sync", reply ("[]"));
    ASSERT_TRUE (passAfter (0s));
    // The first body holds both favourites namespaces, packs at 0 and presets at 1, which is why
    // the items are taken from the second element.
    const auto body = json::parse (syncBodies().at (0));
    const auto sentPresets = body.at (1).at ("items");
    EXPECT_EQ (body.at (1).at ("name"), presets);
    for (const auto i : acknowledged)
        EXPECT_TRUE (sentPresets.contains ("preset-" + std::to_string (i))) << i;
}
} // namespace
