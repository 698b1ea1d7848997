// The keyed local database: its tables as declared, the schema rules on existing files, the repair of damaged
// files (and the refusal to touch busy ones), the lock file between processes, the retry wrapper and the
// exclusive transactions.

#include "ScratchFolder.h"

#include "services/DbStorage.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <random>
#include <thread>

namespace
{
using kestrune::test::ScratchFolder;
using namespace std::chrono_literals;

/** Options at a scratch path whose sleeps are recorded instead of slept. */
struct RecordedOptions
{
    explicit RecordedOptions (const std::string& path)
    {
        options.path = path;
        options.sleep = [this] (std::chrono::milliseconds time) { sleeps.push_back (time.count()); };
    }

    DbStorage::Options options;
    std::vector<std::int64_t> sleeps;
};

std::string capturedAfter (const std::function<void()>& work)
{
    ::testing::internal::CaptureStdout();
    try
    {
        work();
    }
    catch (...)
    {
        ::testing::internal::GetCapturedStdout();
        throw;
    }
    return ::testing::internal::GetCapturedStdout();
}

std::vector<std::string> texts (const std::vector<std::vector<DbValue>>& rows)
{
    std::vector<std::string> result;
    for (const auto& row : rows)
        for (const auto& value : row)
        {
            if (const auto* text = std::get_if<std::string> (&value))
                result.push_back (*text);
            else if (const auto* number = std::get_if<std::int64_t> (&value))
                result.push_back (std::to_string (*number));
            else
                result.push_back ("NULL");
        }
    return result;
}

/** name/type/notnull/default/pk for each column, as one text per column. */
std::vector<std::string> columnsOf (SqliteConnection& connection, const std::string& table)
{
    std::vector<std::string> columns;
    for (const auto& row : connection.query ("PRAGMA table_info(\"" + table + "\")"))
    {
        const auto cells = texts ({ row });
        columns.push_back (cells[1] + " " + cells[2] + " " + cells[3] + " " + cells[4] + " " + cells[5]);
    }
    return columns;
}

TEST (DbStorage, DeclaresItsThreeTablesExactlyWithTheCompositeKey)
{
    ScratchFolder scratch;
    const auto storage = DbStorage::make (RecordedOptions (scratch.path (".dbvx")).options);
    auto& connection = storage->getConnection();

    EXPECT_EQ (columnsOf (connection, "config_namespaces"),
               (std::vector<std::string> { "mNamespace TEXT 1 NULL 2", "mItems TEXT 1 NULL 0", "mUserId TEXT 1 NULL 1",
                                           "mDirty INTEGER 1 NULL 0" }))
        << "the key is (mUserId, mNamespace)";

    EXPECT_EQ (
        columnsOf (connection, "extended_report"),
        (std::vector<std::string> {
            "mPrimaryId INTEGER 1 NULL 1", "mUserEmail TEXT 1 NULL 0", "mTotalUsec INTEGER 1 NULL 0",
            "mSamplerate INTEGER 1 NULL 0", "mTotalNumSamples INTEGER 1 NULL 0", "mPluginInstanceId INTEGER 1 NULL 0",
            "mInitialTstamp INTEGER 1 NULL 0", "mLastCallTstamp INTEGER 1 NULL 0", "mEntryState INTEGER 1 NULL 0",
            "mUsageEntitiesJson TEXT 1 NULL 0", "mUsageSignature TEXT 1 NULL 0",
            "mSystemInformationWrapperType INTEGER 1 NULL 0", "mSystemInformationOsType INTEGER 1 NULL 0",
            "mSystemInformationHostType INTEGER 1 NULL 0" }));

    EXPECT_EQ (columnsOf (connection, "report"),
               (std::vector<std::string> { "mPrimaryId INTEGER 1 NULL 1", "mUserEmail TEXT 1 NULL 0",
                                           "mPackName TEXT 1 NULL 0", "mTotalUsec INTEGER 1 NULL 0",
                                           "mSamplerate INTEGER 1 NULL 0", "mTotalNumSamples INTEGER 1 NULL 0",
                                           "mPluginInstanceId INTEGER 1 NULL 0", "mInitialTstamp INTEGER 1 NULL 0",
                                           "mLastCallTstamp INTEGER 1 NULL 0", "mEntryState INTEGER 1 NULL 0" }));

    const auto sql = texts (connection.query ("SELECT sql FROM sqlite_schema WHERE name = 'extended_report'"));
    ASSERT_EQ (sql.size(), 1u);
    EXPECT_NE (sql[0].find ("\"mPrimaryId\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL"), std::string::npos) << sql[0];

    // The file is keyed: without the key it is no database.
    sqlite3* plain = nullptr;
    ASSERT_EQ (sqlite3_open (scratch.path (".dbvx").c_str(), &plain), SQLITE_OK);
    EXPECT_EQ (sqlite3_exec (plain, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr), SQLITE_NOTADB);
    sqlite3_close (plain);

    EXPECT_FALSE (scratch.file (".dbvx.orvlock").exists()) << "the lock file is gone after opening";
    EXPECT_EQ (scratch.file (".dbvx").getFullPathName().isNotEmpty(), true);
}

// The library shuts down (its global state, the ciphers' tables among it, back to the heap, as code about to be
// unloaded must leave it) only while no connection is open, one whose opening failed included; the next connection
// starts it again and reads the keyed file as before.
TEST (DbStorage, TheLibraryShutsDownOnlyWithNoConnectionOpenAndStartsAgain)
{
    ScratchFolder scratch;
    const auto path = scratch.path (".dbvx");
    const std::string key (64, '7');

    {
        SqliteConnection connection (path, key, 100);
        connection.execute ("CREATE TABLE kept (text TEXT)");
        connection.execute ("INSERT INTO kept VALUES (?)", { std::string ("written before") });
        EXPECT_FALSE (SqliteConnection::releaseLibrary()) << "a connection is open";
    }

    EXPECT_THROW (SqliteConnection (scratch.path ("no such folder/.dbvx"), key, 100), SqliteError);
    EXPECT_TRUE (SqliteConnection::releaseLibrary());
    EXPECT_TRUE (SqliteConnection::releaseLibrary()) << "shutting a library down that is down does nothing";

    SqliteConnection again (path, key, 100);
    EXPECT_EQ (texts (again.query ("SELECT text FROM kept")), std::vector<std::string> { "written before" });
}

TEST (DbStorage, BringsExistingTablesToTheDeclaredSchema)
{
    struct Case
    {
        const char* what;
        const char* table;
        const char* create; // empty: the table is missing
        const char* insert;
        std::int64_t rowsAfter;
        std::vector<std::string> extraColumnsGone;
    };

    const Case cases[] = {
        { "missing table", "config_namespaces", "", "", 0, {} },
        { "identical table",
          "config_namespaces",
          "CREATE TABLE \"config_namespaces\" (\"mNamespace\" TEXT NOT NULL, \"mItems\" TEXT NOT NULL, \"mUserId\" "
          "TEXT NOT NULL, \"mDirty\" INTEGER NOT NULL, PRIMARY KEY(\"mUserId\", \"mNamespace\"))",
          "INSERT INTO config_namespaces VALUES ('ns', '{}', 'u1', 1)",
          1,
          {} },
        { "extra column dropped, rows kept",
          "extended_report",
          "CREATE TABLE \"extended_report\" (\"mPrimaryId\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"mUserEmail\" "
          "TEXT NOT NULL, \"mTotalUsec\" INTEGER NOT NULL, \"mSamplerate\" INTEGER NOT NULL, \"mTotalNumSamples\" "
          "INTEGER NOT NULL, \"mPluginInstanceId\" INTEGER NOT NULL, \"mInitialTstamp\" INTEGER NOT NULL, "
          "\"mLastCallTstamp\" INTEGER NOT NULL, \"mEntryState\" INTEGER NOT NULL, \"mUsageEntitiesJson\" TEXT NOT "
          "NULL, \"mUsageSignature\" TEXT NOT NULL, \"mSystemInformationWrapperType\" INTEGER NOT NULL, "
          "\"mSystemInformationOsType\" INTEGER NOT NULL, \"mSystemInformationHostType\" INTEGER NOT NULL, "
          "\"mRetired\" TEXT NOT NULL)",
          "INSERT INTO extended_report VALUES (7, 'a@b', 1, 48000, 48000, 5, 1, 2, 2, '[]', '', 2, 1, 0, 'x')",
          1,
          { "mRetired" } },
        { "missing column, recreated empty",
          "config_namespaces",
          "CREATE TABLE \"config_namespaces\" (\"mNamespace\" TEXT NOT NULL, \"mItems\" TEXT NOT NULL, \"mUserId\" "
          "TEXT NOT NULL, PRIMARY KEY(\"mUserId\", \"mNamespace\"))",
          "INSERT INTO config_namespaces VALUES ('ns', '{}', 'u1')",
          0,
          {} },
        { "changed type, recreated empty",
          "config_namespaces",
          "CREATE TABLE \"config_namespaces\" (\"mNamespace\" TEXT NOT NULL, \"mItems\" TEXT NOT NULL, \"mUserId\" "
          "TEXT NOT NULL, \"mDirty\" TEXT NOT NULL, PRIMARY KEY(\"mUserId\", \"mNamespace\"))",
          "INSERT INTO config_namespaces VALUES ('ns', '{}', 'u1', 'yes')",
          0,
          {} },
        { "a key that differs, recreated empty",
          "config_namespaces",
          "CREATE TABLE \"config_namespaces\" (\"mNamespace\" TEXT NOT NULL, \"mItems\" TEXT NOT NULL, \"mUserId\" "
          "TEXT NOT NULL, \"mDirty\" INTEGER NOT NULL, PRIMARY KEY(\"mNamespace\", \"mUserId\"))",
          "INSERT INTO config_namespaces VALUES ('ns', '{}', 'u1', 1)",
          0,
          {} },
    };

    for (const auto& c : cases)
    {
        ScratchFolder scratch;
        const auto path = scratch.path (".dbvx");

        if (*c.create != 0)
        {
            SqliteConnection file (path, DbStorage::buildKey(), 0);
            file.execute (c.create);
            file.execute (c.insert);
        }

        std::string output;
        std::shared_ptr<DbStorage> storage;
        output = capturedAfter ([&] { storage = DbStorage::make (RecordedOptions (path).options); });
        EXPECT_EQ (output, "") << c.what;

        auto& connection = storage->getConnection();
        EXPECT_EQ (texts (connection.query (std::string ("SELECT count(*) FROM ") + c.table)),
                   std::vector<std::string> { std::to_string (c.rowsAfter) })
            << c.what;

        const auto& declared = std::string (c.table) == "config_namespaces"
                                   ? storage->mStorage.configNamespaces.getSchema()
                                   : storage->mStorage.extendedReport.getSchema();
        EXPECT_EQ (columnsOf (connection, c.table).size(), declared.columns.size()) << c.what;
    }
}

/** Writes the file with a row, then spoils it the case's way. */
void writeDatabase (const std::string& path, const std::string& key)
{
    SqliteConnection file (path, key, 0);
    file.execute ("CREATE TABLE \"report\" (\"mUserEmail\" TEXT NOT NULL)");
    file.execute ("INSERT INTO report VALUES ('a'), ('b')");
}

/** Two rows whose NOT NULL column holds NULL, written behind the schema's back: the file opens, and the
    integrity check finds both. */
void writeFileFailingTheIntegrityCheck (const std::string& path)
{
    {
        const auto storage = DbStorage::make (RecordedOptions (path).options);
    }
    SqliteConnection file (path, DbStorage::buildKey(), 0);
    file.execute ("INSERT INTO config_namespaces VALUES ('a', '{}', 'u', 0), ('b', '{}', 'u', 0)");
    file.execute ("PRAGMA writable_schema = ON");
    file.execute ("UPDATE sqlite_schema SET sql = replace(sql, '\"mItems\" TEXT NOT NULL', '\"mItems\" TEXT') "
                  "WHERE name = 'config_namespaces'");
    file.execute ("PRAGMA writable_schema = RESET");
    {
        SqliteConnection reopened (path, DbStorage::buildKey(), 0);
        reopened.execute ("UPDATE config_namespaces SET mItems = NULL");
        reopened.execute ("PRAGMA writable_schema = ON");
        reopened.execute (
            "UPDATE sqlite_schema SET sql = replace(sql, '\"mItems\" TEXT,', '\"mItems\" TEXT NOT NULL,') "
            "WHERE name = 'config_namespaces'");
    }
}

/** The tables with rows over many pages, then the middle of one page past the schema's overwritten, as a bad disk
    block would leave it: the file opens, and the integrity check's read of that page fails. */
void writeFileWithADamagedPage (const std::string& path)
{
    int pageSize = 0;
    {
        const auto storage = DbStorage::make (RecordedOptions (path).options);
        auto& connection = storage->getConnection();
        connection.execute (
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
            "INSERT INTO config_namespaces SELECT 'n' || i, '{}' || hex(randomblob(200)), 'u', 0 FROM n");
        pageSize = std::stoi (texts (connection.query ("PRAGMA page_size"))[0]);
    }
    std::fstream file (path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp (pageSize * 8 + pageSize / 2);
    file.write (std::string (64, '\x55').data(), 64);
    ASSERT_TRUE (file.good());
}

TEST (DbStorage, RepairsDamagedFilesAndSaysSo)
{
    struct Case
    {
        const char* what;
        std::function<void (const std::string& path)> spoil;
        std::string output;
    };

    const Case cases[] = {
        { "random bytes",
          [] (const std::string& path)
          {
              std::mt19937 random (7);
              std::ofstream out (path, std::ios::binary);
              for (int i = 0; i < 8192; ++i)
                  out.put ((char) random());
          },
          "file is not a database - Trying to delete database file\n" },
        { "another key",
          [] (const std::string& path)
          { writeDatabase (path, "0000000000000000000000000000000000000000000000000000000000000000"); },
          "file is not a database - Trying to delete database file\n" },
        { "an integrity check with two rows", writeFileFailingTheIntegrityCheck,
          "Integrity check results: 2\nNULL value in config_namespaces.mItems\nNULL value in "
          "config_namespaces.mItems\nIntegrity check failed - Trying to delete database file\n" },
        { "a damaged page", writeFileWithADamagedPage,
          "database disk image is malformed - Trying to delete database file\n" },
    };

    for (const auto& c : cases)
    {
        ScratchFolder scratch;
        const auto path = scratch.path (".dbvx");
        c.spoil (path);

        std::shared_ptr<DbStorage> storage;
        const auto output = capturedAfter ([&] { storage = DbStorage::make (RecordedOptions (path).options); });
        EXPECT_EQ (output, c.output) << c.what;
        EXPECT_EQ (texts (storage->getConnection().query ("PRAGMA integrity_check")),
                   std::vector<std::string> { "ok" });
        EXPECT_EQ (storage->mStorage.configNamespaces.count(), 0) << c.what << ": a fresh, empty file";
        EXPECT_EQ (scratch.file (".dbvx").getSize() > 0, true);
    }
}

TEST (DbStorage, GivesUpAfterThreeRoundsWhenTheDamagedFileCannotBeRemoved)
{
    ScratchFolder scratch;
    const auto path = scratch.path (".dbvx");
    writeDatabase (path, "1111111111111111111111111111111111111111111111111111111111111111");

    RecordedOptions recorded (path);
    int removals = 0;
    recorded.options.removeFile = [&] (const std::string&)
    {
        ++removals;
        return false;
    };

    std::string line =
        "file is not a database - Trying to delete database file\nFailed to remove db file: " + path + "\n";
    ::testing::internal::CaptureStdout();
    try
    {
        DbStorage::make (recorded.options);
        ADD_FAILURE() << "opened";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ (error.what(), "Local database cannot be opened: file is not a database");
    }
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), line + line + line);
    EXPECT_EQ (removals, DbStorage::maxRepairRounds);
    EXPECT_FALSE (scratch.file (".dbvx.orvlock").exists()) << "the lock file goes on failure too";
}

