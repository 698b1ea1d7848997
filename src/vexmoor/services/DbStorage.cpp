/*
 * Opens the local database, keeps its tables at the declared schema, moves a damaged file out of
 * the way, and gives threads and processes their turns at it. getInstance shares one storage
 * through a weak pointer; its constructor makes the folder, takes the lock file and runs
 * openCheckingAndRepairing, which loops over schema, integrity check and repair until a round
 * passes. The tables hold a plain pointer to the single connection, so bindTables must follow
 * every opening and precede every closing. ExclusiveTransaction holds the connection for its
 * thread, begins through the retry wrapper, and commits and lets go in its destructor.
 */
#include "DbStorage.h"

#include "AutoLoginManager.h"
#include "storage/DbSalvage.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>

#ifndef KESTRUNE_DB_KEY
#error "KESTRUNE_DB_KEY must be set by the build"
#endif

namespace
{
/** The lock file beside the database that keeps two processes' openings apart; released when it goes. */
class DbFileLock
{
public:
    // Tries, sleeps 100 ms and tries again until the lock is held or the limit has passed. The
    // limit is tested after an attempt, so even a limit of zero gets one try; with the default
    // 20000 ms there are roughly 200.
    DbFileLock (std::string path, std::chrono::milliseconds waitLimit,
                const std::function<void (std::chrono::milliseconds)>& sleep)
        : mPath (std::move (path))
    {
        // The steady clock keeps the limit honest when the wall clock is changed during the wait.
        const auto start = std::chrono::steady_clock::now();

        for (;;)
        {
            // O_NOFOLLOW makes the opening fail when the lock file's name is a link, and O_CLOEXEC
            // keeps the descriptor out of programs the host process starts. A failed opening,
            // whatever its cause, is retried like a held lock, so a missing folder shows up only
            // as the timeout.
            mFd = ::open (mPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (mFd >= 0)
            {
                // The empty braces zero l_start and l_len; with SEEK_SET that means the lock
                // covers the whole file, however long it is.
                struct flock lock
                {
                };
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                // F_SETLK returns at once when another process has the lock, where F_SETLKW would
                // block and leave the wait limit without effect.
                if (::fcntl (mFd, F_SETLK, &lock) == 0)
                {
                    mLocked = true;
                    return;
                }
                ::close (mFd);
                mFd = -1;
            }

            // Throwing from the constructor means the destructor does not run, which is why the
            // descriptor is already closed and mFd reset at this point.
            if (std::chrono::steady_clock::now() - start > waitLimit)
                throw std::runtime_error ("Failed to acquire file lock");
            sleep (std::chrono::milliseconds (100));
        }
    }

    ~DbFileLock()
    {
        if (mLocked && mFd >= 0)
        {
            struct flock lock
            {
            };
            lock.l_type = F_UNLCK;
            lock.l_whence = SEEK_SET;
            ::fcntl (mFd, F_SETLK, &lock);
            // Unlinked while still held, so no other process can lock the name we are about to remove.
            ::unlink (mPath.c_str());
            ::close (mFd);
            mFd = -1;
        }
        mLocked = false;
    }

    // A copy would unlock, unlink and close the same descriptor a second time.
    DbFileLock (const DbFileLock&) = delete;
    DbFileLock& operator= (const DbFileLock&) = delete;

private:
    int mFd = -1;
    std::string mPath;
    bool mLocked = false;
};

/** The failed integrity check: the file is damaged. */
struct IntegrityFailure final : std::runtime_error
{
    IntegrityFailure()
        : std::runtime_error ("Integrity check failed")
    {
    }
};

/** The folder, made 0700 when it is new. */
void makeFolderFor (const std::string& path)
{
    // Works from the innermost folder outwards: for "/a/b/c.db" with neither folder there, it
    // calls itself with "/a/b", which makes "/a", and then makes "/a/b". A path with no slash, or
    // whose only slash is the leading one, has no folder to make and ends the recursion.
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos || slash == 0)
        return;

    const auto folder = path.substr (0, slash);
    struct stat info
    {
    };
    // Anything already at the name ends the work, and an existing folder keeps its permissions.
    // The result of mkdir is not looked at; a folder that could not be made shows when the lock
    // file inside it cannot be opened.
    if (::lstat (folder.c_str(), &info) == 0)
        return;

