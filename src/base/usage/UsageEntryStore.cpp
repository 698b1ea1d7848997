/*
 * Folds the reports of processed blocks into one running entry per plug-in instance and mirrors
 * those entries as database rows. add either extends the instance's entry, when matches accepts
 * the report, or closes it and opens another; closeAll ends what is still open. Both reach the
 * table through write, which relies on its caller holding mMutex. An entry's mPrimaryId ties it to
 * its row and is negative until the first insert succeeds; mEntryState is 1 while open and 2 once
 * closed. removeStaleRows works on the table directly, without touching the entries in memory.
 */
#include "UsageEntryStore.h"

#include "services/DbStorage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <limits>

namespace
{
/** samples × 1 000 000 / rate, truncated; 0 at rate 0, and the 32-bit ceiling instead of an overflow. */
std::uint32_t microsecondsOf (std::uint32_t samples, std::uint32_t rate)
{
    if (rate == 0)
        return 0;
    // Computed in double because the product soon exceeds 32 bits: 512 samples at 48000 give
    // 10666.67, stored as 10666. The ceiling is tested before the cast, since converting a double
    // that does not fit is undefined.
    const auto usec = (double) samples * 1000000.0 / (double) rate;
    return usec >= (double) std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                      : (std::uint32_t) usec;
}

bool matches (const ExtendedReportEntry& entry, const ExtendedPluginProcReport& report)
{
    // The casts repeat those of makeReportEntry, so both sides compare alike. The signature is
    // sorted, so the same entities in another order still match. Block length and wall-clock time
    // are left out because they vary within one entry.
    return computeUsageSignature (report) == entry.mUsageSignature && report.accountName == entry.mUserEmail
           && (std::uint32_t) report.sampleRate == entry.mSamplerate
           && (std::uint32_t) report.instanceNumber == entry.mPluginInstanceId
           && report.wrapperType == entry.mSystemInformationWrapperType
           && report.osType == entry.mSystemInformationOsType && report.hostType == entry.mSystemInformationHostType;
}
} // namespace