/** A child process that runs the work, tells the parent through the pipe, and waits for the parent's word
    before it ends. */
class ChildProcess
{
public:
    explicit ChildProcess (const std::function<void()>& work)
    {
        EXPECT_EQ (::pipe (toParent), 0);
        EXPECT_EQ (::pipe (toChild), 0);
        pid = ::fork();
        if (pid == 0)
        {
            work();
            char byte = 1;
            (void) ! ::write (toParent[1], &byte, 1);
            (void) ! ::read (toChild[0], &byte, 1);
            ::_exit (0);
        }
        char byte = 0;
        EXPECT_EQ (::read (toParent[0], &byte, 1), 1) << "the child is ready";
    }

    /** Lets the child end and waits for it; its exit status. */
    int finish()
    {
        char byte = 1;
        (void) ! ::write (toChild[1], &byte, 1);
        int status = 0;
        ::waitpid (pid, &status, 0);
        for (auto* ends : { toParent, toChild })
        {
            ::close (ends[0]);
            ::close (ends[1]);
        }
        return status;
    }

private:
    int toParent[2] {};
    int toChild[2] {};
    pid_t pid = -1;
};

TEST (DbStorage, AFileBusyInAnotherProcessIsWaitedForAndNeverDeleted)
{
    ScratchFolder scratch;
    const auto path = scratch.path (".dbvx");
    {
        const auto storage = DbStorage::make (RecordedOptions (path).options);
        storage->mStorage.configNamespaces.replace (
            []
            {
                SyncConfigNamespace row;
                row.mNamespace = "kept";
                row.mUserId = "u";
                return row;
            }());
    }

    std::unique_ptr<SqliteConnection> holder;
    ChildProcess child (
        [&]
        {
            holder = std::make_unique<SqliteConnection> (path, DbStorage::buildKey(), 0);
            holder->execute ("BEGIN EXCLUSIVE TRANSACTION");
        });

    RecordedOptions recorded (path);
    recorded.options.lockWaitMs = 200;
    std::string error;
    const auto output = capturedAfter (
        [&]
        {
            try
            {
                DbStorage::make (recorded.options);
            }
            catch (const std::runtime_error& e)
            {
                error = e.what();
            }
        });

    EXPECT_EQ (error, "Local database cannot be opened: database is locked");
    EXPECT_EQ (output, "") << "nothing deleted";
    EXPECT_EQ (child.finish(), 0);

    const auto storage = DbStorage::make (RecordedOptions (path).options);
    EXPECT_EQ (storage->mStorage.configNamespaces.count(), 1) << "the row is still there";
}

