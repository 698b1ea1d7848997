// Usage reports folded into stored entries, on a real keyed database: the totals, the matching rule, the closing
// rules at one second and at 25 minutes, the periodic write, the shutdown pass, and the time before the database
// opens. The stored entity JSON and signature are compared byte for byte.

#include "usage/UsageEntryStore.h"
#include "ScratchFolder.h"

#include "services/DbStorage.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using namespace std::chrono_literals;
using kestrune::test::ScratchFolder;
using Clock = std::chrono::steady_clock;

// Checks how a usage entry store turns a stream of block reports into database rows. A helper
// builds one report with fixed identifying values, and the fixture moves a hand-held clock before
// passing it to the store. Tests then compare two views: the open entry in memory, which changes
// with each folded block, and the rows read back from the database, which may lag behind it. An
// entry's length comes from sample counts and rate, while the steady clock governs the periodic
// write, so a test can move either without the other.
ExtendedPluginProcReport block (std::int32_t samples, std::int32_t rate = 48000,
                                std::string account = "ann@example.com",
                                std::vector<UsageEntity> entities = { { .mId = "abc", .mIsExchangeEntity = true } })
{
    ExtendedPluginProcReport report;
    report.wallClockMs = 1900000000000;
    report.sampleRate = rate;
    report.blockLength = samples;
    // The open() helper looks up this number, so a test that changes it must query the store
    // itself.
    report.instanceNumber = 4711;
    report.accountName = std::move (account);
    report.wrapperType = 2;
    report.osType = 4096;
    report.hostType = 7;
    report.entities = std::move (entities);
    return report;
}

/** A store on a fresh keyed database whose retry sleeps are not slept, and a steady clock the test moves. */
struct StoredEntries : ::testing::Test
{
    StoredEntries()
    {
        DbStorage::Options options;
        options.path = scratch.path (".dbvx");
        options.sleep = [] (std::chrono::milliseconds) {};
        storage = DbStorage::make (options);
        store.setStorage (storage);
    }

    /** Adds the report with the clock moved on by the given time. */
    void add (const ExtendedPluginProcReport& report, Clock::duration after = 1s)
    {
        // The clock moves before the report goes in, so a first call with the default step arrives
        // at 1000 h plus 1 s. Pass 0s to keep the starting time.
        now += after;
        store.add (report, now);
    }

    // Reads the database, not the store's memory, so a total here can be older than the one open()
    // gives.
    std::vector<ExtendedReportEntry> rows() const
    {
        return storage->mStorage.extendedReport.getAll();
    }

    const ExtendedReportEntry& open() const
    {
        // at() throws when instance 4711 has no open entry, so call this only while one is
        // expected to be open.
        return store.getEntries().at (4711);
    }

    // Declared first and so destroyed last, after the storage and the store that use a path inside
    // it.
    ScratchFolder scratch;
    std::shared_ptr<DbStorage> storage;
    // Must stay above the store, whose clock callback reads this member.
    Clock::time_point now { 1000h };
    UsageEntryStore store { [this] { return now; } };
};

TEST (UsageEntries, JsonAndSignatureAreByteExact)
{
    const std::vector<UsageEntity> entities { { .mId = "b", .mIsMainEntity = true },
                                              { .mId = "a", .mIsExchangeEntity = true },
                                              { .mId = "\xc3\xa9t\xc3\xa9 \"q\"", .mIsAmpPack = true } };
    auto report = block (512, 48000, "", entities);
    // The JSON keeps the order given (b, a, then the accented id), leaves the UTF-8 bytes
    // unescaped and escapes the quotes.
    EXPECT_EQ (usageEntitiesJson (entities),
               R"([{"mId":"b","mIsAmpPack":false,"mIsExchangeEntity":false,"mIsMainEntity":true},)"
               R"({"mId":"a","mIsAmpPack":false,"mIsExchangeEntity":true,"mIsMainEntity":false},)"
               "{\"mId\":\"\xc3\xa9t\xc3\xa9 "
               "\\\"q\\\"\",\"mIsAmpPack\":true,\"mIsExchangeEntity\":false,\"mIsMainEntity\":false}]");
    // Here the entities are sorted by id bytes, so a precedes b and the accented id, starting with
    // byte C3, comes last. The flags follow as main, exchange, amp pack, the reverse of the JSON's
    // order, and quotes are left as they are.
    EXPECT_EQ (computeUsageSignature (report), "a|0|1|0|b|1|0|0|\xc3\xa9t\xc3\xa9 \"q\"|0|0|1|");

    std::reverse (report.entities.begin(), report.entities.end());
    EXPECT_EQ (computeUsageSignature (report), "a|0|1|0|b|1|0|0|\xc3\xa9t\xc3\xa9 \"q\"|0|0|1|") << "any order";
    EXPECT_EQ (computeUsageSignature (block (1, 1, "", {})), "");
    EXPECT_EQ (usageEntitiesJson ({}), "[]");

    // A prefix sorts first; the flags break ties, false before true.
    const auto tied = block (1, 1, "", { { .mId = "ab" }, { .mId = "a", .mIsAmpPack = true }, { .mId = "a" } });
    // Both entities named a come before ab, and the one without flags precedes the one with
    // mIsAmpPack set.
    EXPECT_EQ (computeUsageSignature (tied), "a|0|0|0|a|0|0|1|ab|0|0|0|");
}