std::string usageEntitiesJson (const std::vector<UsageEntity>& entities)
{
    // Starting from an explicit array makes an empty list come out as "[]" rather than "null".
    auto list = nlohmann::json::array();
    for (const auto& entity : entities)
        list.push_back ({ { "mId", entity.mId },
                          { "mIsAmpPack", entity.mIsAmpPack },
                          { "mIsExchangeEntity", entity.mIsExchangeEntity },
                          { "mIsMainEntity", entity.mIsMainEntity } });
    // An id that is not valid UTF-8 must not stop the report: its bad bytes become U+FFFD.
    return list.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string computeUsageSignature (const ExtendedPluginProcReport& report)
{
    // Sorts a copy: the report is const, and usageEntitiesJson stores its entities in their own
    // order.
    auto entities = report.entities;
    std::sort (entities.begin(), entities.end(),
               [] (const UsageEntity& a, const UsageEntity& b)
               {
                   // The flags take part so that entities sharing an id still get one fixed order,
                   // and with it one signature.
                   return std::tie (a.mId, a.mIsMainEntity, a.mIsExchangeEntity, a.mIsAmpPack)
                          < std::tie (b.mId, b.mIsMainEntity, b.mIsExchangeEntity, b.mIsAmpPack);
               });

    std::string signature;
    // A main entity "a" without the other flags adds "a|1|0|0|".
    for (const auto& entity : entities)
        signature += entity.mId + "|" + (entity.mIsMainEntity ? "1" : "0") + "|"
                     + (entity.mIsExchangeEntity ? "1" : "0") + "|" + (entity.mIsAmpPack ? "1" : "0") + "|";
    return signature;
}

ExtendedReportEntry makeReportEntry (const ExtendedPluginProcReport& report)
{
    ExtendedReportEntry entry;
    entry.mUserEmail = report.accountName;
    entry.mSamplerate = (std::uint32_t) report.sampleRate;
    entry.mPluginInstanceId = (std::uint32_t) report.instanceNumber;
    entry.mSystemInformationWrapperType = report.wrapperType;
    entry.mSystemInformationOsType = report.osType;
    entry.mSystemInformationHostType = report.hostType;
    entry.mTotalNumSamples = (std::uint32_t) report.blockLength;
    // Needs the sample count and rate set above.
    entry.mTotalUsec = microsecondsOf (entry.mTotalNumSamples, entry.mSamplerate);
    entry.mInitialTstamp = report.wallClockMs;
    entry.mLastCallTstamp = report.wallClockMs;
    entry.mUsageEntitiesJson = usageEntitiesJson (report.entities);
    entry.mUsageSignature = computeUsageSignature (report);
    return entry;
}

UsageEntryStore::UsageEntryStore (std::function<std::chrono::steady_clock::time_point()> clock)
    : steadyNow (clock ? std::move (clock) : [] { return std::chrono::steady_clock::now(); })
    , mLastPeriodicUpdate (steadyNow())
{
    mEntries.max_load_factor (1.0f);
}

void UsageEntryStore::setStorage (std::shared_ptr<DbStorage> storage)
{
    const std::scoped_lock guard (mMutex);
    mDbStorage = std::move (storage);
}

// Call with mMutex held. The entry is taken by reference because an insert writes the new row's id
// back into it.
bool UsageEntryStore::write (ExtendedReportEntry& entry, Write kind, const std::string& label)
{
    if (mDbStorage == nullptr)
    {
        // An open entry loses nothing here, as a later write can still insert it, so just a
        // closing one is told, and once per store.
        if (kind == Write::closeByRule && ! toldOfDroppedEntries)
        {
            std::cout << "Usage entries that close before the local database opens are dropped" << std::endl;
            toldOfDroppedEntries = true;
        }
        return false;
    }

    try
    {
        auto& table = mDbStorage->mStorage.extendedReport;

        // The limit is inclusive: 999999 µs is discarded, 1000000 µs is kept.
        if (kind == Write::closeByRule && entry.mTotalUsec <= 999999)
        {
            // An entry that never got a row has nothing to remove and still counts as handled.
            if (entry.mPrimaryId >= 0)
                mDbStorage->runWithRetriesAndExceptionHandling ([&] { table.remove ({ entry.mPrimaryId }); }, 100,
                                                                label);
            return true;
        }

        // The id is assigned after the insert returns, so a failed insert leaves it negative and
        // the next write inserts again instead of updating a row that does not exist.
        if (entry.mPrimaryId < 0)
            mDbStorage->runWithRetriesAndExceptionHandling ([&] { entry.mPrimaryId = table.insert (entry); }, 100,
                                                            label);
        else
            mDbStorage->runWithRetriesAndExceptionHandling ([&] { table.update (entry); }, 100, label);
        return true;
    }
    catch (const std::runtime_error&)
    {
        // Already told, one line per attempt; the entry keeps its state for its next write.
        return false;
    }
}

void UsageEntryStore::add (const ExtendedPluginProcReport& report, std::chrono::steady_clock::time_point now)
{
    const std::scoped_lock guard (mMutex);
    const auto instance = (std::uint32_t) report.instanceNumber;
    const auto found = mEntries.find (instance);

    // Writes before storing into the map, so the stored entry already carries its row id.
    // insert_or_assign also replaces a closed entry under the same instance number.
    auto openNew = [&] (const char* label)
    {
        auto entry = makeReportEntry (report);
        entry.mEntryState = 1;
        write (entry, Write::insertOrUpdate, label);
        mEntries.insert_or_assign (instance, std::move (entry));
    };

    if (found == mEntries.end())
    {
        openNew ("tryProcessSingleEntry-insert-new");
    }
    else if (auto& entry = found->second; matches (entry, report))
    {
        entry.mTotalNumSamples += (std::uint32_t) report.blockLength;
        // Recomputed from the sample total, so truncation does not add up: two blocks of 512 at
        // 48000 give 21333, not 2 × 10666 = 21332.
        entry.mTotalUsec = microsecondsOf (entry.mTotalNumSamples, entry.mSamplerate);
        entry.mLastCallTstamp = report.wallClockMs;

        // The period belongs to the whole store, not to one entry: the write goes to the entry
        // whose report comes in once 300 s have passed, and then the wait restarts for all
        // instances.
        if (now - mLastPeriodicUpdate >= periodicWrite)
        {
            write (entry, Write::insertOrUpdate, "tryProcessSingleEntry-update-periodic");
            mLastPeriodicUpdate = steadyNow();
        }
    }
    else
    {
        // The old entry must be written before openNew overwrites it in the map, because its row
        // id is lost with it.
        entry.mEntryState = 2;
        write (entry, Write::closeByRule, "tryProcessSingleEntry-close-old");
        openNew ("tryProcessSingleEntry-insert-after-mismatch");
    }

    // Looked up again because the branches above may have inserted or replaced the entry; each
    // leaves one, so at() finds it. The limit is 1500000000 µs, which is 1500 s or 25 minutes.
    if (auto& entry = mEntries.at (instance); entry.mTotalUsec > autoCloseUsec)
    {
        // Far longer than a second: the closing rule stores it as closed.
        entry.mEntryState = 2;
        write (entry, Write::closeByRule, "tryProcessSingleEntry-auto-close-old");
        // Ends the life of the entry reference. The instance's next report finds nothing and opens
        // a new entry.
        mEntries.erase (instance);
    }
}

void UsageEntryStore::closeAll()
{
    const std::scoped_lock guard (mMutex);
    for (auto& [instance, entry] : mEntries)
    {
        // Skipping closed entries makes a second call do nothing.
        if (entry.mEntryState != 1)
            continue;
        entry.mEntryState = 2;
        write (entry, Write::closeByRule, "threadFuncInsertLocal-shutdown-update");
    }
}

void UsageEntryStore::removeStaleRows (std::int64_t wallNowMs)
{
    const std::scoped_lock guard (mMutex);
    if (mDbStorage == nullptr)
        return;

    // Both limits count back from the caller's wall clock, in milliseconds like mLastCallTstamp.
    const DbValue openBefore = wallNowMs - staleOpenRowMs;
    const DbValue withoutAccountBefore = wallNowMs - staleRowWithoutAccountMs;
    auto& connection = mDbStorage->getConnection();

    try
    {
        mDbStorage->runWithRetriesAndExceptionHandling (
            [&]
            {
                // The closing rule: shorter than a second goes, longer is closed.
                const DbStorage::ExclusiveTransaction transaction (*mDbStorage);
                // The order of the three statements matters. Short open rows go first, because the
                // update after this would turn them into closed ones.
                connection.execute ("DELETE FROM \"extended_report\" WHERE \"mEntryState\" = 1 AND "
                                    "\"mLastCallTstamp\" < ? AND \"mTotalUsec\" <= 999999",
                                    { openBefore });
                connection.execute ("UPDATE \"extended_report\" SET \"mEntryState\" = 2 WHERE \"mEntryState\" = 1 "
                                    "AND \"mLastCallTstamp\" < ?",
                                    { openBefore });
                // Runs last so that it also sees rows closed just above: an open 5 s row without
                // an account, 31 days old, survives the first statement, is closed by the second
                // and removed here.
                connection.execute ("DELETE FROM \"extended_report\" WHERE \"mEntryState\" = 2 AND "
                                    "\"mUserEmail\" = '' AND \"mLastCallTstamp\" < ?",
                                    { withoutAccountBefore });
            },
            100, "removeStaleRows");
    }
    catch (const std::runtime_error&)
    {
        // Already told, one line per attempt; the next start tries again.
    }
}
