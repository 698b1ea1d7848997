// The upload of closed usage entries, through the fake exchange service on the loopback address and a steady
// clock the tests move: who is sent, in which batches and when, the body as the service reads it, and what every
// kind of failure leaves in the table.

#include "usage/UsageReportUploader.h"
#include "usage/UsageEntryStore.h"

#include "ScratchFolder.h"
#include "ServicesFixture.h"

#include "services/DbStorage.h"

#include <gtest/gtest.h>

namespace
{
using namespace std::chrono_literals;
using namespace kestrune::test;
using Clock = std::chrono::steady_clock;
using Pass = UsageReportUploader::Pass;
using json = nlohmann::json;

// The same path both scripts the service's reply and picks the requests the checks look at, so
// traffic to other paths is not mistaken for a batch.
const std::string uploadPath = "/v1/usage_reports/extended_report";
// Stored form of one entity, with the table's own member names. The body test pairs it with the
// form that is sent, where mId becomes usage_id and the flags are renamed likewise.
const std::string oneEntity = R"([{"mId":"abc","mIsAmpPack":false,"mIsExchangeEntity":true,"mIsMainEntity":false}])";

/** A signed-in account, a store on a fresh keyed database and an uploader whose clock the test sets. */
struct UsageUpload : ServicesFixture
{
    UsageUpload()
    {
        plugin.endpoints.requestDeadlineMs = 1000; // a stalled reply fails within a second
        account.setAccountIdentifier ("ann@example.com");
        manager = makeQuietManager();
        signIn ("ann@example.com");

        DbStorage::Options options;
        options.path = scratch.path (".dbvx");
        // Any wait the storage asks for returns at once, so opening the database costs no real
        // time.
        options.sleep = [] (std::chrono::milliseconds) {};
        storage = DbStorage::make (options);
        store.setStorage (storage);
        // The uploader's clock reads steady anew at each call, so moving that one member moves its
        // time. The periods are measured from start.
        uploader = std::make_unique<UsageReportUploader> (store, *manager, start, [this] { return steady; });
    }

    ~UsageUpload() override
    {
        // Done in the body, while manager is still held: the members are destroyed only after it
        // has run.
        manager->removeActionListener (&messages);
    }

    // Sets both the account and the sign-in record under the same name, since a pass needs them.
    // Tests call it again to change account, or to restore the record after a 401 has cleared it.
    // The token is the same for each name.
    void signIn (const juce::String& name)
    {
        account.setAccountIdentifier (name);
        VexmoorSignIn::accountSignIn.setFromToken (token, name, "Ann");
        VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);
    }

    /** Closed rows of the account, each with its own first time (its index after 1900000000000). */
    void addClosedRows (int count, const std::string& owner = "ann@example.com",
                        const std::string& entities = oneEntity)
    {
        // Rows go straight into the table and not through the store, so the values are exact.
        // rowsAdded runs on across calls and is not reset when a test deletes rows: the third row
        // of a test has mTotalUsec 2000002 and mInitialTstamp 1900000000002.
        for (int i = 0; i < count; ++i)
        {
            ExtendedReportEntry row;
            row.mUserEmail = owner;
            row.mTotalUsec = 2000000 + (std::uint32_t) rowsAdded;
            row.mSamplerate = 48000;
            row.mTotalNumSamples = 96000;
            row.mPluginInstanceId = 4711;
            row.mInitialTstamp = 1900000000000 + rowsAdded;
            row.mLastCallTstamp = row.mInitialTstamp + 2000;
            // State 2 marks a closed entry, the kind that is uploaded; the account test inserts
            // one with state 1 to show that it stays behind.
            row.mEntryState = 2;
            row.mUsageEntitiesJson = entities;
            row.mUsageSignature = "abc|0|1|0|";
            row.mSystemInformationWrapperType = 2;
            row.mSystemInformationOsType = 4096;
            row.mSystemInformationHostType = 7;
            storage->mStorage.extendedReport.insert (row);
            ++rowsAdded;
        }
    }

    Pass passAt (Clock::duration sinceStart)
    {
        // Moved before the pass runs, so that the uploader's own clock and the time handed to it
        // agree.
        steady = start + sinceStart;
        return uploader->runPass (steady);
    }

    /** The batches the service received, parsed. */
    std::vector<json> batches() const
    {
        // The list covers the whole test, not the last pass, so tests with several rounds note its
        // size first and compare from there. A body that is not JSON throws here and fails the
        // test.
        std::vector<json> sent;
        for (const auto& request : requestsTo (uploadPath))
            sent.push_back (json::parse (request.body));
        return sent;
    }

    std::int64_t rowsOf (const std::string& owner) const
    {
        // Counts rows in any state, so an open row of the owner is included.
        return storage->mStorage.extendedReport.count (DbCondition::equals ("mUserEmail", owner));
    }