TEST_F (StoredEntries, TotalsGrowFromTheSampleCountAndARateOfZeroGivesNoTime)
{
    add (block (512));
    // 512 samples at 48000 Hz last 10666.67 µs, and the fraction is cut off.
    EXPECT_EQ (open().mTotalUsec, 10666u);
    add (block (512));
    // 1024 samples give 21333.33 µs, while adding the rounded parts would give 21332. Recomputing
    // from the sample total keeps rounding errors from piling up.
    EXPECT_EQ (open().mTotalUsec, 21333u) << "from 1024 samples, not twice 10666";
    EXPECT_EQ (open().mTotalNumSamples, 1024u);

    ASSERT_EQ (rows().size(), 1u);
    EXPECT_EQ (rows()[0].mEntryState, 1);
    EXPECT_EQ (rows()[0].mTotalUsec, 10666u) << "a continuing entry is not written on every block";
    EXPECT_EQ (rows()[0].mUsageEntitiesJson,
               R"([{"mId":"abc","mIsAmpPack":false,"mIsExchangeEntity":true,"mIsMainEntity":false}])");
    EXPECT_EQ (rows()[0].mUsageSignature, "abc|0|1|0|");

    // The new account and rate close the previous entry, so the 1024 samples expected below come
    // from these two blocks alone.
    add (block (512, 0, "zero@example.com"));
    add (block (512, 0, "zero@example.com"));
    EXPECT_EQ (open().mTotalUsec, 0u);
    EXPECT_EQ (open().mTotalNumSamples, 1024u);
}

TEST_F (StoredEntries, AChangedReportClosesTheEntryAndOpensOneFromTheChangedBlock)
{
    struct Case
    {
        const char* what;
        ExtendedPluginProcReport changed;
    };

    // Against the default block, each case alters one thing that must match: the account, the rate
    // or the entities. The sample count of 100 differs too, but does not affect matching.
    const Case cases[] = {
        { "signed out", block (100, 48000, "") },
        { "another rate", block (100, 44100) },
        { "other entities", block (100, 48000, "ann@example.com", { { .mId = "xyz", .mIsMainEntity = true } }) },
    };

    std::int32_t instance = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto first = block (48000);
        auto changed = c.changed;
        // A fresh instance number per case starts it without an open entry and lets the query
        // below pick out its rows alone.
        first.instanceNumber = changed.instanceNumber = ++instance;
        add (first);
        add (first); // two seconds
        // Copied before the changed block arrives, because that block replaces the entry held for
        // this instance.
        const auto oldId = store.getEntries().at ((std::uint32_t) instance).mPrimaryId;
        add (changed);

        const auto stored =
            storage->mStorage.extendedReport.getAll (DbCondition::equals ("mPluginInstanceId", instance));
        ASSERT_EQ (stored.size(), 2u);
        EXPECT_EQ (stored[0].mPrimaryId, oldId);
        EXPECT_EQ (stored[0].mEntryState, 2);
        EXPECT_EQ (stored[0].mTotalUsec, 2000000u);
        EXPECT_EQ (stored[1].mEntryState, 1);
        EXPECT_EQ (stored[1].mTotalNumSamples, 100u) << "the new entry starts with the changed block";
        EXPECT_EQ (store.getEntries().at ((std::uint32_t) instance).mPrimaryId, stored[1].mPrimaryId);
    }

    // The same entities in another order continue the entry; the stored order stays the first report's.
    storage->getConnection().execute ("DELETE FROM extended_report");
    add (block (10, 48000, "ann@example.com", { { .mId = "a", .mIsMainEntity = true }, { .mId = "b" } }));
    add (block (10, 48000, "ann@example.com", { { .mId = "b" }, { .mId = "a", .mIsMainEntity = true } }));
    // 20 shows that the second block joined the entry; a new entry would hold 10.
    EXPECT_EQ (open().mTotalNumSamples, 20u);
    // The text starts with [{"mId":"a", where the quoted a begins at index 8, so a is still the
    // first entity.
    EXPECT_EQ (open().mUsageEntitiesJson.find ("\"a\""), 8u);
}

