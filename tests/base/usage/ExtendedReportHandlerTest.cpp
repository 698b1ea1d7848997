// The usage report: the entities a program names, the handler that turns the audio thread's records into
// reports, and the processor's reporter that hands them over without locking or allocating.

#include "usage/ExtendedReportHandler.h"
#include "core/exchange/VexmoorSignIn.h"
#include "presets/KestruneProfilesManager.h"
#include "presets/ProgramBankManagerStore.h"
#include "program/KestrunePrototypeProgram.h"
#include "services/DbStorage.h"
#include "usage/ExtendedPluginProcessorReporter.h"
#include "usage/UsageEntities.h"

#include "AllocationCounter.h"
#include "ExchangeTokens.h"
#include "MutexLockCounter.h"
#include "ScratchFolder.h"
#include "UsageReportLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Joins a product's usage id and a preset name into one entity id, as in drums-pack, this
// character, Kit 1.
const std::string unitSeparator = "\x1f";

// Builds a small preset store for the entity tests: three compressors in the folder Mine and one
// captured model in Amps. Local has an empty exchange id, which stands for a preset that was never
// shared.
std::shared_ptr<ProgramBankManagerStore> makeStore()
{
    auto store = std::make_shared<ProgramBankManagerStore>();

    const auto add = [&] (ProgramBankManagerStore::PresetType family, const char* type, const char* folder,
                          const char* name, const char* exchangeId)
    {
        Sorvik::Program preset (name, KestrunePrototypeProgram::get());
        preset.setMetadataValue ("CaptraPresetType", type);
        preset.setIdFromVX (exchangeId);
        store->getFamily (family).addProgram (folder, name, preset);
    };

    add (ProgramBankManagerStore::compressorPresets, "CompressorPreset", "Mine", "Glue", "cmp-7");
    add (ProgramBankManagerStore::compressorPresets, "CompressorPreset", "Mine", "Local", "");
    add (ProgramBankManagerStore::compressorPresets, "CompressorPreset", "Mine", "Bus", "cmp-8");
    add (ProgramBankManagerStore::modelPresets, "ModelPreset", "Amps", "Plexi", "mdl-3");
    return store;
}

TEST (UsageEntities, ModelReferencesResolveOnlyToStoredPresetsExchangeIds)
{
    const auto store = makeStore();
    const auto& compressors = store->getFamily (ProgramBankManagerStore::compressorPresets);

    const std::pair<const char*, const char*> cases[] = {
        { "Ref|Mine|Glue", "cmp-7" },
        { "Ref|Mine|Local", "" },  // stored without an exchange id
        { "Ref|Mine|Glue|x", "" }, // four parts
        { "Ref|Mine|Glue|", "" },  // four parts, the last empty
        { "Ref|Mine", "" },        // two parts
        { "Ref|Other|Glue", "" },  // no such folder
        { "Ref|Mine|Crush", "" },  // no such preset
        { "ref|Mine|Glue", "" },   // the prefix is exact
        { "1176", "" },            // a stock model
        { "", "" },
        { "Ref|Amps|Plexi", "" }, // a captured model, not a compressor
    };

    // Whatever cannot be resolved gives an empty id and no error, so a malformed reference and a
    // stock model look the same to the caller.
    for (const auto& [text, id] : cases)
        EXPECT_EQ (resolveModelReference (text, compressors), id) << text;

    // The reference that failed above resolves here: the family searched is the caller's choice
    // and cannot be read from the text.
    EXPECT_EQ (resolveModelReference ("Ref|Amps|Plexi", store->getFamily (ProgramBankManagerStore::modelPresets)),
               "mdl-3");
}