    const juce::String token = makeExchangeToken ("account-7", now / 1000 + 3600);
    std::shared_ptr<AutoLoginManager> manager;
    // Declared before storage and store: members are destroyed in reverse order, so both let go of
    // the database before the folder object goes.
    ScratchFolder scratch;
    std::shared_ptr<DbStorage> storage;
    const Clock::time_point start { 1000h };
    // Must stay below start, from which it is initialised; the clocks of store and uploader read
    // it through this.
    Clock::time_point steady = start;
    UsageEntryStore store { [this] { return steady; } };
    std::unique_ptr<UsageReportUploader> uploader;
    int rowsAdded = 0;
};

TEST_F (UsageUpload, NothingWithoutAnAccountAndNothingInTheFirst360Seconds)
{
    // Twelve is above the least batch of ten, so only the time or the missing account can hold
    // these rows back.
    addClosedRows (12);
    service.answerOn ("POST", uploadPath, { 200, "{}" });

    // The last value is one millisecond short of the 360 s that must pass before the first upload.
    for (const auto at : { 0ms, 15000ms, 359999ms })
        EXPECT_EQ (passAt (at), Pass::notDue) << at.count();

    account.setAccountIdentifier ({});
    VexmoorSignIn::accountSignIn.clear();
    EXPECT_EQ (passAt (360s), Pass::notDue) << "no account: not even a count";
    EXPECT_EQ (passAt (3600s), Pass::notDue);
    EXPECT_TRUE (service.requests().empty());

    signIn ("ann@example.com");
    // The same instant as the pass before, yet it sends: a pass without an account leaves no count
    // behind, or this one would have to wait another 15 s.
    EXPECT_EQ (passAt (3600s), Pass::sent);
    EXPECT_EQ (batches().at (0).size(), 12u);
    EXPECT_EQ (rowsOf ("ann@example.com"), 0);
}

TEST_F (UsageUpload, BatchesFollowTheCountsAndThePeriods)
{
    struct Case
    {
        int rows;
        std::vector<std::size_t> batchSizes;
        std::int64_t left;
    };

    // At most 50 rows go at a time and fewer than ten wait. With 105 rows, two turns send 50 each
    // and the remaining 5 stay, while 120 leaves a last batch of 20, which is enough to go.
    for (const auto& c :
         { Case { 120, { 50, 50, 20 }, 0 }, Case { 125, { 50, 50, 25 }, 0 }, Case { 105, { 50, 50 }, 5 } })
    {
        SCOPED_TRACE (c.rows);
        storage->getConnection().execute ("DELETE FROM extended_report");
        // A new uploader forgets the periods of the previous case, so the times can begin at 360 s
        // again.
        uploader = std::make_unique<UsageReportUploader> (store, *manager, start, [this] { return steady; });
        const auto before = batches().size();
        addClosedRows (c.rows);

        // One turn more than the longest case has batches, so a surplus request would show up in
        // the count below.
        for (int turn = 1; turn <= 4; ++turn)
        {
            service.answerOn ("POST", uploadPath, { 201, "" });
            if (passAt (360s * turn) == Pass::sent)
            {
                EXPECT_EQ (passAt (360s * turn + 359s), Pass::notDue) << "360 s from the read of the batch";
            }
        }

        const auto sent = batches();
        // An assertion, because the loop below indexes sent by the expected number of batches.
        ASSERT_EQ (sent.size() - before, c.batchSizes.size());
        for (std::size_t i = 0; i < c.batchSizes.size(); ++i)
            EXPECT_EQ (sent[before + i].size(), c.batchSizes[i]);
        EXPECT_EQ (rowsOf ("ann@example.com"), c.left);
    }

    // Nine wait: counted, nothing sent; a tenth is sent at the next count, 15 s on.
    storage->getConnection().execute ("DELETE FROM extended_report");
    uploader = std::make_unique<UsageReportUploader> (store, *manager, start, [this] { return steady; });
    const auto before = batches().size();
    addClosedRows (9);
    EXPECT_EQ (passAt (360s), Pass::tooFewRows);
    addClosedRows (1);
    // Ten rows now wait, but the last count was at 360 s: 374 s is 14 s later and 375 s is the
    // first moment the table is looked at again.
    EXPECT_EQ (passAt (374s), Pass::notDue) << "the next count comes 15 s after the last";
    service.answerOn ("POST", uploadPath, { 200, "{}" });
    EXPECT_EQ (passAt (375s), Pass::sent);
    EXPECT_EQ (batches().size() - before, 1u);
    EXPECT_EQ (batches().back().size(), 10u);
}