    makeFolderFor (folder);
    ::mkdir (folder.c_str(), 0700);
}

std::string upper (std::string text)
{
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char can hold.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::toupper (c); });
    return text;
}

/** A file SQLite cannot read as a database (wrong key, random bytes) or that is damaged may go; a busy one, or
    any other failure, must not. */
bool isDamage (const std::system_error& error)
{
    // Error numbers mean something only within their category: 11 is SQLITE_CORRUPT here but an
    // unrelated errno in the system category.
    if (error.code().category() != sqliteErrorCategory())
        return false;
    // The low byte of an extended result code is its primary code, so the finer variants count
    // too: SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff is 11, SQLITE_CORRUPT.
    const auto code = error.code().value() & 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

/** The column as PRAGMA table_info shows it: name, type, NOT NULL, default, key position. */
struct StoredColumn
{
    std::string name, type;
    bool notNull = false;
    bool hasDefault = false;
    // Counted from 1 in the order of the primary key; 0 for a column outside it.
    std::int64_t keyPosition = 0;
};
} // namespace

//==============================================================================
DbStorage::Tables::Tables()
    : report ("report", { DbColumns::integer ("mPrimaryId", &ReportEntry::mPrimaryId, true, true),
                          DbColumns::text ("mUserEmail", &ReportEntry::mUserEmail),
                          DbColumns::text ("mPackName", &ReportEntry::mPackName),
                          DbColumns::integer ("mTotalUsec", &ReportEntry::mTotalUsec),
                          DbColumns::integer ("mSamplerate", &ReportEntry::mSamplerate),
                          DbColumns::integer ("mTotalNumSamples", &ReportEntry::mTotalNumSamples),
                          DbColumns::integer ("mPluginInstanceId", &ReportEntry::mPluginInstanceId),
                          DbColumns::integer ("mInitialTstamp", &ReportEntry::mInitialTstamp),
                          DbColumns::integer ("mLastCallTstamp", &ReportEntry::mLastCallTstamp),
                          DbColumns::integer ("mEntryState", &ReportEntry::mEntryState) })
    , configNamespaces ("config_namespaces",
                        { DbColumns::text ("mNamespace", &SyncConfigNamespace::mNamespace),
                          { { "mItems", "TEXT" },
                            [] (const SyncConfigNamespace& row) -> DbValue { return row.getItemsText(); },
                            [] (SyncConfigNamespace& row, const DbValue& value)
                            {
                                // A value that is not text leaves the row's items as they were.
                                if (const auto* text = std::get_if<std::string> (&value))
                                    row.setItemsText (*text);
                            } },
                          DbColumns::text ("mUserId", &SyncConfigNamespace::mUserId),
                          DbColumns::integer ("mDirty", &SyncConfigNamespace::mDirty) },
                        { "mUserId", "mNamespace" })
    , extendedReport (
          "extended_report",
          { DbColumns::integer ("mPrimaryId", &ExtendedReportEntry::mPrimaryId, true, true),
            DbColumns::text ("mUserEmail", &ExtendedReportEntry::mUserEmail),
            DbColumns::integer ("mTotalUsec", &ExtendedReportEntry::mTotalUsec),
            DbColumns::integer ("mSamplerate", &ExtendedReportEntry::mSamplerate),
            DbColumns::integer ("mTotalNumSamples", &ExtendedReportEntry::mTotalNumSamples),
            DbColumns::integer ("mPluginInstanceId", &ExtendedReportEntry::mPluginInstanceId),
            DbColumns::integer ("mInitialTstamp", &ExtendedReportEntry::mInitialTstamp),
            DbColumns::integer ("mLastCallTstamp", &ExtendedReportEntry::mLastCallTstamp),
            DbColumns::integer ("mEntryState", &ExtendedReportEntry::mEntryState),
            DbColumns::text ("mUsageEntitiesJson", &ExtendedReportEntry::mUsageEntitiesJson),
            DbColumns::text ("mUsageSignature", &ExtendedReportEntry::mUsageSignature),
            DbColumns::integer ("mSystemInformationWrapperType", &ExtendedReportEntry::mSystemInformationWrapperType),
            DbColumns::integer ("mSystemInformationOsType", &ExtendedReportEntry::mSystemInformationOsType),
            DbColumns::integer ("mSystemInformationHostType", &ExtendedReportEntry::mSystemInformationHostType) })
{
}