TEST (DbStorage, TheLockFileKeepsOpeningsOfTwoProcessesApart)
{
    ScratchFolder scratch;
    const auto path = scratch.path (".dbvx");

    // Held by another process beyond the (shortened) wait.
    {
        ChildProcess child (
            [&]
            {
                const auto handle = ::open ((path + ".orvlock").c_str(), O_RDWR | O_CREAT, 0600);
                struct flock lock
                {
                };
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                ::fcntl (handle, F_SETLK, &lock);
            });

        DbStorage::Options options;
        options.path = path;
        options.lockFileWaitLimit = 300ms;
        try
        {
            DbStorage::make (options);
            ADD_FAILURE() << "opened";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ (error.what(), "Failed to acquire file lock");
        }
        EXPECT_EQ (child.finish(), 0);
    }

    // Two processes opening at once take turns, and both write.
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i)
    {
        const auto pid = ::fork();
        if (pid == 0)
        {
            int failures = 0;
            for (int round = 0; round < 10; ++round)
            {
                try
                {
                    DbStorage::Options options;
                    options.path = path;
                    const auto storage = DbStorage::make (options);
                    SyncConfigNamespace row;
                    row.mNamespace = "n" + std::to_string (round);
                    row.mUserId = "process" + std::to_string (i);
                    storage->runWithRetriesAndExceptionHandling (
                        [&] { storage->mStorage.configNamespaces.replace (row); }, 50, "test-replace");
                }
                catch (...)
                {
                    ++failures;
                }
            }
            ::_exit (failures);
        }
        children.push_back (pid);
    }

    for (const auto pid : children)
    {
        int status = -1;
        ::waitpid (pid, &status, 0);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    }

    const auto storage = DbStorage::make (RecordedOptions (path).options);
    EXPECT_EQ (storage->mStorage.configNamespaces.count(), 20);
    EXPECT_EQ (texts (storage->getConnection().query ("PRAGMA integrity_check")), std::vector<std::string> { "ok" });
    EXPECT_FALSE (scratch.file (".dbvx.orvlock").exists());
}