TEST_F (StoredEntries, TheOneSecondAndTwentyFiveMinuteBoundaries)
{
    struct Case
    {
        // At a rate of 1000000 one sample lasts one microsecond, so these counts are also the
        // entry's length: 999999 is just under a second, 1000000 exactly one.
        std::int32_t samplesAtOneMegahertz;
        bool rowKept; // after a change closes it
    };

    for (const auto& c : { Case { 999999, false }, Case { 1000000, true } })
    {
        // This clears the rows but not the store's memory. On the second pass the other account's
        // 5 µs entry is still open; the next block closes it, and it is too short to leave a row.
        storage->getConnection().execute ("DELETE FROM extended_report");
        add (block (c.samplesAtOneMegahertz, 1000000));
        add (block (5, 1000000, "other@example.com"));
        const auto stored = rows();
        // The other account's open row is there in both cases; the closed row joins it only from
        // one full second on.
        EXPECT_EQ (stored.size(), c.rowKept ? 2u : 1u) << c.samplesAtOneMegahertz;
        if (c.rowKept)
        {
            EXPECT_EQ (stored[0].mEntryState, 2);
        }
    }

    // 1 500 000 000 µs stays open; one more closes right after that block, and the next block starts anew.
    storage->getConnection().execute ("DELETE FROM extended_report");
    add (block (1500000000, 1000000));
    EXPECT_EQ (store.getEntries().count (4711), 1u);
    add (block (1, 1000000));
    EXPECT_EQ (store.getEntries().count (4711), 0u) << "closed and out of memory";
    ASSERT_EQ (rows().size(), 1u);
    EXPECT_EQ (rows()[0].mEntryState, 2);
    // The block that crosses the limit is counted in the entry it closes.
    EXPECT_EQ (rows()[0].mTotalUsec, 1500000001u);
    auto later = block (1, 1000000);
    // A later wall time tells the new entry's first timestamp apart from the closed one's.
    later.wallClockMs += 5000;
    add (later);
    EXPECT_EQ (open().mInitialTstamp, later.wallClockMs);
    EXPECT_EQ (rows().size(), 2u);
}

TEST_F (StoredEntries, AContinuingEntryIsWrittenOncePer300Seconds)
{
    add (block (48000), 0s);
    add (block (48000), 299999ms);
    EXPECT_EQ (rows()[0].mTotalNumSamples, 48000u) << "299.999 s: nothing written";
    add (block (48000), 1ms);
    // The write carries the whole total, 3 x 48000, including the block that was held in memory at
    // 299.999 s.
    EXPECT_EQ (rows()[0].mTotalNumSamples, 144000u) << "300 s: written once";
    add (block (48000), 299s);
    EXPECT_EQ (rows()[0].mTotalNumSamples, 144000u) << "the next one comes 300 s after that write";
    add (block (48000), 1s);
    EXPECT_EQ (rows()[0].mTotalNumSamples, 240000u);
}

TEST_F (StoredEntries, ShutdownClosesEveryOpenEntryByTheOneSecondRule)
{
    add (block (48000 * 3));
    auto other = block (100, 48000, "");
    // With its own instance number this report opens a second entry beside the first instead of
    // closing it. Its 100 samples last about 2 ms, so closeAll removes its row.
    other.instanceNumber = 12;
    add (other); // shorter than a second, and without an account: stored like any other
    ASSERT_EQ (rows().size(), 2u);
    EXPECT_EQ (rows()[1].mUserEmail, "");

    store.closeAll();
    const auto stored = rows();
    ASSERT_EQ (stored.size(), 1u) << "the short one is removed";
    EXPECT_EQ (stored[0].mEntryState, 2);
    EXPECT_EQ (stored[0].mTotalUsec, 3000000u);
}