//==============================================================================
struct DbStorage::DbStorageMakeSharedEnabler : public DbStorage
{
    // std::make_shared needs a constructor it can reach, and the one of DbStorage is protected;
    // this derived type offers a public one to the code in this file alone.
    explicit DbStorageMakeSharedEnabler (Options options)
        : DbStorage (std::move (options))
    {
    }
};

const std::string& DbStorage::buildKey()
{
    static const std::string key = KESTRUNE_DB_KEY;
    return key;
}

std::shared_ptr<DbStorage> DbStorage::getInstance (AutoLoginManager& owner)
{
    // Held through the whole opening, so a second thread waits and then finds the live storage.
    // The lock file could not do this, since fcntl locks belong to the process and do not keep its
    // own threads apart.
    const std::scoped_lock guard (instanceMutex);

    // While a storage lives, its path stays the one it was opened with and the owner passed in is
    // not consulted. Once the last user lets go, the weak pointer is empty and the next call opens
    // anew.
    if (auto live = instance.lock())
        return live;

    Options options;
    options.path = owner.mClient.getEndpoints().databaseFile.toStdString();
    auto made = make (std::move (options));
    instance = made;
    return made;
}

std::shared_ptr<DbStorage> DbStorage::make (Options options)
{
    // The defaults must be in place before the constructor runs, because the lock file may sleep
    // and a repair calls setAside and now without testing them. waitingForAnotherThread may stay
    // empty; it is tested where it is called.
    if (options.key.empty())
        options.key = buildKey();
    if (! options.sleep)
        options.sleep = [] (std::chrono::milliseconds time) { std::this_thread::sleep_for (time); };
    if (! options.setAside)
        options.setAside = [] (const std::string& from, const std::string& to)
        { return std::rename (from.c_str(), to.c_str()) == 0; };
    if (! options.now)
        options.now = [] { return std::chrono::system_clock::now(); };

    return std::make_shared<DbStorageMakeSharedEnabler> (std::move (options));
}

DbStorage::DbStorage (Options optionsToUse)
    : options (std::move (optionsToUse))
{
    makeFolderFor (options.path);
    // Lives to the end of the constructor, so it covers schema changes, check and repair but not
    // later use of the database, where SQLite's own locks keep processes apart.
    const DbFileLock lock (options.path + ".orvlock", options.lockFileWaitLimit, options.sleep);
    openCheckingAndRepairing();
    closeTransactionIfOpen();
}

// Members are destroyed in reverse order of declaration, so the connection closes before mStorage
// goes.
DbStorage::~DbStorage()
{
    // The tables must not point at the closed connection.
    bindTables (nullptr);
}

void DbStorage::bindTables (SqliteConnection* to) noexcept
{
    mStorage.report.bind (to);
    mStorage.configNamespaces.bind (to);
    mStorage.extendedReport.bind (to);
}

void DbStorage::sleepFor (std::chrono::milliseconds time) const
{
    options.sleep (time);
}