TEST (UsageEntities, EachPresetKindNamesItsEntities)
{
    KestruneProfilesManager products;
    // The two names differ on purpose: programs refer to the product as Drums, while reports must
    // carry drums-pack.
    products.addProduct (std::make_unique<ProgramBankReference> ("Drums", "drums-pack"));
    const auto store = makeStore();
    const auto kestrune = products.getDefaultProduct().getUsageId();
    // The expected lists below are built from this id, so a wrong value would make each of them
    // meaningless.
    ASSERT_EQ (kestrune, "kestrune");

    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, nlohmann::json>> attributes;
        const char* exchangeId;
        // In the expected order: the product or product preset, then a shared signal chain, then
        // the models of the compressor, the second compressor and the saturation, whatever order
        // the attributes were set in. The last flag is set on entities whose id came from the
        // exchange. The middle one is set on the product preset if there is one, otherwise on the
        // signal chain.
        std::vector<UsageEntity> entities;
    };

    // clang-format off
    const Case cases[] = {
        { "the default program", {}, "",
          { { kestrune, false, false, false } } },
        { "a product preset", { { "ProfilePack", "Drums" }, { "ProfileName", "Kit 1" } }, "",
          { { "drums-pack" + unitSeparator + "Kit 1", false, true, false } } },
        { "a pack the manager does not know", { { "ProfilePack", "Strings" }, { "ProfileName", "Kit 1" } }, "",
          { { kestrune, false, false, false } } },
        { "a signal chain from the exchange", { { "CaptraPresetType", "SignalChainPreset" } }, "sc-42",
          { { kestrune, false, false, false }, { "sc-42", false, true, true } } },
        { "a signal chain over a product preset",
          { { "ProfilePack", "Drums" }, { "ProfileName", "Kit 1" }, { "CaptraPresetType", "SignalChainPreset" } },
          "sc-42",
          { { "drums-pack" + unitSeparator + "Kit 1", false, true, false }, { "sc-42", false, false, true } } },
        { "a signal chain never shared", { { "CaptraPresetType", "SignalChainPreset" } }, "",
          { { kestrune, false, false, false } } },
        { "a user preset with an exchange id", { { "CaptraPresetType", "UserPreset" } }, "up-1",
          { { kestrune, false, false, false } } },
        { "the stock 1176 and the default saturation",
          { { "CompressorModel", "1176" }, { "Compressor2Model", "1176" }, { "SaturationModel", "Default" } }, "",
          { { kestrune, false, false, false } } },
        { "captured models, in slot order",
          { { "SaturationModel", "Ref|Amps|Plexi" }, { "Compressor2Model", "Ref|Mine|Bus" },
            { "CompressorModel", "Ref|Mine|Glue" } }, "",
          { { kestrune, false, false, false }, { "cmp-7", false, false, true }, { "cmp-8", false, false, true },
            { "mdl-3", false, false, true } } },
        { "references that name nothing shared",
          { { "CompressorModel", "Ref|Mine|Local" }, { "Compressor2Model", "Ref|Mine|Glue|x" } }, "",
          { { kestrune, false, false, false } } },
        // Damaged attributes count as their defaults.
        { "a damaged pack name", { { "ProfilePack", 5 }, { "ProfileName", "Kit 1" } }, "",
          { { kestrune, false, false, false } } },
        { "a damaged preset name", { { "ProfilePack", "Drums" }, { "ProfileName", nlohmann::json::array() } }, "",
          { { "drums-pack" + unitSeparator + "Default", false, true, false } } },
        { "damaged model and type attributes",
          { { "CompressorModel", 3.5 }, { "SaturationModel", nullptr }, { "CaptraPresetType", true } }, "sc-42",
          { { kestrune, false, false, false } } },
    };
    // clang-format on

    for (const auto& [what, attributes, exchangeId, expected] : cases)
    {
        Sorvik::Program program ("Default", KestrunePrototypeProgram::get());
        for (const auto& [key, value] : attributes)
            program.setMetadataValue (key, value);
        program.setIdFromVX (exchangeId);

        // Resolving takes two steps: the snapshot gathers what is needed from the program, the
        // products and the store, and the entities are worked out from the snapshot alone.
        // Reporters pass such snapshots along with their records.
        const auto snapshot = makeUsageEntitySnapshot (program, products, store);
        EXPECT_EQ (resolveUsageEntities (*snapshot), expected) << what;
    }
}