TEST_F (UsageUpload, OnlyTheSignedInAccountsClosedRowsAreSent)
{
    addClosedRows (10, "bob@example.com");
    addClosedRows (15, "");
    addClosedRows (10, "ann@example.com");
    {
        // An open row of the account stays where it is.
        ExtendedReportEntry open;
        open.mUserEmail = "ann@example.com";
        open.mEntryState = 1;
        storage->mStorage.extendedReport.insert (open);
    }

    service.answerOn ("POST", uploadPath, { 200, "{}" });
    EXPECT_EQ (passAt (360s), Pass::sent);
    EXPECT_EQ (batches().at (0).size(), 10u);
    // The ten closed rows are gone and the one left is the open row.
    EXPECT_EQ (rowsOf ("ann@example.com"), 1);
    EXPECT_EQ (rowsOf ("bob@example.com"), 10);

    signIn ("bob@example.com");
    service.answerOn ("POST", uploadPath, { 200, "{}" });
    // Bob's rows were there from the start; they go only once he is signed in and the next 360 s
    // have passed.
    EXPECT_EQ (passAt (720s), Pass::sent);
    EXPECT_EQ (rowsOf ("bob@example.com"), 0);

    // Rows without an account are never sent, however many wait.
    account.setAccountIdentifier ({});
    // A token without a name: there is a record, but no account whose rows could be chosen. 360 s
    // have passed since the last batch, so the time is not what stops the pass.
    VexmoorSignIn::accountSignIn.setFromToken (token, "", "Ann");
    EXPECT_EQ (passAt (1080s), Pass::notDue);
    EXPECT_EQ (rowsOf (""), 15);
    EXPECT_EQ (batches().size(), 2u);
}

TEST_F (UsageUpload, TheBodyAsTheServiceReadsIt)
{
    // Stored text beside the list expected in the body. There must be ten to fifty cases, as each
    // becomes one row and all have to fit into a single batch.
    const std::pair<std::string, json> entityCases[] = {
        { oneEntity, json::parse (R"([{"usage_id":"abc","is_amp_pack":false,"is_main_entity":false,)"
                                  R"("is_exchange_entity":true}])") },
        { R"([{"mId":"\u00e9t\u00e9","mIsAmpPack":true,"mIsExchangeEntity":false,"mIsMainEntity":true},)"
          R"({"mId":"b","mIsAmpPack":false,"mIsExchangeEntity":false,"mIsMainEntity":false}])",
          json::parse (R"([{"usage_id":"\u00e9t\u00e9","is_amp_pack":true,"is_main_entity":true,)"
                       R"("is_exchange_entity":false},{"usage_id":"b","is_amp_pack":false,"is_main_entity":false,)"
                       R"("is_exchange_entity":false}])") },
        { "[]", json::array() },
        // Whatever does not read whole is sent as an empty list; the row still goes.
        { "", json::array() },
        { "not json", json::array() },
        { R"({"mId":"abc"})", json::array() },
        { "[3]", json::array() },
        { R"([{"mId":7,"mIsAmpPack":false,"mIsExchangeEntity":true,"mIsMainEntity":false}])", json::array() },
        { R"([{"mId":"abc","mIsAmpPack":0,"mIsExchangeEntity":true,"mIsMainEntity":false}])", json::array() },
        { R"([{"mId":"abc","mIsExchangeEntity":true,"mIsMainEntity":false}])", json::array() },
        { oneEntity.substr (0, 30), json::array() },
    };

    // One row per case, in order, so element i of the body belongs to case i and carries the first
    // time 1900000000000 + i.
    for (const auto& [stored, expected] : entityCases)
        addClosedRows (1, "ann@example.com", stored);

    service.answerOn ("POST", uploadPath, { 200, "{}" });
    ASSERT_EQ (passAt (360s), Pass::sent);

    const auto request = requestsTo (uploadPath).at (0);
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.target, uploadPath);
    EXPECT_EQ (request.headerValues ("authorization"), std::vector<std::string> { "Bearer " + token.toStdString() });
    EXPECT_EQ (request.headerValues ("content-type"), std::vector<std::string> { "application/json" });

    const auto body = json::parse (request.body);
    ASSERT_EQ (body.size(), std::size (entityCases));
    for (std::size_t i = 0; i < body.size(); ++i)
    {
        // Compares parsed values, which ignores the order of members; the order is checked on the
        // raw text further down.
        EXPECT_EQ (body[i].at ("usage_entities"), entityCases[i].second) << entityCases[i].first;
        EXPECT_EQ (body[i].at ("initial_tstamp"), 1900000000000 + (std::int64_t) i);
        EXPECT_EQ (body[i].at ("total_usec"), 2000000 + i);
    }

    // Members in the service's order; nothing else of the row travels.
    std::size_t at = 0;
    for (const auto* key :
         { "\"product_type\": \"kestrune\"", "\"initial_tstamp\": 1900000000000", "\"total_usec\": 2000000",
           "\"system_information_wrapper_type\": 2", "\"system_information_os_type\": 4096",
           "\"system_information_host_type\": 7", "\"usage_entities\"", "\"usage_id\": \"abc\"",
           "\"is_amp_pack\": false", "\"is_main_entity\": false", "\"is_exchange_entity\": true" })
    {
        // Each search starts at the previous hit, so a member that comes too early is not found.
        // The single space after each colon is part of what is matched.
        const auto found = request.body.find (key, at);
        ASSERT_NE (found, std::string::npos) << key;
        at = found;
    }
    // Seven members: the product type, two times, three system values and the entities. The
    // account name, the sample counts or the signature would raise the number.
    EXPECT_EQ (body[0].size(), 7u);
}