void DbStorage::openCheckingAndRepairing()
{
    // Carries the latest round's damage past the catch blocks, for the repair messages and the
    // final exception.
    std::string reason;

    for (int round = 0; round < maxRepairRounds; ++round)
    {
        // Opening and schema work both sit inside the try, because SQLite may report a wrong key
        // or a foreign file only when a statement first reads a page.
        try
        {
            // After a repair the new file's connection is open already.
            if (connection == nullptr)
            {
                connection = std::make_unique<SqliteConnection> (options.path, options.key, options.lockWaitMs);
                bindTables (connection.get());
            }

            synchroniseSchema (mStorage.extendedReport.getSchema());
            synchroniseSchema (mStorage.configNamespaces.getSchema());
            synchroniseSchema (mStorage.report.getSchema());

            // A sound database answers with exactly one row, the text "ok"; otherwise the rows
            // describe the problems and are printed below.
            const auto rows = connection->query ("PRAGMA integrity_check");
            if (rows.size() == 1 && rows[0].size() == 1 && rows[0][0] == DbValue (std::string ("ok")))
                return;

            std::cout << "Integrity check results: " << rows.size() << std::endl;
            for (const auto& row : rows)
                if (! row.empty())
                    if (const auto* text = std::get_if<std::string> (&row[0]))
                        std::cout << *text << std::endl;
            throw IntegrityFailure();
        }
        catch (const IntegrityFailure& failure)
        {
            reason = failure.what();
        }
        catch (const std::system_error& error)
        {
            // Another process's lock, a missing permission, a full disk: the rows are not ours to throw away.
            if (! isDamage (error))
            {
                // The tables let go of the connection before it is destroyed, here and before a
                // repair, so none is left with a dangling pointer.
                bindTables (nullptr);
                connection.reset();
                throw std::runtime_error (std::string ("Local database cannot be opened: ") + error.what());
            }
            reason = error.what();
        }

        bindTables (nullptr);
        // The file has to be closed before it is renamed and a new one is opened at the same path.
        connection.reset();
        // The result is not needed here: after false the connection is still null and the next
        // round opens the same file again, and after true the next round checks the new file
        // through the connection repair left open.
        repair (reason);
    }

    throw std::runtime_error ("Local database cannot be opened: " + reason);
}