TEST (DbStorage, TheRetryWrapperTriesFiveTimesAndLetsOtherThrowsPass)
{
    ScratchFolder scratch;
    RecordedOptions recorded (scratch.path (".dbvx"));
    const auto storage = DbStorage::make (recorded.options);

    struct Case
    {
        const char* what;
        int failures; // before success; 5 or more: never succeeds
        std::string error;
        int lines;
    };

    const Case cases[] = {
        { "always fails", 99, "runWithRetriesAndExceptionHandling (Test-always) failed", 5 },
        { "third attempt succeeds", 2, "", 2 },
        { "first attempt succeeds", 0, "", 0 },
    };

    for (const auto& c : cases)
    {
        recorded.sleeps.clear();
        int attempts = 0;
        std::string error;
        const auto output = capturedAfter (
            [&]
            {
                try
                {
                    storage->runWithRetriesAndExceptionHandling (
                        [&]
                        {
                            if (attempts++ < c.failures)
                                throw std::runtime_error ("busy " + std::to_string (attempts));
                        },
                        100, c.failures > 5 ? "Test-always" : "Test-third");
                }
                catch (const std::runtime_error& e)
                {
                    error = e.what();
                }
            });

        EXPECT_EQ (error, c.error) << c.what;
        EXPECT_EQ (std::count (output.begin(), output.end(), '\n'), c.lines) << c.what << "\n" << output;
        EXPECT_EQ (recorded.sleeps, std::vector<std::int64_t> ((size_t) c.lines, 100)) << c.what;
        if (c.lines > 0)
        {
            EXPECT_EQ (output.substr (0, output.find ('\n')),
                       std::string ("Exception in runWithRetriesAndExceptionHandling (")
                           + (c.failures > 5 ? "Test-always" : "Test-third") + "): busy 1");
        }
    }

    // Something not derived from std::exception passes at once; an empty operation fails like any other.
    recorded.sleeps.clear();
    EXPECT_THROW (storage->runWithRetriesAndExceptionHandling ([] { throw 42; }, 100, "Test-int"), int);
    EXPECT_TRUE (recorded.sleeps.empty());
    const auto output = capturedAfter (
        [&]
        { EXPECT_THROW (storage->runWithRetriesAndExceptionHandling ({}, 100, "Test-empty"), std::runtime_error); });
    EXPECT_EQ (std::count (output.begin(), output.end(), '\n'), 5);

    // No transaction open: closing says nothing.
    EXPECT_EQ (capturedAfter ([&] { storage->closeTransactionIfOpen(); }), "");
}

