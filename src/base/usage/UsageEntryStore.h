#pragma once

#include "ExtendedPluginProcReport.h"
#include "services/ExtendedReportEntry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class DbStorage;

/** The entity list as stored: a compact JSON array of {"mId","mIsAmpPack","mIsExchangeEntity","mIsMainEntity"}
    objects in the report's order, texts as UTF-8. */
std::string usageEntitiesJson (const std::vector<UsageEntity>& entities);

/** The entity list's signature: sorted by id (byte order), then the main, exchange and pack flags (false first),
    each entity as "id|main|exchange|pack|" with 1 or 0 for the flags. Empty for no entities. */
std::string computeUsageSignature (const ExtendedPluginProcReport& report);

/** A new entry from a report: its first block, state 0, no row yet. */
ExtendedReportEntry makeReportEntry (const ExtendedPluginProcReport& report);

/**
    The usage reports folded into entries: one open entry per plug-in instance, which grows while the reports
    keep matching it (same entities, account, sample rate, instance and system), and closes when one differs,
    after 25 minutes of processed audio, or at shutdown. Entries live here and as rows of the local database's
    "extended_report" table: a new entry is inserted, a continuing one written at most once per 300 s, a closed
    one updated (state 2), or removed when it lasted less than a second.

    Without a database (not open yet) the entries are folded in memory only; one that closes meanwhile is dropped
    (one line on standard output), and an open one is inserted by its next write once the database is there. A
    write that fails after its retries leaves the entry as it is in memory; its next write stores it.

    The handler's thread calls add and closeAll; mMutex also keeps the upload's table work apart.
*/
class UsageEntryStore
{
public:
    static constexpr std::uint32_t autoCloseUsec = 1500000000;
    static constexpr std::chrono::seconds periodicWrite { 300 };

    /** steadyNow is read after each periodic write (the next period starts then); the real clock by default. */
    explicit UsageEntryStore (std::function<std::chrono::steady_clock::time_point()> steadyNow = {});

    /** From now on writes go to this database (null: none). */
    void setStorage (std::shared_ptr<DbStorage> storage);

    /** Folds one report in; now is the steady clock's time read just before. */
    void add (const ExtendedPluginProcReport& report, std::chrono::steady_clock::time_point now);

    /** Closes every open entry by the closing rule (the handler's shutdown); the entries stay in memory. */
    void closeAll();

    static constexpr std::int64_t staleOpenRowMs = 7LL * 24 * 3600 * 1000;
    static constexpr std::int64_t staleRowWithoutAccountMs = 30LL * 24 * 3600 * 1000;

    /**
        Bounds what dead processes and signed-out sessions leave in the table: open rows whose latest block is
        more than 7 days before wallNowMs are closed by the closing rule (no live process leaves an entry that
        long without a block), and closed rows without an account (which are never uploaded) more than 30 days
        old are removed. Failures are told on standard output and leave the rows.
    */
    void removeStaleRows (std::int64_t wallNowMs);

    /** The database the entries are written to, or null; read it with mMutex held. */
    DbStorage* getStorage() const noexcept
    {
        return mDbStorage.get();
    }

    const std::unordered_map<std::uint32_t, ExtendedReportEntry>& getEntries() const noexcept
    {
        return mEntries;
    }

    std::mutex mMutex;

private:
    enum class Write
    {
        insertOrUpdate,
        closeByRule
    };

    /** Stores the entry's current state (inserted when it has no row yet) or, for a closing one shorter than a
        second, removes its row. False when it could not be stored. */
    bool write (ExtendedReportEntry& entry, Write kind, const std::string& label);

    std::function<std::chrono::steady_clock::time_point()> steadyNow;
    std::shared_ptr<DbStorage> mDbStorage;
    std::unordered_map<std::uint32_t, ExtendedReportEntry> mEntries;
    std::chrono::steady_clock::time_point mLastPeriodicUpdate;
    bool toldOfDroppedEntries = false;
};