bool DbStorage::repair (const std::string& reason)
{
    // Only a plain file is ours to move: a link or anything else at the path never got this far.
    struct stat info
    {
    };
    // lstat looks at the name itself and not at what a link points to, so a link fails the S_ISREG
    // test.
    if (::lstat (options.path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
    {
        std::cerr << "Local database: the damaged file could not be set aside (" << reason << "): " << options.path
                  << std::endl;
        return false;
    }

    const auto time = std::chrono::system_clock::to_time_t (options.now());
    std::tm parts {};
    ::gmtime_r (&time, &parts);
    char stamp[32] = {};
    // Built from gmtime_r, the stamp is in UTC and its names sort by time; it takes 16 characters
    // and the closing zero, well within the 32.
    std::strftime (stamp, sizeof (stamp), "%Y%m%dT%H%M%SZ", &parts);

    // A second damaged file within the same second gets "-2" after the stamp, the next "-3", so an
    // earlier copy is not overwritten by the rename.
    auto aside = options.path + ".damaged-" + stamp;
    for (int n = 2; ::access (aside.c_str(), F_OK) == 0; ++n)
        aside = options.path + ".damaged-" + stamp + "-" + std::to_string (n);

    if (! options.setAside (options.path, aside))
    {
        std::cerr << "Local database: the damaged file could not be set aside (" << reason << "): " << options.path
                  << std::endl;
        return false;
    }

    // Its journal goes with it under the name SQLite looks for, so a journal never plays into the new file.
    for (const auto* suffix : { "-journal", "-wal", "-shm" })
        if (::access ((options.path + suffix).c_str(), F_OK) == 0)
            std::rename ((options.path + suffix).c_str(), (aside + suffix).c_str());

    const std::vector<const TableSchema*> tables { &mStorage.extendedReport.getSchema(),
                                                   &mStorage.configNamespaces.getSchema(),
                                                   &mStorage.report.getSchema() };
    try
    {
        // The path is free after the rename, so this creates a new file there. It gets its tables
        // now because the copying needs somewhere to put the rows.
        connection = std::make_unique<SqliteConnection> (options.path, options.key, options.lockWaitMs);
        bindTables (connection.get());
        for (const auto* table : tables)
            synchroniseSchema (*table);
    }
    catch (const std::system_error& error)
    {
        // No new file (a full disk, a folder gone read-only): the damaged one is kept whole where it was set.
        bindTables (nullptr);
        connection.reset();
        throw std::runtime_error (std::string ("Local database cannot be opened: ") + error.what());
    }

    DbSalvage::Outcome outcome;
    try
    {
        // Read-only, so the copying leaves the damaged file unchanged, and with a lock wait of 0.
        SqliteConnection damaged (aside, options.key, 0, SqliteConnection::Access::readOnly);
        // One transaction around the whole copy: an exception on the way rolls everything back,
        // and the new file holds either the finished copy or no rows.
        connection->execute ("BEGIN EXCLUSIVE TRANSACTION");
        try
        {
            outcome = DbSalvage::copyReadableRows (damaged, *connection, tables);
            connection->execute ("COMMIT");
        }
        catch (...)
        {
            connection->execute ("ROLLBACK");
            throw;
        }
    }
    catch (const std::system_error& error)
    {
        // The new file stays as it is (its tables, no rows); the damaged one is kept whole beside it.
        std::cerr << "Local database: copying from the damaged file stopped: " << error.what() << std::endl;
        // The count may have been set before a failing COMMIT; zero makes the messages below match
        // the rolled-back file.
        outcome.rowsCopied = 0;
    }

    damagedCopyPath = aside;
    if (outcome.rowsCopied > 0)
    {
        std::cerr << "Local database: the file was damaged (" << reason << "); it is kept as " << aside << " and the "
                  << outcome.rowsCopied << " rows that could still be read are in a new file" << std::endl;
        repairNote = "Your local data was damaged: " + std::to_string (outcome.rowsCopied)
                     + " entries could still be read and were kept, and a copy of the damaged file was saved.";
    }
    else
    {
        std::cerr << "Local database: the file was damaged (" << reason << "); it is kept as " << aside
                  << " and nothing in it could be read, so a new, empty file takes its place" << std::endl;
        repairNote = "Your local data was damaged and nothing in it could be read; a copy of the damaged file was "
                     "saved and a new, empty one started.";
    }

    return true;
}

// Compares the stored table with the declared one and picks the mildest change that makes them
// agree: nothing, dropping surplus columns, or dropping and creating the table again.
void DbStorage::synchroniseSchema (const TableSchema& table)
{
    const auto rows = connection->query ("PRAGMA table_info(" + quoteIdentifier (table.name) + ")");

    if (rows.empty())
    {
        connection->execute (table.createStatement());
        return;
    }

    std::vector<StoredColumn> stored;
    for (const auto& row : rows)
    {
        // The row's places are id, name, type, not-null flag, default and key position. The id at
        // place 0 is not used, so the order of columns does not matter to the comparison.
        StoredColumn column;
        if (const auto* name = std::get_if<std::string> (&row.at (1)))
            column.name = *name;
        if (const auto* type = std::get_if<std::string> (&row.at (2)))
            column.type = upper (*type);
        column.notNull = row.at (3) == DbValue (std::int64_t { 1 });
        // SQLite gives NULL for a column without a default, and NULL arrives as std::monostate.
        column.hasDefault = ! std::holds_alternative<std::monostate> (row.at (4));
        if (const auto* position = std::get_if<std::int64_t> (&row.at (5)))
            column.keyPosition = *position;
        stored.push_back (std::move (column));
    }

    const auto key = table.keyColumns();
    bool recreate = false;

    for (const auto& declared : table.columns)
    {
        const auto found = std::find_if (stored.begin(), stored.end(),
                                         [&] (const StoredColumn& column) { return column.name == declared.name; });
        const auto keyAt = std::find (key.begin(), key.end(), declared.name);
        // Brought to SQLite's count from 1: for config_namespaces with the key mUserId,
        // mNamespace, the first gives 1, the second 2, and mItems, outside the key, 0.
        const std::int64_t keyPosition = keyAt == key.end() ? 0 : (keyAt - key.begin()) + 1;

        // Every column is NOT NULL without a default, so a missing one cannot be added to the stored rows.
        if (found == stored.end() || found->type != upper (declared.type) || ! found->notNull || found->hasDefault
            || found->keyPosition != keyPosition)
            recreate = true;
    }

    if (! recreate)
    {
        // Columns that are stored but not declared are dropped one at a time, which keeps the
        // rows. They cannot stay: being possibly NOT NULL without a default, they would make
        // inserts of the declared columns fail.
        for (const auto& column : stored)
            if (std::none_of (table.columns.begin(), table.columns.end(),
                              [&] (const DbColumnSchema& declared) { return declared.name == column.name; }))
            {
                try
                {
                    connection->execute ("ALTER TABLE " + quoteIdentifier (table.name) + " DROP COLUMN "
                                         + quoteIdentifier (column.name));
                }
                catch (const std::system_error& error)
                {
                    // Damage has to reach the opening's repair, which saves what can be read;
                    // going on to DROP TABLE would discard those rows.
                    if (isDamage (error))
                        throw;
                    recreate = true; // a column SQLite cannot drop in place (indexed, constrained)
                    break;
                }
            }
    }

    if (recreate)
    {
        // The stored rows of this table go with it, while the other tables are untouched. A new
        // column or a changed type in the declared schema therefore empties that table on every
        // machine at the next opening.
        connection->execute ("DROP TABLE " + quoteIdentifier (table.name));
        connection->execute (table.createStatement());
    }
}

//==============================================================================
void DbStorage::runWithRetriesAndExceptionHandling (const std::function<void()>& operation, unsigned retryDelayMs,
                                                    const std::string& label)
{
    // The operation can run up to five times, so it must bear being repeated after failing
    // halfway.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        try
        {
            // An empty function is raised as an exception inside the try, so it is logged and
            // retried like any other failure and ends in the same final exception.
            if (! operation)
                throw std::bad_function_call();
            operation();
            return;
        }
        catch (const std::exception& error)
        {
            std::cout << "Exception in runWithRetriesAndExceptionHandling (" << label << "): " << error.what()
                      << std::endl;
            // The pause follows each failed attempt, the fifth included: with 1000 ms, a caller
            // sleeps 5 seconds in all before the exception, besides the time the attempts take.
            sleepFor (std::chrono::milliseconds (retryDelayMs));
        }
    }

    throw std::runtime_error ("runWithRetriesAndExceptionHandling (" + label + ") failed");
}

void DbStorage::closeTransactionIfOpen()
{
    // The constructor calls this too, right after opening, so that no transaction left open there
    // goes on locking the file.
    if (connection == nullptr)
        return;

    // Held across the test and the commit: another thread's transaction is never the one committed here.
    if (! connection->holdFor (transactionWaitLimit))
    {
        std::cout << "Exception in closeTransactionIfOpen: the local database stayed in use by another thread"
                  << std::endl;
        return;
    }

    try
    {
        // Autocommit is off exactly while a transaction is open, and COMMIT without one is an
        // error in SQLite, hence the test.
        if (! connection->isInAutocommitMode())
            connection->execute ("COMMIT");
    }
    catch (const std::exception& error)
    {
        std::cout << "Exception in closeTransactionIfOpen: " << error.what() << std::endl;
    }

    // Reached after a failed COMMIT as well, since the exception ends in the catch above;
    // otherwise the other threads would stay shut out.
    connection->release();
}

DbStorage::ExclusiveTransaction::ExclusiveTransaction (DbStorage& owner)
    : mOwner (owner)
{
    // The hold on the connection comes first and the SQL transaction second; the destructor undoes
    // them in the opposite order.
    auto& connection = mOwner.getConnection();

    // One transaction at a time on the shared connection: this thread's waits for another thread's to end,
    // instead of meeting it with "cannot start a transaction within a transaction".
    if (! connection.holdFor (std::chrono::milliseconds (0)))
    {
        // The first try with no wait tells a free connection from a busy one, so the callback is
        // called only when there is something to wait for.
        if (mOwner.options.waitingForAnotherThread)
            mOwner.options.waitingForAnotherThread();

        if (! connection.holdFor (transactionWaitLimit))
            throw std::runtime_error ("ExclusiveTransaction: the local database stayed in use by another thread for "
                                      + std::to_string (transactionWaitLimit.count()) + " ms");
    }

    try
    {
        mOwner.runWithRetriesAndExceptionHandling (
            [this]
            {
                // EXCLUSIVE takes the write lock at once, so a conflict with another process
                // appears here, where it can be retried, and not in the middle of the caller's
                // statements.
                mOwner.getConnection().execute ("BEGIN EXCLUSIVE TRANSACTION");
                mStarted = true;
            },
            1000, "ExclusiveTransaction-begin_exclusive_transaction");
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the hold is given back here;
        // without this the other threads would time out on a transaction that never began.
        connection.release();
        throw;
    }
}

DbStorage::ExclusiveTransaction::~ExclusiveTransaction()
{
    // Takes and returns a hold of its own on the same thread, inside the one from the constructor.
    // The commit also happens when the scope is left by an exception, so statements already run
    // are kept.
    mOwner.closeTransactionIfOpen();
    // Gives back the constructor's hold, and only after the commit, so the next thread finds the
    // connection without an open transaction.
    mOwner.getConnection().release();
}
