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
    tables to the declared schema and runs the integrity check. A file that is not a database, cannot be read
    with the key or fails the check loses nothing that can still be read: it is set aside under a name that
    says so and when (".dbvx.damaged-20260101T120000Z"), every row SQLite still reads from it is copied into a
    fresh file with the same key and format (DbSalvage), and only a file of which nothing reads leaves the new
    one empty. What happened goes to standard error in one line, and getRepairNote has a line for the user. A
    file that is busy in another process, a directory or a link is never touched: the opening fails.

    One keyed connection stays open for the storage's life, shared by every thread (serialized mode). Users
    write through runWithRetriesAndExceptionHandling and ExclusiveTransaction, which keep them apart from
    other processes on the same file; an ExclusiveTransaction also holds the connection for its thread, so
    the threads of this process take turns and no statement meets another thread's open transaction.
    Diagnostics go to standard output, one line each; the key never does.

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
        /** Moves the damaged file to the name given; true when it is there. */
        std::function<bool (const std::string& from, const std::string& to)> setAside;
        /** Called when an ExclusiveTransaction starts to wait for another thread's; nothing unless a test asks. */
        std::function<void()> waitingForAnotherThread;
        /** The time in the damaged file's new name; the wall clock unless a test gives one. */
        std::function<std::chrono::system_clock::time_point()> now;
    };

    /** The declared tables, bound to the storage's connection. */
    struct Tables
    {
        Tables();

        DbTable<ReportEntry> report;
        DbTable<SyncConfigNamespace> configNamespaces;
        DbTable<ExtendedReportEntry> extendedReport;
    };

    /** Rounds of setting a damaged file aside and copying what reads before opening gives up. */
    static constexpr int maxRepairRounds = 3;

    /** How long an ExclusiveTransaction waits for another thread's to end before it fails. */
    static constexpr std::chrono::milliseconds transactionWaitLimit { 5000 };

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

    /**
        "BEGIN EXCLUSIVE TRANSACTION" for the scope; its end always commits. The scope first holds the connection
        for its thread, waiting up to transactionWaitLimit for another thread's transaction to end (throws
        std::runtime_error when that one does not), then begins, retried 1000 ms apart while another process
        holds the file.
    */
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

    /** After an opening that repaired a damaged file, one line for the user saying what was kept; else empty. */
    const std::string& getRepairNote() const noexcept
    {
        return repairNote;
    }

    /** The name the damaged file was kept under by this opening; else empty. */
    const std::string& getDamagedCopyPath() const noexcept
    {
        return damagedCopyPath;
    }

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
    /** Sets the damaged file aside and copies what still reads into a new file at the path, which becomes the
        connection; false when the file could not be set aside. */
    bool repair (const std::string& reason);
    void bindTables (SqliteConnection* to) noexcept;
    void synchroniseSchema (const TableSchema& table);
    void sleepFor (std::chrono::milliseconds time) const;

    Options options;
    std::unique_ptr<SqliteConnection> connection;
    std::string repairNote;
    std::string damagedCopyPath;
};