TEST (DbStorage, AnotherThreadsExclusiveTransactionWaitsForTheFirstsCommit)
{
    ScratchFolder scratch;
    DbStorage::Options options;
    options.path = scratch.path (".dbvx");

    std::mutex lock;
    std::condition_variable changed;
    bool firstMayCommit = false, firstCommitted = false;
    std::vector<std::int64_t> sleeps;

    // The second thread's retry sleep is where the first one commits.
    options.sleep = [&] (std::chrono::milliseconds time)
    {
        std::unique_lock guard (lock);
        sleeps.push_back (time.count());
        firstMayCommit = true;
        changed.notify_all();
        changed.wait (guard, [&] { return firstCommitted; });
    };
    const auto storage = DbStorage::make (options);

    std::thread first;
    const auto output = capturedAfter (
        [&]
        {
            std::promise<void> begun;
            first = std::thread (
                [&]
                {
                    {
                        const DbStorage::ExclusiveTransaction transaction (*storage);
                        begun.set_value();
                        std::unique_lock guard (lock);
                        changed.wait (guard, [&] { return firstMayCommit; });
                    }
                    const std::scoped_lock guard (lock);
                    firstCommitted = true;
                    changed.notify_all();
                });
            begun.get_future().wait();
            const DbStorage::ExclusiveTransaction second (*storage);
            first.join();
        });

    EXPECT_EQ (output,
               "Exception in runWithRetriesAndExceptionHandling (ExclusiveTransaction-begin_exclusive_transaction): "
               "cannot start a transaction within a transaction\n");
    EXPECT_EQ (sleeps, std::vector<std::int64_t> { 1000 });
    EXPECT_TRUE (storage->getConnection().isInAutocommitMode()) << "both committed";
}
} // namespace