TEST_F (UsageUpload, AFailedRequestKeepsEveryRowAndTheNextTryComes360SecondsAfterTheRead)
{
    struct Case
    {
        const char* what;
        ScriptedReply reply;
        bool accepted;
    };

    // Two bytes over the limit, yet valid JSON, since blanks are allowed within an empty array.
    // Only its size can make it fail.
    const std::string huge = "[" + std::string (VexmoorClient::maxReplyBytes, ' ') + "]";
    const Case cases[] = {
        { "500", { 500, "" }, false },
        { "404", { 404, R"({"detail":"no such route"})" }, false },
        { "409", { 409, R"({"detail":"conflict"})" }, false },
        { "401", { 401, R"({"detail":"expired"})" }, false },
        { "a reply that never comes", { 200, "{}", "application/json", false, {}, {}, true }, false },
        { "huge", { 200, huge }, false },
        // Only the status counts: a 2xx whose body does not read is still an accepted batch.
        { "malformed 2xx", { 200, "{" }, true },
        { "empty 204", { 204, "" }, true },
    };

    // Runs on through all cases because they share one uploader: a rejected case takes 720 s, for
    // the failure and the second try, and an accepted one 360 s.
    auto at = 0s;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        signIn ("ann@example.com");
        storage->getConnection().execute ("DELETE FROM extended_report");
        addClosedRows (12);
        const auto before = requestsTo (uploadPath).size();

        service.answerOn ("POST", uploadPath, c.reply);
        at += 360s;
        EXPECT_EQ (passAt (at), c.accepted ? Pass::sent : Pass::kept);
        // Exactly one request: a failure is not tried again within the same pass.
        EXPECT_EQ (requestsTo (uploadPath).size(), before + 1);
        EXPECT_EQ (rowsOf ("ann@example.com"), c.accepted ? 0 : 12);

        // Made a std::string so that the text is compared and not the pointers.
        if (std::string (c.what) == "401")
        {
            EXPECT_TRUE (VexmoorSignIn::accountSignIn.snapshot().mAccountName.isEmpty()) << "the account record goes";
        }

        if (c.accepted)
            continue;

        // Tried again 360 s after the batch was read, and sent whole.
        signIn ("ann@example.com");
        // Signed in again just before, so after the 401 too it is the time, not a missing account,
        // that makes this pass wait.
        EXPECT_EQ (passAt (at + 359s), Pass::notDue);
        service.answerOn ("POST", uploadPath, { 200, "{}" });
        at += 360s;
        EXPECT_EQ (passAt (at), Pass::sent);
        EXPECT_EQ (batches().back().size(), 12u);
        EXPECT_EQ (rowsOf ("ann@example.com"), 0);
    }
    service.releaseStalled();
}

TEST (UsageUploadTransport, ARefusedConnectionKeepsTheRows)
{
    RefusedServices services;
    const ScratchFolder scratch;
    DbStorage::Options options;
    options.path = scratch.path (".dbvx");
    const auto storage = DbStorage::make (options);
    UsageEntryStore store;
    store.setStorage (storage);
    // Ten rows are the fewest that are sent; with nine the pass would stop at the count and never
    // try to connect.
    for (int i = 0; i < 10; ++i)
    {
        ExtendedReportEntry row;
        row.mUserEmail = "ann@example.com";
        row.mEntryState = 2;
        storage->mStorage.extendedReport.insert (row);
    }

    const Clock::time_point start { 1000h };
    // The clock stands still at the moment of the pass, 360 s after start, when the first upload
    // is due.
    UsageReportUploader uploader (store, *services.manager, start, [&] { return start + 360s; });
    EXPECT_EQ (uploader.runPass (start + 360s), Pass::kept);
    EXPECT_EQ (storage->mStorage.extendedReport.count(), 10);
}
} // namespace