//==============================================================================
UsageReportRecord makeRecord (int blockLength)
{
    // A record of instance 3 at 44100 Hz, so a block length of 44100 stands for exactly one
    // second. Some tests use the block length as a serial number instead, to see which records
    // came through.
    UsageReportRecord record;
    record.wallClockMs = 1'765'000'000'123;
    record.sampleRate = 44100;
    record.blockLength = blockLength;
    record.instanceNumber = 3;
    record.wrapperType = 2;
    record.osType = 0x2000;
    record.hostType = 7;
    record.editorOpen = true;
    return record;
}

TEST (ExtendedReportHandler, BuildsTheReportWithTheSignedInAccountsName)
{
    // With false as the second option, records wait until the test itself calls
    // buildPendingReports, which makes the exact counts below possible.
    const auto handler = ExtendedReportHandler::make ({ 256, false });
    // Attached before anything is built, since the handler passes reports on and does not hold
    // them.
    kestrune::test::UsageReportLog log (handler);
    const auto producer = handler->createProducer();
    KestruneProfilesManager products;
    Sorvik::Program program ("Default", KestrunePrototypeProgram::get());
    program.setMetadataValue ("CompressorModel", "Ref|Mine|Glue");

    auto record = makeRecord (64);
    record.entities = makeUsageEntitySnapshot (program, products, makeStore());
    // Enqueueing takes an rvalue, so a copy is handed over and the original stays usable for the
    // second record.
    handler->enqueue (*producer, UsageReportRecord (record));

    // Signed in, then a refused token: the name is kept but nobody counts as signed in.
    VexmoorSignIn::accountSignIn.setFromToken (kestrune::test::makeExchangeToken ("u-1", 4'000'000'000),
                                               "ada@example.com", "Ada");
    ASSERT_EQ (handler->buildPendingReports(), 1u);
    // The account name is looked up when a report is built, not when its record is queued. The
    // first record was queued before the sign-in and still carries the name. This one is queued
    // while signed in but built after the refused token, so its name is empty.
    handler->enqueue (*producer, UsageReportRecord (record));
    VexmoorSignIn::accountSignIn.setFromToken ("not a token", "ada@example.com", "Ada");
    handler->buildPendingReports();
    // The sign-in is shared by the whole process, so it is cleared before later tests can see it.
    VexmoorSignIn::accountSignIn.clear();

    const auto reports = log.take();
    ASSERT_EQ (reports.size(), 2u);
    const auto& report = reports[0];
    EXPECT_EQ (report.wallClockMs, 1'765'000'000'123);
    EXPECT_EQ (report.sampleRate, 44100);
    EXPECT_EQ (report.blockLength, 64);
    EXPECT_EQ (report.instanceNumber, 3);
    EXPECT_TRUE (report.editorOpen);
    EXPECT_EQ (report.wrapperType, 2);
    EXPECT_EQ (report.osType, 0x2000);
    EXPECT_EQ (report.hostType, 7);
    EXPECT_EQ (report.accountName, "ada@example.com");
    EXPECT_EQ (report.entities,
               (std::vector<UsageEntity> { { "kestrune", false, false, false }, { "cmp-7", false, false, true } }));
    EXPECT_EQ (reports[1].accountName, "");

    // What is kept: the instance's entry, reopened for the signed-out block (the closed one had no database).
    const auto& entry = handler->getEntryStore().getEntries().at (3);
    EXPECT_EQ (entry.mUserEmail, "");
    // Only the second block's 64 samples, not 128: the change of account closed the first entry
    // and started another for the same instance.
    EXPECT_EQ (entry.mTotalNumSamples, 64u);
    EXPECT_EQ (entry.mUsageEntitiesJson, usageEntitiesJson (reports[0].entities));
}

TEST (ExtendedReportHandler, AFullQueueDropsTheRecordAndCountsIt)
{
    // Two blocks of 32 records.
    const auto handler = ExtendedReportHandler::make ({ 64, false });
    kestrune::test::UsageReportLog log (handler);
    const auto producer = handler->createProducer();

    for (int block = 0; block < 100; ++block)
        handler->enqueue (*producer, makeRecord (block));

    // The queue holds 64 of the 100 records, so the other 36 are dropped and counted.
    EXPECT_EQ (handler->getDroppedRecords(), 36u);
    EXPECT_EQ (handler->buildPendingReports(), 64u);

    // Emptied blocks take records again.
    for (int block = 100; block < 164; ++block)
        handler->enqueue (*producer, makeRecord (block));

    // The count is a running total, so staying at 36 means that the second round of 64 fitted
    // completely.
    EXPECT_EQ (handler->getDroppedRecords(), 36u);
    EXPECT_EQ (handler->buildPendingReports(), 64u);

    const auto reports = log.take();
    ASSERT_EQ (reports.size(), 128u);
    EXPECT_EQ (reports[63].blockLength, 63);
    // Report 63 carries block 63 and the next one block 100, so a full queue rejects the newest
    // records, here 64 to 99, and keeps those already waiting in their order.
    EXPECT_EQ (reports[64].blockLength, 100);

    // Every built block is in the instance's entry; the reports themselves are not held.
    std::uint32_t samples = 0;
    for (const auto& report : reports)
        samples += (std::uint32_t) report.blockLength;
    // Block lengths 0 to 63 and 100 to 163 add up to 10432 samples. Dropped blocks are missing
    // from the entry as well as from the reports.
    EXPECT_EQ (handler->getEntryStore().getEntries().at (3).mTotalNumSamples, samples);
}

TEST (ExtendedReportHandler, FoldsTheReportsIntoStoredEntriesOnceTheDatabaseOpens)
{
    const kestrune::test::ScratchFolder scratch;
    // A clock moved by hand, so the retry delay can be tested without waiting. The handler reads
    // it through a reference, so it has to outlive the handler.
    auto now = std::chrono::steady_clock::time_point (std::chrono::hours (1000));
    int attempts = 0;

    ExtendedReportHandler::Options options { 256, false };
    options.steadyNow = [&] { return now; };
    options.openStorage = [&]
    {
        // Only the first attempt fails; later ones open a real database in the scratch folder.
        if (++attempts == 1)
            throw std::runtime_error ("Failed to acquire file lock");
        DbStorage::Options storageOptions;
        storageOptions.path = scratch.path (".dbvx");
        return DbStorage::make (storageOptions);
    };

    {
        const auto handler = ExtendedReportHandler::make (options);
        const auto producer = handler->createProducer();
        // Reads the rows through a storage object of its own, so it sees what has reached the
        // database and not what the handler has in memory.
        const auto rows = [&]
        {
            DbStorage::Options storageOptions;
            storageOptions.path = scratch.path (".dbvx");
            return DbStorage::make (storageOptions)->mStorage.extendedReport.getAll();
        };

        // The first attempt fails: folded in memory, tried again only 60 s later.
        ::testing::internal::CaptureStdout();
        handler->enqueue (*producer, makeRecord (44100));
        handler->buildPendingReports();
        // One second short of the retry delay: this build must fold its record without a second
        // attempt and without printing the message again.
        now += std::chrono::seconds (59);
        handler->enqueue (*producer, makeRecord (44100));
        handler->buildPendingReports();
        EXPECT_EQ (::testing::internal::GetCapturedStdout(),
                   "Usage entries are kept in memory until the local database opens: Failed to acquire file lock\n");
        EXPECT_EQ (attempts, 1);
        EXPECT_EQ (handler->getEntryStore().getEntries().at (3).mTotalNumSamples, 88200u);

        // Now 360 seconds after the failed attempt, well past the delay, so the next build tries
        // again and succeeds.
        now += std::chrono::seconds (301);
        handler->enqueue (*producer, makeRecord (44100));
        handler->buildPendingReports();
        EXPECT_EQ (attempts, 2);
        const auto stored = rows();
        ASSERT_EQ (stored.size(), 1u) << "the open entry is stored by its next write";
        // All three blocks are in the row, including the two folded while there was no database,
        // so nothing counted in memory is lost when storage arrives late.
        EXPECT_EQ (stored[0].mTotalNumSamples, 3u * 44100);
        // State 1 is an entry still open; the same row has state 2 once the handler is gone.
        EXPECT_EQ (stored[0].mEntryState, 1);
    }

    // The handler's end closes the entry.
    DbStorage::Options storageOptions;
    storageOptions.path = scratch.path (".dbvx");
    const auto stored = DbStorage::make (storageOptions)->mStorage.extendedReport.getAll();
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_EQ (stored[0].mEntryState, 2);
    // 3 x 44100 samples at 44100 Hz are three seconds, stored as microseconds.
    EXPECT_EQ (stored[0].mTotalUsec, 3000000u);
}

// The handler's end folds every block still queued before it closes the open entries: the last blocks of a
// closing host count, and an entry shorter than a second leaves no row.
TEST (ExtendedReportHandler, ItsEndFoldsWhatIsQueuedThenClosesEveryEntry)
{
    const kestrune::test::ScratchFolder scratch;
    // Used both as the handler's way to open storage and by the test to look into the same file
    // from outside.
    const auto open = [&]
    {
        DbStorage::Options storageOptions;
        storageOptions.path = scratch.path (".dbvx");
        return DbStorage::make (storageOptions);
    };
    ExtendedReportHandler::Options options { 256, false };
    options.openStorage = open;

    {
        const auto handler = ExtendedReportHandler::make (options);
        auto producer = handler->createProducer();
        handler->enqueue (*producer, makeRecord (44100));
        // 441 samples at 44100 Hz are ten milliseconds, far below the one second an entry needs to
        // be kept. The separate instance number gives it an entry of its own.
        auto brief = makeRecord (441);
        brief.instanceNumber = 4;
        handler->enqueue (*producer, UsageReportRecord (brief));
        ASSERT_EQ (handler->buildPendingReports(), 2u);
        // Both entries, the brief one too, are already stored as open rows, so the handler's end
        // has to delete a row and not merely skip writing it.
        ASSERT_EQ (open()->mStorage.extendedReport.count (DbCondition::equals ("mEntryState", 1)), 2);

        // Queued on purpose without a build afterwards, so only the handler's end can count them.
        for (int block = 0; block < 2; ++block)
            handler->enqueue (*producer, makeRecord (44100));
        // The producer goes first, which shows that records already queued outlive the producer
        // that queued them.
        producer.reset();
    }

    const auto rows = open()->mStorage.extendedReport.getAll();
    ASSERT_EQ (rows.size(), 1u) << "the brief entry's row is removed";
    EXPECT_EQ (rows[0].mPluginInstanceId, 3u);
    EXPECT_EQ (rows[0].mEntryState, 2);
    // One block was built by the explicit call and two were still queued at the end.
    EXPECT_EQ (rows[0].mTotalNumSamples, 3u * 44100) << "the queued blocks count";
    EXPECT_EQ (rows[0].mTotalUsec, 3000000u);
}

TEST (ExtendedReportHandler, OpensTheDatabaseForTheFirstReportOrAfterTheSettlePeriod)
{
    // A host's scan makes an instance and closes it at once: its handler must not derive the database's key on the
    // way out. A report, or the settle period passed, opens it.
    struct Case
    {
        const char* what;
        bool record;
        std::chrono::milliseconds wait;
        // The first count is taken after one build, the second after the handler is destroyed, so
        // an attempt made during destruction would show up as a difference.
        int attemptsAtBuild, attemptsAtEnd;
    };
    const Case cases[] = { { "closed at once", false, std::chrono::milliseconds (0), 0, 0 },
                           { "closed just before the period", false, std::chrono::milliseconds (1999), 0, 0 },
                           { "the period passed", false, std::chrono::milliseconds (2000), 1, 1 },
                           { "a report at once", true, std::chrono::milliseconds (0), 1, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new clock, counter and handler for each case, so no retry delay or attempt carries
        // over from the one before.
        auto now = std::chrono::steady_clock::time_point (std::chrono::hours (1000));
        int attempts = 0;
        ExtendedReportHandler::Options options { 256, false };
        options.steadyNow = [&] { return now; };
        // The return type has to be spelled out: the lambda only throws, so it would otherwise be
        // deduced as void and not fit the option.
        options.openStorage = [&]() -> std::shared_ptr<DbStorage>
        {
            ++attempts;
            throw std::runtime_error ("no database here");
        };

        ::testing::internal::CaptureStdout();
        {
            const auto handler = ExtendedReportHandler::make (options);
            const auto producer = handler->createProducer();
            // The clock moves after the handler is made, so the wait is measured from its
            // creation. 1999 ms is still too early, while 2000 ms is enough.
            now += c.wait;

            if (c.record)
                handler->enqueue (*producer, makeRecord (44100));

            handler->buildPendingReports();
            EXPECT_EQ (attempts, c.attemptsAtBuild);
        }
        ::testing::internal::GetCapturedStdout();
        // In the cases with a failed attempt the count stays at 1, because the end of the handler
        // does not try the database again.
        EXPECT_EQ (attempts, c.attemptsAtEnd);
    }
}

//==============================================================================
TEST (ExtendedPluginProcessorReporter, NumbersInstancesAndReportsWithoutAllocatingOrLocking)
{
    // Room for 1024 records, so the 300 reported below all fit without a build in between and none
    // is dropped.
    auto handler = ExtendedReportHandler::make (ExtendedReportHandler::Options { 1024, false });
    kestrune::test::UsageReportLog log (handler);
    ExtendedPluginProcessorReporter first (handler, 2, 0x2000, 0);
    ExtendedPluginProcessorReporter second (handler, 2, 0x2000, 0);
    EXPECT_GE (first.getInstanceNumber(), 100) << "the process's first id is drawn from 100 to 999999";
    EXPECT_LE (first.getInstanceNumber(), 999999);
    // The handler hands out the numbers, so two reporters that share it get consecutive ones.
    EXPECT_EQ (second.getInstanceNumber(), first.getInstanceNumber() + 1);

    KestruneProfilesManager products;
    std::vector<std::shared_ptr<const UsageEntitySnapshot>> snapshots;
    for (const auto* pack : { "Default", "Drums" })
    {
        Sorvik::Program program ("Default", KestrunePrototypeProgram::get());
        program.setMetadataValue ("ProfilePack", pack);
        // No store is passed: these programs have no captured models, so nothing needs to be
        // looked up in one.
        snapshots.push_back (makeUsageEntitySnapshot (program, products, nullptr));
    }

    std::size_t allocations = 0, locks = 0;
    for (int block = 0; block < 300; ++block)
    {
        // Publishing is done before the counters exist, so its cost is not measured. Only report
        // has to be free of allocations and locks, as it is the call made for every audio block.
        if (block % 100 == 50)
            first.publishEntities (snapshots[(std::size_t) block / 100 % 2]);

        // Both counters live for one pass of the loop and so cover nothing but the report call.
        const kestrune::test::AllocationCounter allocationCounter;
        const kestrune::test::MutexLockCounter lockCounter;
        // The block length doubles as the block's number and even blocks have the editor open,
        // which makes report 7 recognisable by a length of 7 and a closed editor.
        first.report (48000, block, block % 2 == 0);
        allocations += allocationCounter.total();
        locks += lockCounter.locks();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    const auto reports = log.take();
    ASSERT_EQ (reports.size(), 300u);
    EXPECT_TRUE (reports[0].entities.empty()); // nothing published yet
    // The entities published just before block 50 already apply to that block's own report.
    EXPECT_EQ (reports[50].entities, resolveUsageEntities (*snapshots[0]));
    EXPECT_EQ (reports[299].entities, resolveUsageEntities (*snapshots[1]));
    EXPECT_EQ (reports[7].blockLength, 7);
    EXPECT_FALSE (reports[7].editorOpen);
    EXPECT_EQ (reports[7].instanceNumber, first.getInstanceNumber());

    // Reporting can be switched off to measure what it costs.
    first.setEnabled (false);
    first.report (48000, 64, false);
    // A disabled reporter queues nothing at all, so there is nothing to build.
    EXPECT_EQ (handler->buildPendingReports(), 0u);
}

// An audio thread refills the queue as fast as it is emptied: a build still ends, with what was queued when it
// started, so the folding and the database's opening never wait for the audio to stop.
TEST (ExtendedPluginProcessorReporter, ABuildEndsWhileAnAudioThreadKeepsTheQueueFull)
{
    auto handler = ExtendedReportHandler::make (ExtendedReportHandler::Options { 1024, false });
    std::atomic<bool> playing { true };
    std::thread audio (
        [&]
        {
            // The reporter lives on the audio thread. Only one exists, so all its blocks end up in
            // a single entry.
            ExtendedPluginProcessorReporter reporter (handler, 2, 0, 0);
            while (playing.load())
                reporter.report (48000, 64, false);
        });

    // A dropped record is the sign that the queue has been full at least once; until then the
    // bound below would prove little.
    while (handler->getDroppedRecords() == 0)
        std::this_thread::yield(); // full
    auto built = handler->buildPendingReports();
    EXPECT_GT (built, 0u);
    EXPECT_LE (built, 1024u) << "what the full queue held, not what came after";
    // Further passes run while records keep arriving, and each has the same bound. A pass may take
    // few records or none, so only the upper limit is checked.
    for (int pass = 0; pass < 3; ++pass)
    {
        const auto taken = handler->buildPendingReports();
        EXPECT_LE (taken, 1024u);
        built += taken;
    }

    // The audio thread checks this flag between blocks; joining it makes sure that no record is
    // added after this point.
    playing = false;
    audio.join();
    const std::scoped_lock guard (handler->getEntryStore().mMutex);
    ASSERT_EQ (handler->getEntryStore().getEntries().size(), 1u);
    // Records still in the queue are not part of the sum: only built ones are folded, at 64
    // samples each.
    EXPECT_EQ (handler->getEntryStore().getEntries().begin()->second.mTotalNumSamples, 64u * built)
        << "every built block is folded in by the pass that built it";
}

// Audio threads of several processors report while snapshots are published and the handler's thread builds:
// every record is either built or counted as dropped, and every report holds a published entity list.
TEST (ExtendedPluginProcessorReporter, ConcurrentReportersPublishersAndBuilder)
{
    constexpr int numReporters = 4, blocksEach = 4000;
    auto handler =
        ExtendedReportHandler::make (ExtendedReportHandler::Options { 1024, true, std::chrono::milliseconds (1) });
    // Atomic because both the handler's own thread and this one build reports, so the observer can
    // run on either.
    std::atomic<std::size_t> taken { 0 }, wrongLists { 0 };
    handler->setReportObserver (
        [&] (const ExtendedPluginProcReport& report)
        {
            ++taken;
            // A list is empty before the reporter's first snapshot and afterwards has two
            // entities, the product and the signal chain. Any other size would mean that a report
            // saw a list nobody published.
            if (! report.entities.empty() && report.entities.size() != 2)
                ++wrongLists;
        });
    std::vector<std::unique_ptr<ExtendedPluginProcessorReporter>> reporters;
    for (int i = 0; i < numReporters; ++i)
        reporters.push_back (std::make_unique<ExtendedPluginProcessorReporter> (handler, 2, 0, 0));

    KestruneProfilesManager products;
    std::vector<std::shared_ptr<const UsageEntitySnapshot>> snapshots;
    for (const auto* exchangeId : { "a", "b", "c" })
    {
        Sorvik::Program program ("Default", KestrunePrototypeProgram::get());
        program.setMetadataValue ("CaptraPresetType", "SignalChainPreset");
        program.setIdFromVX (exchangeId);
        snapshots.push_back (makeUsageEntitySnapshot (program, products, makeStore()));
    }

    // Counts the audio threads still at work. The publisher and the building loop both run until
    // it reaches zero, so the overlap lasts for the whole run.
    std::atomic<int> running { numReporters };
    std::vector<std::thread> audioThreads;
    // Each thread keeps a reference to an element of the vector, so the vector must not change
    // until all of them are joined.
    for (auto& reporter : reporters)
        audioThreads.emplace_back (
            [&running, &reporter]
            {
                for (int block = 0; block < blocksEach; ++block)
                    reporter->report (48000, 64, false);
                running.fetch_sub (1);
            });

    std::thread publisher (
        [&]
        {
            // With four reporters and three snapshots, which share no factor, twelve changes bring
            // every snapshot to every reporter.
            for (std::size_t change = 0; running.load() > 0; ++change)
                reporters[change % numReporters]->publishEntities (snapshots[change % snapshots.size()]);
        });

    // Builds here compete with those of the handler's own thread, which tests that two builders
    // never take the same record twice or lose one.
    while (running.load() > 0)
        handler->buildPendingReports();

    for (auto& thread : audioThreads)
        thread.join();
    publisher.join();
    // Only after all threads are joined, since the audio threads and the publisher use the
    // reporters.
    reporters.clear();
    // Takes what the last blocks left in the queue, so that the sum below is final.
    handler->buildPendingReports();

    // 4 x 4000 blocks make 16000 records, each of which must turn up either as built or as
    // dropped.
    EXPECT_EQ (taken + handler->getDroppedRecords(), (std::size_t) numReporters * blocksEach);
    EXPECT_EQ (wrongLists, 0u);
    // The observer refers to local counters that are destroyed before the handler, whose thread is
    // still running, so it has to be removed here.
    handler->setReportObserver ({});
}
} // namespace

namespace
{
// The holder: one handler while anybody holds it, the same for requests from many threads at once, a new one
// after the last holder let go.
TEST (ExtendedReportHandlerHolder, SharesTheLiveHandlerAndMakesANewOneAfterTheLastHolder)
{
    // The test needs a process in which nobody holds the shared handler, so a holder left over
    // from elsewhere fails it at once.
    ASSERT_EQ (ExtendedReportHandler::peekInstance(), nullptr);

    // The slots exist before the threads start and each thread writes only its own, so the vector
    // needs no lock.
    std::vector<std::shared_ptr<ExtendedReportHandler>> held (8);
    std::vector<std::thread> threads;
    for (auto& slot : held)
        threads.emplace_back ([&slot] { slot = ExtendedReportHandler::getInstance(); });
    for (auto& thread : threads)
        thread.join();

    for (const auto& handler : held)
        EXPECT_EQ (handler, held[0]);
    EXPECT_EQ (ExtendedReportHandler::peekInstance(), held[0]);

    // A weak pointer observes the handler without holding it, so its expiry shows that the vector
    // had the last owners.
    const std::weak_ptr<ExtendedReportHandler> first = held[0];
    const auto firstNumber = held[0]->nextInstanceNumber();
    held.clear();
    EXPECT_TRUE (first.expired()) << "the holder does not keep it";
    EXPECT_EQ (ExtendedReportHandler::peekInstance(), nullptr);

    const auto next = ExtendedReportHandler::getInstance();
    ASSERT_NE (next, nullptr);
    // If the old handler had survived, its counter would go on with exactly this number.
    EXPECT_NE (next->nextInstanceNumber(), firstNumber + 1) << "a new handler draws its own first number";
}
} // namespace

namespace
{
// With nothing queued, a build touches neither the entries nor the database: the only lock it takes is the one
// that keeps two builders apart, never the entries' lock an upload may hold across a request.
TEST (ExtendedReportHandler, AnEmptyQueueTakesOnlyTheBuildersLock)
{
    const kestrune::test::ScratchFolder scratch;
    ExtendedReportHandler::Options options { 256, false };
    options.openStorage = [&]
    {
        DbStorage::Options storageOptions;
        storageOptions.path = scratch.path (".dbvx");
        return DbStorage::make (storageOptions);
    };
    const auto handler = ExtendedReportHandler::make (options);
    const auto producer = handler->createProducer();
    // One record is built first so that the entry and the database already exist; the measured
    // build then has no first-time work to do.
    handler->enqueue (*producer, makeRecord (64));
    ASSERT_EQ (handler->buildPendingReports(), 1u);
    // Makes sure that the database is open, so the locks counted below cannot come from opening
    // it.
    ASSERT_TRUE (handler->tryOpenStorage());

    // Created only after the preparation, whose locks must not be counted.
    const kestrune::test::MutexLockCounter counter;
    EXPECT_EQ (handler->buildPendingReports(), 0u);
    EXPECT_LE (counter.locks(), 1u) << "the builders' lock (uncounted under the sanitizers) and no other";
}
} // namespace
