#pragma once

#include "ExtendedReportEntry.h"
#include "SyncConfigNamespace.h"
#include "storage/DbTable.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class AutoLoginManager;

/**
    The local database: one keyed SQLite3 Multiple Ciphers file per machine, shared by every plug-in instance
    in every host process, holding the synchronised settings ("config_namespaces") and the usage-report
    entries ("extended_report"; "report" is declared and left alone).

    Opening does more than open: under a lock file that keeps other processes' openings out, it brings the
    tables to the declared schema, runs the integrity check, and deletes and recreates a file that is not a
    database, cannot be read with the key or fails the check. A file that is busy in another process is never
    deleted: the opening waits a bounded time and then fails.

    One keyed connection stays open for the storage's life, shared by every thread (serialized mode). Users
    write through runWithRetriesAndExceptionHandling and ExclusiveTransaction, which keep them apart from
    other processes on the same file. Diagnostics go to standard output, one line each; the key never does.

    One per process, made and shared through getInstance.
*/
class DbStorage
{
public:
    struct Options
    {
        std::string path;
        /** The passphrase: the build's key unless a test gives another. */
        std::string key;
        /** How long a statement waits for another process's lock before failing with "database is locked". */
        int lockWaitMs = 1000;
        /** How long opening waits for the lock file. */
        std::chrono::milliseconds lockFileWaitLimit { 20000 };
        /** Sleeps between attempts (the retry wrapper, the lock file); real sleeps unless a test records. */
        std::function<void (std::chrono::milliseconds)> sleep;
        /** Deletes the damaged file; true when it is gone. */
        std::function<bool (const std::string&)> removeFile;
    };

    /** The declared tables, bound to the storage's connection. */
    struct Tables
    {
        Tables();

        DbTable<ReportEntry> report;
        DbTable<SyncConfigNamespace> configNamespaces;
        DbTable<ExtendedReportEntry> extendedReport;
    };

    /** Rounds of deleting and recreating a damaged file before opening gives up. */
    static constexpr int maxRepairRounds = 3;

    /** The build's key (64 lower-case hexadecimal characters, from the KESTRUNE_DB_KEY build setting). */
    static const std::string& buildKey();

    ~DbStorage();
    DbStorage (const DbStorage&) = delete;
    DbStorage& operator= (const DbStorage&) = delete;

    /** The live storage, or a new one opened at the database path of the owner's exchange client. The
        constructor's exceptions pass on and leave the holder as it was. */
    static std::shared_ptr<DbStorage> getInstance (AutoLoginManager& owner);

    /** A storage outside the holder, for tests and tools that open a file of their own. Empty key and
        functions take the defaults. */
    static std::shared_ptr<DbStorage> make (Options options);

    /**
        Runs the operation, up to five attempts: one that throws a std::exception is logged ("Exception in
        runWithRetriesAndExceptionHandling (label): ...") and tried again after retryDelayMs; anything else
        passes through at once. After the fifth failure throws std::runtime_error
        "runWithRetriesAndExceptionHandling (label) failed".
    */
    void runWithRetriesAndExceptionHandling (const std::function<void()>& operation, unsigned retryDelayMs,
                                             const std::string& label);

    /** Commits the transaction open on the connection, if any; a failure is logged, never thrown. */
    void closeTransactionIfOpen();

    /** "BEGIN EXCLUSIVE TRANSACTION" (retried, 1000 ms apart) for the scope; its end always commits. */
    class ExclusiveTransaction
    {
    public:
        explicit ExclusiveTransaction (DbStorage& owner);
        ~ExclusiveTransaction();
        ExclusiveTransaction (const ExclusiveTransaction&) = delete;
        ExclusiveTransaction& operator= (const ExclusiveTransaction&) = delete;

    private:
        DbStorage& mOwner;
        bool mStarted = false;
    };

    const std::string& getPath() const noexcept
    {
        return options.path;
    }

    /** The kept connection, for statements the tables do not offer (PRAGMAs). */
    SqliteConnection& getConnection() noexcept
    {
        return *connection;
    }

    Tables mStorage;

    static inline std::mutex instanceMutex;
    static inline std::weak_ptr<DbStorage> instance;

protected:
    explicit DbStorage (Options options);

private:
    struct DbStorageMakeSharedEnabler;

    void openCheckingAndRepairing();
    void synchroniseSchema (const TableSchema& table);
    void sleepFor (std::chrono::milliseconds time) const;

    Options options;
    std::unique_ptr<SqliteConnection> connection;
};