TEST (UsageEntriesWithoutDatabase, AreFoldedInMemoryAndStoredByTheirNextWriteOnceItOpens)
{
    ScratchFolder scratch;
    auto now = Clock::time_point (1000h);
    UsageEntryStore store ([&] { return now; });

    ::testing::internal::CaptureStdout();
    store.add (block (48000 * 2), now);
    auto other = block (48000 * 2);
    other.accountName = "";
    store.add (other, now); // closes the first: dropped
    // The account changes back, which closes and drops the second entry too. Two drops must still
    // print the message once.
    store.add (block (48000 * 2), now);
    EXPECT_EQ (::testing::internal::GetCapturedStdout(),
               "Usage entries that close before the local database opens are dropped\n")
        << "said once";

    DbStorage::Options options;
    options.path = scratch.path (".dbvx");
    const auto storage = DbStorage::make (options);
    store.setStorage (storage);
    now += 300s;
    store.add (block (48000), now); // the periodic write inserts the open entry
    const auto rows = storage->mStorage.extendedReport.getAll();
    ASSERT_EQ (rows.size(), 1u);
    // Two seconds folded before the database opened plus the one added now: 96000 + 48000 = 144000
    // samples.
    EXPECT_EQ (rows[0].mTotalNumSamples, 48000u * 3);
    EXPECT_EQ (rows[0].mEntryState, 1);
}
} // namespace

namespace
{
TEST_F (StoredEntries, StaleRowsAreClosedOrRemovedWhenTheDatabaseOpens)
{
    // Both are in milliseconds. The 64-bit type matters for day, since 30 * day is 2592000000 and
    // would overflow a 32-bit int.
    constexpr std::int64_t wallNow = 1900000000000, day = 24 * 3600 * 1000;

    struct Case
    {
        const char* what;
        std::int32_t state;
        std::string account;
        std::uint32_t usec;
        std::int64_t age;
        std::optional<std::int32_t> stateAfter; // none: removed
    };

    // The limits are exclusive: a row exactly 7 or 30 days old stays as it is, and one millisecond
    // more changes it. The open row of 40 days without an account passes both limits, so a single
    // call has to remove it rather than leave it closed.
    const Case cases[] = {
        { "open, 7 days old", 1, "ann@example.com", 5000000, 7 * day, 1 },
        { "open, older than 7 days", 1, "ann@example.com", 5000000, 7 * day + 1, 2 },
        { "open, older, shorter than a second", 1, "ann@example.com", 999999, 7 * day + 1, std::nullopt },
        { "open, older, without an account", 1, "", 5000000, 7 * day + 1, 2 },
        { "closed without an account, 30 days old", 2, "", 5000000, 30 * day, 2 },
        { "closed without an account, older", 2, "", 5000000, 30 * day + 1, std::nullopt },
        { "closed, an account's, older", 2, "ann@example.com", 5000000, 90 * day, 2 },
        { "open, without an account, 40 days old", 1, "", 5000000, 40 * day, std::nullopt },
        { "fresh", 1, "", 5000000, 0, 1 },
    };

    std::vector<std::int64_t> ids;
    for (const auto& c : cases)
    {
        ExtendedReportEntry row;
        row.mEntryState = c.state;
        row.mUserEmail = c.account;
        row.mTotalUsec = c.usec;
        row.mLastCallTstamp = wallNow - c.age;
        // Rows are inserted directly, without the store, and the ids are kept in the order of the
        // cases so that one index serves both lists.
        ids.push_back (storage->mStorage.extendedReport.insert (row));
    }

    store.removeStaleRows (wallNow);

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const auto row = storage->mStorage.extendedReport.getOptional ({ ids[i] });
        EXPECT_EQ (row.has_value(), cases[i].stateAfter.has_value()) << cases[i].what;
        // EXPECT_EQ does not stop the test, so both optionals are checked before they are
        // dereferenced.
        if (row.has_value() && cases[i].stateAfter.has_value())
        {
            EXPECT_EQ (row->mEntryState, *cases[i].stateAfter) << cases[i].what;
        }
    }
}
} // namespace
