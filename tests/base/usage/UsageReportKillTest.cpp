// The usage entries survive a host that is killed (SIGKILL) at any point: after entries closed and before any
// upload, in the middle of an upload request, and while blocks stream in. The writer process
// (support/UsageWriterProcess.cpp) does the work and is killed; this process checks the database and uploads.

#include "usage/ExtendedPluginProcessorReporter.h"
#include "usage/ExtendedReportHandler.h"
#include "usage/UsageEntryStore.h"
#include "usage/UsageReportUploader.h"

#include "ScratchFolder.h"
#include "ServicesFixture.h"
#include "WriterChildProcess.h"

#include "services/DbStorage.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using namespace kestrune::test;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

const std::string uploadPath = "/v1/usage_reports/extended_report";

/** The usage writer with these arguments. */
struct WriterProcess : WriterChildProcess
{
    explicit WriterProcess (const std::vector<std::string>& arguments)
        : WriterChildProcess (KESTRUNE_USAGE_WRITER, arguments)
    {
    }
};

/** The fake service, a signed-in account and the scratch database the writer processes share. */
struct UsageKills : ServicesFixture
{
    UsageKills()
    {
        account.setAccountIdentifier ("ann@example.com");
        manager = makeQuietManager();
        VexmoorSignIn::accountSignIn.setFromToken (makeExchangeToken ("account-7", 4102444800), "ann@example.com",
                                                   "Ann");
        VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);
    }

    ~UsageKills() override
    {
        manager->removeActionListener (&messages);
    }

    std::shared_ptr<DbStorage> openDatabase() const
    {
        DbStorage::Options options;
        options.path = databasePath;
        return DbStorage::make (options);
    }

    static std::string integrityOf (DbStorage& storage)
    {
        const auto rows = storage.getConnection().query ("PRAGMA integrity_check");
        return rows.size() == 1 && rows[0].size() == 1 && std::holds_alternative<std::string> (rows[0][0])
                   ? std::get<std::string> (rows[0][0])
                   : "(not one text)";
    }

    /** Waits until the service has seen this many uploads; false after 20 s (the test has failed then). */
    bool uploadsArrive (std::size_t count) const
    {
        const auto giveUp = Clock::now() + 20s;
        while (requestsTo (uploadPath).size() < count)
        {
            if (Clock::now() > giveUp)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    /** The first times of an upload's rows, in the order sent. */
    std::vector<std::int64_t> firstTimesIn (const RecordedRequest& request) const
    {
        std::vector<std::int64_t> times;
        for (const auto& row : json::parse (request.body))
            times.push_back (row.at ("initial_tstamp").get<std::int64_t>());
        return times;
    }

    std::shared_ptr<AutoLoginManager> manager;
    ScratchFolder scratch;
    const std::string databasePath = scratch.path (".dbvx");
};

TEST_F (UsageKills, EntriesClosedBeforeAKillAreUploadedByTheNextProcessHandler)
{
    {
        WriterProcess writer ({ "close", databasePath, "12" });
        ASSERT_EQ (writer.readLine(), "ready");
    }
    ASSERT_EQ (openDatabase()->mStorage.extendedReport.count (DbCondition::equals ("mEntryState", 2)), 12);

    // A new process's handler, its own threads and its own upload; its clock reaches 360 s once it runs.
    std::atomic<Clock::time_point> steady { Clock::time_point (1000h) };
    service.answerOn ("POST", uploadPath, { 200, "{}" });
    {
        ExtendedReportHandler::Options options;
        options.steadyNow = [&] { return steady.load(); };
        options.openStorage = [this] { return openDatabase(); };
        options.owner = manager;
        const auto handler = ExtendedReportHandler::make (options);

        // An audio thread reports blocks meanwhile: its entry is folded and written beside the upload. Its blocks
        // come far faster than a host's, so they are counted: at most 133 s of audio keep its entry open (at 25
        // minutes it would close and join the batch).
        std::atomic<bool> playing { true };
        std::thread audio (
            [&]
            {
                ExtendedPluginProcessorReporter reporter (handler, 2, 0, 0);
                for (int block = 0; block < 100000 && playing.load(); ++block)
                    reporter.report (48000, 64, false);
            });

        steady = Clock::time_point (1000h) + 360s;
        const auto arrived = uploadsArrive (1);
        playing = false;
        audio.join();
        ASSERT_TRUE (arrived);
    }

    const auto sent = requestsTo (uploadPath);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (firstTimesIn (sent[0]).size(), 12u);
    const auto storage = openDatabase();
    EXPECT_EQ (storage->mStorage.extendedReport.count (DbCondition::equals ("mEntryState", 2)
                                                       && DbCondition::equals ("mInitialTstamp", 1900000000000)),
               0)
        << "deleted after the service took them";
}

TEST_F (UsageKills, AKillDuringTheUploadRequestLeavesTheRowsAndTheyAreSentAgain)
{
    {
        WriterProcess writer ({ "close", databasePath, "12" });
        ASSERT_EQ (writer.readLine(), "ready");
    }

    // The reply is held back: the writer is killed while it waits for it, its transaction open.
    service.answerOn ("POST", uploadPath, { 200, "{}", "application/json", false, {}, {}, true });
    {
        WriterProcess uploader ({ "upload", databasePath, service.baseUrl() });
        ASSERT_TRUE (uploadsArrive (1));
    }
    service.releaseStalled();

    const auto storage = openDatabase();
    EXPECT_EQ (integrityOf (*storage), "ok");
    EXPECT_EQ (storage->mStorage.extendedReport.count (DbCondition::equals ("mEntryState", 2)), 12);

    UsageEntryStore store;
    store.setStorage (storage);
    const auto start = Clock::time_point (1000h);
    UsageReportUploader again (store, *manager, start, [&] { return start + 360s; });
    service.answerOn ("POST", uploadPath, { 200, "{}" });
    EXPECT_EQ (again.runPass (start + 360s), UsageReportUploader::Pass::sent);

    const auto sent = requestsTo (uploadPath);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (firstTimesIn (sent[1]), firstTimesIn (sent[0])) << "the same rows, sent again";
    EXPECT_EQ (storage->mStorage.extendedReport.count (DbCondition::equals ("mEntryState", 2)), 0);
}

TEST_F (UsageKills, AKillAtAnyPointWhileBlocksStreamInLeavesEveryWrittenRow)
{
    std::mt19937 random (20261217);
    std::map<std::int64_t, std::uint32_t> written; // row id: the most samples it was seen stored with

    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        {
            WriterProcess writer ({ "stream", databasePath, std::to_string (random()) });
            const auto blocks = 1 + (int) (random() % 200);
            for (int i = 0; i < blocks; ++i)
            {
                const auto line = writer.readLine().value_or ("");
                ASSERT_FALSE (line.empty()) << "the writer ended early";
                const auto space = line.find (' ');
                const auto id = std::stoll (line.substr (0, space));
                const auto samples = (std::uint32_t) std::stoul (line.substr (space + 1));
                written[id] = std::max (written[id], samples);
            }
        } // killed here, wherever it is

        const auto storage = openDatabase();
        EXPECT_EQ (integrityOf (*storage), "ok");

        std::map<std::int64_t, std::uint32_t> stored;
        for (const auto& row : storage->mStorage.extendedReport.getAll())
            stored[row.mPrimaryId] = row.mTotalNumSamples;

        for (const auto& [id, samples] : written)
        {
            ASSERT_EQ (stored.count (id), 1u) << "row " << id << " was written before the kill";
            EXPECT_GE (stored[id], samples) << "row " << id;
        }
    }
}
} // namespace
