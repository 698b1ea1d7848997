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

#include <atomic>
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
    // The sleep function writes through this object, so a test that reads the sleeps keeps its
    // RecordedOptions in a named variable for as long as the storage is used.
    explicit RecordedOptions (const std::string& path)
    {
        options.path = path;
        options.sleep = [this] (std::chrono::milliseconds time) { sleeps.push_back (time.count()); };
    }

    DbStorage::Options options;
    std::vector<std::int64_t> sleeps;
};

// Returns what the work printed to stdout. If the work throws, the capture is ended first, since
// googletest allows one stdout capture at a time, and the text is dropped. A test that needs both
// the output and the error therefore catches the error inside the work.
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

// Flattens the rows into one list, so row limits are lost: two rows of one column and one row of
// two columns look alike. Integers become their digits, and a value that is neither text nor
// integer is written as NULL.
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
        // Cell 0 is the column's position and is left out, since the order of the list already
        // shows it. The last cell is the column's place in the primary key, counted from 1, with 0
        // for a column outside it: "mNamespace TEXT 1 NULL 2" is a NOT NULL text without a
        // default, second in the key.
        columns.push_back (cells[1] + " " + cells[2] + " " + cells[3] + " " + cells[4] + " " + cells[5]);
    }
    return columns;
}

TEST (DbStorage, DeclaresItsThreeTablesExactlyWithTheCompositeKey)
{
    ScratchFolder scratch;
    const auto storage = DbStorage::make (RecordedOptions (scratch.path (".dbvx")).options);
    auto& connection = storage->getConnection();

    // Comparing whole vectors fixes the column order as well as the types. mNamespace is declared
    // first yet comes second in the key, so swapping the key's columns would show here.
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
    // Opening succeeds even without the key, because SQLite reads the file no earlier than the
    // first statement. That is why the refusal is expected from the SELECT and not from
    // sqlite3_open.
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
        // The block closes this connection before the releases below. While it is open the library
        // must refuse to shut down, or the connection would be left without the state it works on.
        SqliteConnection connection (path, key, 100);
        connection.execute ("CREATE TABLE kept (text TEXT)");
        connection.execute ("INSERT INTO kept VALUES (?)", { std::string ("written before") });
        EXPECT_FALSE (SqliteConnection::releaseLibrary()) << "a connection is open";
    }

    // The folder doesn't exist, so the opening fails. If a failed opening were still counted as an
    // open connection, the release on the next line would return false.
    EXPECT_THROW (SqliteConnection (scratch.path ("no such folder/.dbvx"), key, 100), SqliteError);
    EXPECT_TRUE (SqliteConnection::releaseLibrary());
    EXPECT_TRUE (SqliteConnection::releaseLibrary()) << "shutting a library down that is down does nothing";

    // Nothing starts the library by hand here: opening the connection does it, and reading the old
    // row shows that the key and the ciphers work after the restart.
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

    // The table sets out which differences keep the rows. An identical table and one with a
    // surplus column keep them; a missing column, a changed type or another order of the key's
    // columns gives an empty table. The key case has the same two columns in the key, just
    // swapped, so comparing the set of key columns alone would miss it.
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

        // For the missing table no file is written at all, so make starts from nothing. In the
        // other cases the connection closes at the end of this block, before make opens the file.
        if (*c.create != 0)
        {
            SqliteConnection file (path, DbStorage::buildKey(), 0);
            file.execute (c.create);
            file.execute (c.insert);
        }

        std::string output;
        std::shared_ptr<DbStorage> storage;
        output = capturedAfter ([&] { storage = DbStorage::make (RecordedOptions (path).options); });
        // Bringing a schema up to date prints nothing to stdout, even when the rows are dropped.
        EXPECT_EQ (output, "") << c.what;

        auto& connection = storage->getConnection();
        EXPECT_EQ (texts (connection.query (std::string ("SELECT count(*) FROM ") + c.table)),
                   std::vector<std::string> { std::to_string (c.rowsAfter) })
            << c.what;

        const auto& declared = std::string (c.table) == "config_namespaces"
                                   ? storage->mStorage.configNamespaces.getSchema()
                                   : storage->mStorage.extendedReport.getSchema();
        // The surplus column is checked through the count: the old extended_report has 15 columns
        // with mRetired, the declared one 14.
        EXPECT_EQ (columnsOf (connection, c.table).size(), declared.columns.size()) << c.what;
    }
}

/** Writes the file with a row, then spoils it the case's way. */
void writeDatabase (const std::string& path, const std::string& key)
{
    // The key decides what a later opening makes of the file. Written under another key than the
    // build's, it is taken for no database, which the test of the failing set-aside relies on.
    SqliteConnection file (path, key, 0);
    file.execute ("CREATE TABLE \"report\" (\"mUserEmail\" TEXT NOT NULL)");
    file.execute ("INSERT INTO report VALUES ('a'), ('b')");
}

/** Two rows whose NOT NULL column holds NULL, written behind the schema's back: the file opens, and the
    integrity check finds both. */
void writeFileFailingTheIntegrityCheck (const std::string& path)
{
    {
        // make creates the tables exactly as declared, and the storage is closed again at once, so
        // the edits below start from a schema that make itself would accept.
        const auto storage = DbStorage::make (RecordedOptions (path).options);
    }
    SqliteConnection file (path, DbStorage::buildKey(), 0);
    file.execute ("INSERT INTO config_namespaces VALUES ('a', '{}', 'u', 0), ('b', '{}', 'u', 0)");
    file.execute ("PRAGMA writable_schema = ON");
    // Editing the stored CREATE text changes the rule without touching the rows. With NOT NULL
    // gone from mItems, the NULLs can be written in the next step.
    file.execute ("UPDATE sqlite_schema SET sql = replace(sql, '\"mItems\" TEXT NOT NULL', '\"mItems\" TEXT') "
                  "WHERE name = 'config_namespaces'");
    // RESET switches schema writing off again and makes this connection read the schema anew.
    file.execute ("PRAGMA writable_schema = RESET");
    {
        // A fresh connection reads the loosened schema from the file, so its UPDATE may set mItems
        // to NULL in both rows.
        SqliteConnection reopened (path, DbStorage::buildKey(), 0);
        reopened.execute ("UPDATE config_namespaces SET mItems = NULL");
        reopened.execute ("PRAGMA writable_schema = ON");
        // Puts NOT NULL back, so that the rows now break the schema they are stored under. The
        // searched text ends with the comma straight after TEXT, which matches the loosened form
        // and not a declaration that still says NOT NULL.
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
        // Each row holds 200 random bytes written as 400 hex digits, so 400 rows come to about 160
        // kB. That spreads them over enough pages for the offset below to fall well inside the
        // file.
        connection.execute (
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
            "INSERT INTO config_namespaces SELECT 'n' || i, '{}' || hex(randomblob(200)), 'u', 0 FROM n");
        pageSize = std::stoi (texts (connection.query ("PRAGMA page_size"))[0]);
    }
    // The storage is closed by now, so nothing writes over the damage. Opening for reading and
    // writing together keeps the contents; writing alone would empty the file.
    std::fstream file (path, std::ios::in | std::ios::out | std::ios::binary);
    // Skips eight whole pages and lands in the middle of the ninth. With pages of 4096 bytes that
    // is 32768 + 2048 = 34816.
    file.seekp (pageSize * 8 + pageSize / 2);
    file.write (std::string (64, '\x55').data(), 64);
    ASSERT_TRUE (file.good());
}

/** Forty settings rows and twenty usage rows over several pages, written with the given key. */
void writeSixtyRows (const std::string& path, const std::string& key = DbStorage::buildKey())
{
    // The rows go in through DbStorage::make, so the file has the declared schema. Passing another
    // key gives a file that is sound in itself but unreadable with the build's key.
    RecordedOptions recorded (path);
    recorded.options.key = key;
    const auto storage = DbStorage::make (recorded.options);
    auto& connection = storage->getConnection();
    // The recursive query counts from 1 to 40, and printf pads each number to 300 digits, so the
    // settings alone take 12000 bytes. In a fresh table the rows get the rowids 1 to 40, which
    // readableRows asks for one by one.
    connection.execute ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                        "INSERT INTO config_namespaces SELECT 'ns' || i, printf('%0300d', i), 'u', i % 2 FROM n");
    // mPrimaryId is left out of the column list, so SQLite numbers the rows itself, from 1 to 20.
    connection.execute ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                        "INSERT INTO extended_report (mUserEmail, mTotalUsec, mSamplerate, mTotalNumSamples, "
                        "mPluginInstanceId, mInitialTstamp, mLastCallTstamp, mEntryState, mUsageEntitiesJson, "
                        "mUsageSignature, mSystemInformationWrapperType, mSystemInformationOsType, "
                        "mSystemInformationHostType) SELECT 'a@b', i, 48000, i, i, i, i, 2, printf('%0200d', i), "
                        "'s', 2, 1, 0 FROM n");
}

/**
    The rows of the two tables that SQLite reads from the file with the build's key, asked one rowid at a time in
    SQLite's reading mode for damaged files (the writable schema), as a peer build reading the file would see
    them: independent of how the repair walks the tables. Rows that break the declared NOT NULL columns are not
    counted, since no file of the declared schema can hold them.
*/
std::int64_t readableRows (const std::string& path)
{
    std::int64_t count = 0;
    try
    {
        // Opened for reading only, so counting leaves the file's bytes as they are. If the opening
        // itself fails, the outer catch leaves the count at 0.
        SqliteConnection file (path, DbStorage::buildKey(), 0, SqliteConnection::Access::readOnly);
        file.execute ("PRAGMA writable_schema = ON");
        // The range covers the 40 and 20 rows of writeSixtyRows. A table with rowids above 100,
        // like the 400 rows of the damaged page case, is counted in its first hundred alone, so
        // more rows in a helper need a wider range here.
        for (const auto* table : { "config_namespaces", "extended_report" })
            for (int rowid = 1; rowid <= 100; ++rowid)
            {
                // A rowid on a damaged page throws. Catching it inside the loop costs that one row
                // and lets the search go on to the rows behind it.
                try
                {
                    const auto rows = file.query (std::string ("SELECT * FROM ") + table + " WHERE rowid = ?",
                                                  { DbValue (std::int64_t { rowid }) });
                    // An empty answer means the rowid isn't there. A std::monostate is SQL NULL,
                    // and since the declared columns are NOT NULL, a row holding one doesn't
                    // count.
                    if (rows.size() == 1
                        && std::none_of (rows[0].begin(), rows[0].end(),
                                         [] (const DbValue& v) { return std::holds_alternative<std::monostate> (v); }))
                        ++count;
                }
                catch (const std::system_error&)
                {
                }
            }
    }
    catch (const std::system_error&)
    {
    }
    return count;
}

std::string contentsOf (const juce::File& file)
{
    // The size is passed along with the pointer, because database files contain zero bytes and a
    // plain C string would stop at the first.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

int pageSizeOf (const std::string& path)
{
    // Asked of SQLite with the key, since the file is encrypted and its header can't simply be
    // read from the raw bytes.
    SqliteConnection file (path, DbStorage::buildKey(), 0, SqliteConnection::Access::readOnly);
    return (int) std::get<std::int64_t> (file.query ("PRAGMA page_size").at (0).at (0));
}

/** Overwrites bytes of the file in place. */
void overwrite (const std::string& path, std::int64_t offset, const std::string& bytes)
{
    std::fstream file (path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp (offset);
    file.write (bytes.data(), (std::streamsize) bytes.size());
    // A failed ASSERT returns from this helper but not from its caller, so the test goes on with
    // its remaining checks and is reported as failed.
    ASSERT_TRUE (file.good());
}

// Every case starts from the same 60 rows, spoils the file and counts what SQLite can still read.
// It then lets make repair the file and counts again. The expected number is measured and not
// fixed, since it depends on which rows lie on the spoiled page; leastBefore and mostBefore just
// make sure that the damage is of the intended kind.
TEST (DbStorage, ADamagedFileLosesNoRowThatStillReads)
{
    struct Case
    {
        const char* what;
        std::function<void (const std::string& path)> spoil;
        /** What must at least or at most be readable, to show the case spoils what it says. */
        std::int64_t leastBefore, mostBefore;
    };

    const auto flipByteOfPage = [] (int page)
    {
        return [page] (const std::string& path)
        {
            // SQLite numbers pages from 1, hence page - 1. For page 3 of 4096 bytes the offset is
            // 8192 + 1365 = 9557, a third of the way into the page.
            const auto size = pageSizeOf (path);
            std::fstream file (path, std::ios::in | std::ios::out | std::ios::binary);
            const auto at = (std::int64_t) size * (page - 1) + size / 3;
            file.seekg (at);
            // The exclusive or with 0x20 flips one bit, so the byte is certain to change whatever
            // it was.
            const auto byte = (char) (file.get() ^ 0x20);
            // Reading moved the position one byte on, so it is set back to hit the same byte. A
            // file stream also needs a seek between reading and writing.
            file.seekp (at);
            file.put (byte);
        };
    };

    const auto indexPage = [] (const std::string& path)
    {
        // The composite primary key has an index of its own, which SQLite names
        // sqlite_autoindex_config_namespaces_1. Damage to its root page leaves the rows reachable
        // by rowid, so this case expects all 60 before the repair.
        SqliteConnection file (path, DbStorage::buildKey(), 0, SqliteConnection::Access::readOnly);
        return (int) std::get<std::int64_t> (
            file.query ("SELECT rootpage FROM sqlite_schema WHERE name = 'sqlite_autoindex_config_namespaces_1'")
                .at (0)
                .at (0));
    };

    const Case cases[] = {
        { "one changed byte in the key's index",
          [&] (const std::string& path) { flipByteOfPage (indexPage (path)) (path); }, 60, 60 },
        { "one changed byte in a page of rows",
          [&] (const std::string& path)
          {
              // The first page past the tables' roots whose change costs some rows but not all.
              const auto sound = contentsOf (juce::File (path));
              for (int page = 2;; ++page)
              {
                  // Undoes the flip of the page tried before. Without it the damage would pile up,
                  // and the case would no longer be about one changed byte.
                  juce::File (path).replaceWithData (sound.data(), sound.size());
                  flipByteOfPage (page) (path);
                  // A page that costs no row belongs to something else, such as the index, and one
                  // that costs all 60 isn't a page of rows alone. The first page giving 1 to 59 is
                  // left damaged for the test.
                  if (const auto rows = readableRows (path); rows > 0 && rows < 60)
                      return;
                  ASSERT_LT (page, 64) << "no page of rows found";
              }
          },
          1, 59 },
        { "one changed byte in the first page", flipByteOfPage (1), 0, 0 },
        { "a truncation at a page's end",
          [] (const std::string& path)
          {
              // Integer division gives whole pages first, then six tenths of them: 20 pages become
              // 12, and a size of 4096 cuts the file at 49152 bytes. Multiplying by 6 before
              // dividing by 10 matters, since 6 / 10 alone would be 0.
              const auto size = (std::int64_t) pageSizeOf (path);
              ::truncate (path.c_str(), (off_t) (juce::File (path).getSize() / size * 6 / 10 * size));
          },
          1, 59 },
        { "a truncation inside a page",
          [] (const std::string& path)
          { ::truncate (path.c_str(), (off_t) (juce::File (path).getSize() * 6 / 10 + 100)); },
          1, 59 },
        { "a torn last page",
          [] (const std::string& path)
          {
              // Zeros replace the second half of the last page, as if writing it had stopped
              // midway. That page need not hold rows, so up to 60 may still read.
              const auto size = (std::int64_t) pageSizeOf (path);
              const auto length = juce::File (path).getSize();
              overwrite (path, length - size / 2, std::string ((size_t) size / 2, '\0'));
          },
          1, 60 },
        { "another key",
          [] (const std::string& path)
          {
              // The old file goes first. Otherwise make would open it under the other key and
              // treat it as a damaged file instead of creating a new one.
              juce::File (path).deleteFile();
              writeSixtyRows (path, "0000000000000000000000000000000000000000000000000000000000000000");
          },
          0, 0 },
        { "random bytes",
          [] (const std::string& path)
          {
              // The fixed seed gives the same bytes on each run, so a failure can be repeated.
              std::mt19937 random (7);
              std::ofstream out (path, std::ios::binary | std::ios::trunc);
              for (int i = 0; i < 8192; ++i)
                  out.put ((char) random());
          },
          0, 0 },
    };

    // Fixing the time fixes the name of the set-aside copy, which ends in
    // .damaged-20260102T030405Z.
    const auto when = std::chrono::system_clock::from_time_t (1767323045); // 2026-01-02 03:04:05 UTC

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder scratch;
        const auto path = scratch.path (".dbvx");
        writeSixtyRows (path);
        // Confirms that the counting itself finds all 60 rows before anything is spoiled; a
        // miscount here would make the later comparison worthless.
        ASSERT_EQ (readableRows (path), 60);
        c.spoil (path);

        const auto before = readableRows (path);
        EXPECT_GE (before, c.leastBefore);
        EXPECT_LE (before, c.mostBefore);
        // Taken right before the repair, to be compared byte for byte with the copy that was set
        // aside.
        const auto damaged = contentsOf (scratch.file (".dbvx"));

        RecordedOptions recorded (path);
        recorded.options.now = [when] { return when; };
        std::shared_ptr<DbStorage> storage;
        ::testing::internal::CaptureStderr();
        // Stdout is captured just to keep it off the test's output and isn't compared. The notice
        // to the user goes to stderr, which is captured separately.
        capturedAfter ([&] { storage = DbStorage::make (recorded.options); });
        const auto told = ::testing::internal::GetCapturedStderr();

        const auto aside = path + ".damaged-20260102T030405Z";
        // "Local database: the file was damaged (<SQLite's text>); it is kept as <name> and ...", one line.
        const auto ending =
            "); it is kept as " + aside
            + (before > 0 ? " and the " + std::to_string (before) + " rows that could still be read are in a new file\n"
                          : std::string (" and nothing in it could be read, so a new, empty file "
                                         "takes its place\n"));
        EXPECT_EQ (told.rfind ("Local database: the file was damaged (", 0), 0u) << told;
        EXPECT_TRUE (told.size() > ending.size() && told.substr (told.size() - ending.size()) == ending) << told;
        EXPECT_EQ (std::count (told.begin(), told.end(), '\n'), 1) << told;
        EXPECT_EQ (storage->getDamagedCopyPath(), aside);
        EXPECT_FALSE (storage->getRepairNote().empty());
        EXPECT_EQ (contentsOf (juce::File (aside)), damaged) << "the damaged file is kept as it was";

        EXPECT_EQ (texts (storage->getConnection().query ("PRAGMA integrity_check")),
                   std::vector<std::string> { "ok" });
        // Closes the repaired database before readableRows opens it with a connection of its own.
        storage.reset();
        const auto after = readableRows (path);
        // Equality guards both directions: a smaller number means lost rows, a larger one rows
        // that were made up or copied twice.
        EXPECT_EQ (after, before) << "every row that still read is in the new file";
        ::testing::Test::RecordProperty (std::string ("rows: ") + c.what, std::to_string (before) + " readable before, "
                                                                              + std::to_string (after) + " after");

        // Opened again, nothing more happens.
        ::testing::internal::CaptureStderr();
        // The new file is sound, so this opening must not report or set aside anything; the empty
        // stderr shows it.
        DbStorage::make (RecordedOptions (path).options);
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
    }
}

TEST (DbStorage, RowsTheDeclaredSchemaCannotHoldAreTheOnlyOnesLeftBehind)
{
    struct Case
    {
        const char* what;
        std::function<void (const std::string& path)> spoil;
        std::string stdoutLines;
        // A negative number means that the exact count isn't known beforehand, and the test then
        // asks for a lower bound.
        std::int64_t settingsRowsAfter;
    };

    const Case cases[] = {
        { "an integrity check with two rows", writeFileFailingTheIntegrityCheck,
          "Integrity check results: 2\nNULL value in config_namespaces.mItems\nNULL value in "
          "config_namespaces.mItems\n",
          0 },
        { "a damaged page", writeFileWithADamagedPage, "", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder scratch;
        const auto path = scratch.path (".dbvx");
        c.spoil (path);
        // For the integrity check case this is 0, because both rows hold a NULL and readableRows
        // skips those. The comparison at the end then expects 0 as well.
        const auto before = readableRows (path);

        std::shared_ptr<DbStorage> storage;
        ::testing::internal::CaptureStderr();
        // The results of the integrity check go to stdout, a heading with their number and one
        // line per result. The damaged page prints nothing there, because the check itself fails
        // before it has results.
        EXPECT_EQ (capturedAfter ([&] { storage = DbStorage::make (RecordedOptions (path).options); }), c.stdoutLines);
        EXPECT_NE (::testing::internal::GetCapturedStderr().find ("it is kept as " + path + ".damaged-"),
                   std::string::npos);
        EXPECT_EQ (texts (storage->getConnection().query ("PRAGMA integrity_check")),
                   std::vector<std::string> { "ok" });
        if (c.settingsRowsAfter >= 0)
        {
            EXPECT_EQ (storage->mStorage.configNamespaces.count(), c.settingsRowsAfter);
        }
        else
        {
            // One damaged page costs the rows stored on it, so the bound leaves room for that
            // without tying the test to the page size.
            EXPECT_GT (storage->mStorage.configNamespaces.count(), 300) << "most of the 400 rows read";
        }
        storage.reset();
        EXPECT_EQ (readableRows (path), before) << "nothing that read is lost";
    }
}

TEST (DbStorage, ADirectoryOrALinkAtThePathIsRefusedAndLeftAlone)
{
    // Each case puts something other than a plain file at the path. A link is refused even if its
    // target is a sound database, because a repair through the link would touch a file that lies
    // elsewhere.
    struct Case
    {
        const char* what;
        std::function<void (const ScratchFolder& scratch, const std::string& path)> place;
    };

    const Case cases[] = {
        { "a directory", [] (const ScratchFolder&, const std::string& path) { ::mkdir (path.c_str(), 0700); } },
        { "a link to a database",
          [] (const ScratchFolder& scratch, const std::string& path)
          {
              writeSixtyRows (scratch.path ("elsewhere.dbvx"));
              ASSERT_EQ (::symlink (scratch.path ("elsewhere.dbvx").c_str(), path.c_str()), 0);
          } },
        { "a link to a damaged file",
          [] (const ScratchFolder& scratch, const std::string& path)
          {
              scratch.file ("elsewhere").replaceWithText ("not a database, not ours");
              ASSERT_EQ (::symlink (scratch.path ("elsewhere").c_str(), path.c_str()), 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder scratch;
        const auto path = scratch.path (".dbvx");
        c.place (scratch, path);
        // Counted after the case has put its things in place, so the link's target is included. A
        // set-aside copy, a new database or a leftover lock file would raise the number.
        const auto entries = scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);

        std::string error;
        try
        {
            // If this opened after all, error would stay empty and the comparison below would
            // fail, so no separate failure is needed.
            DbStorage::make (RecordedOptions (path).options);
        }
        catch (const std::runtime_error& e)
        {
            error = e.what();
        }

        EXPECT_EQ (error.rfind ("Local database cannot be opened: ", 0), 0u) << error;
        EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), entries)
            << "nothing set aside, nothing made";
        EXPECT_FALSE (scratch.file (".dbvx.orvlock").exists());
    }
}

TEST (DbStorage, GivesUpAfterThreeRoundsWhenTheDamagedFileCannotBeSetAside)
{
    ScratchFolder scratch;
    const auto path = scratch.path (".dbvx");
    // Written under another key, so the build's key makes SQLite report that the file is not a
    // database. That is one of the errors that start a repair.
    writeDatabase (path, "1111111111111111111111111111111111111111111111111111111111111111");

    RecordedOptions recorded (path);
    int attempts = 0;
    // Stands in for moving the file away and reports failure. The file stays where it is, so the
    // next round meets the same damage, until the rounds run out.
    recorded.options.setAside = [&] (const std::string&, const std::string&)
    {
        ++attempts;
        return false;
    };

    std::string line =
        "Local database: the damaged file could not be set aside (file is not a database): " + path + "\n";
    ::testing::internal::CaptureStderr();
    const auto output = capturedAfter (
        [&]
        {
            try
            {
                DbStorage::make (recorded.options);
                ADD_FAILURE() << "opened";
            }
            catch (const std::runtime_error& error)
            {
                EXPECT_STREQ (error.what(), "Local database cannot be opened: file is not a database");
            }
        });
    // One line for each round. Three lines here and the comparison with maxRepairRounds below mean
    // that changing the constant also means changing this test.
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), line + line + line);
    EXPECT_EQ (output, "");
    EXPECT_EQ (attempts, DbStorage::maxRepairRounds);
    EXPECT_TRUE (scratch.file (".dbvx").existsAsFile()) << "nothing deleted";
    EXPECT_FALSE (scratch.file (".dbvx.orvlock").exists()) << "the lock file goes on failure too";
}

/** A child process that runs the work, tells the parent through the pipe, and waits for the parent's word
    before it ends. */
class ChildProcess
{
public:
    // Both pipes exist before the fork, so the two processes share them. The parent blocks until
    // the child has sent its byte, which means that the work is done when the constructor returns.
    explicit ChildProcess (const std::function<void()>& work)
    {
        EXPECT_EQ (::pipe (toParent), 0);
        EXPECT_EQ (::pipe (toChild), 0);
        pid = ::fork();
        if (pid == 0)
        {
            // Runs in the child's copy of the memory: what it assigns to captured variables is not
            // seen by the parent. Locks and files it opens stay held while the child waits on the
            // pipe below.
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
        // The byte ends the child's wait, and the exit frees the locks it held. waitpid then
        // collects it, and a status of 0 means a normal end with exit code 0. The pipes are closed
        // here, so this is to be called once per child.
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
        // The block closes the storage before the fork further down, because an open SQLite
        // connection must not be carried over into a child process.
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

    // Declared outside the work, so that in the child the connection outlives the work's return
    // and keeps its lock. As a local variable it would close before the parent tries to open the
    // file. In the parent it stays null.
    std::unique_ptr<SqliteConnection> holder;
    ChildProcess child (
        [&]
        {
            holder = std::make_unique<SqliteConnection> (path, DbStorage::buildKey(), 0);
            holder->execute ("BEGIN EXCLUSIVE TRANSACTION");
        });

    RecordedOptions recorded (path);
    // Shortens the wait for the busy database to 200 ms, after which the opening gives up.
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

    // A lock is not damage. The opening fails with SQLite's text, without a repair, since another
    // process is still using the file.
    EXPECT_EQ (error, "Local database cannot be opened: database is locked");
    EXPECT_EQ (output, "") << "nothing deleted";
    // The child must end before the next opening, because its exit is what releases the exclusive
    // lock.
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
                // The handle is left open on purpose: a lock taken with fcntl belongs to the
                // process and goes when the file is closed or the process ends.
                const auto handle = ::open ((path + ".orvlock").c_str(), O_RDWR | O_CREAT, 0600);
                struct flock lock
                {
                };
                // The start and length stay 0 from the empty braces, and a length of 0 means up to
                // the end of the file however long it is, so the whole file is locked.
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                ::fcntl (handle, F_SETLK, &lock);
            });

        DbStorage::Options options;
        options.path = path;
        // With the other process holding the lock until finish is called, the opening has to run
        // into this limit. The message below is that of the lock file and not of SQLite.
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
            // Each child opens the storage ten times and writes one row each time, counting the
            // rounds that threw. The count leaves the process as its exit code, so 0 means that
            // every round worked.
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
                    // The user differs between the processes and the namespace between the rounds,
                    // so no row replaces another and 2 × 10 = 20 rows must be there at the end.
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
        // WIFEXITED rules out a child ended by a signal, whose exit code would mean nothing.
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
    // Kept by name for the whole test, since the storage's sleep function goes on writing into its
    // list.
    RecordedOptions recorded (scratch.path (".dbvx"));
    const auto storage = DbStorage::make (recorded.options);

    struct Case
    {
        const char* what;
        int failures; // before success; 5 or more: never succeeds
        std::string error;
        int lines;
    };

    // Each failed attempt prints one line and sleeps once, so the number of lines is also the
    // number of sleeps. With five failures that includes a sleep after the last attempt, before
    // the final error is thrown.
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
                            // attempts is compared before it is raised. With 2 failures allowed,
                            // the first two calls see 0 and 1 and throw, and the third sees 2 and
                            // returns. The text uses the raised value, so the first line ends in
                            // "busy 1".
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
    // An int isn't derived from std::exception, so the wrapper neither retries nor sleeps, and the
    // int reaches the caller unchanged.
    EXPECT_THROW (storage->runWithRetriesAndExceptionHandling ([] { throw 42; }, 100, "Test-int"), int);
    EXPECT_TRUE (recorded.sleeps.empty());
    // Calling an empty std::function throws std::bad_function_call, which is derived from
    // std::exception. It is therefore retried like a failing operation and gives five lines.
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
    bool secondWaits = false;
    std::atomic<bool> firstEnding { false };
    std::vector<std::int64_t> sleeps;

    // Records a sleep instead of sleeping. The list must stay empty: waiting for another thread's
    // transaction is not supposed to go through retries.
    options.sleep = [&] (std::chrono::milliseconds time) { sleeps.push_back (time.count()); };
    // The first commits once the second has started to wait for it.
    options.waitingForAnotherThread = [&]
    {
        const std::scoped_lock guard (lock);
        secondWaits = true;
        changed.notify_all();
    };
    const auto storage = DbStorage::make (options);

    std::thread first;
    bool secondBeganAfterTheFirstsEnd = false;
    const auto output = capturedAfter (
        [&]
        {
            // The promise makes sure that the first thread holds its transaction before the second
            // one is asked for; otherwise either could come first.
            std::promise<void> begun;
            first = std::thread (
                [&]
                {
                    const DbStorage::ExclusiveTransaction transaction (*storage);
                    begun.set_value();
                    std::unique_lock guard (lock);
                    // The condition looks at secondWaits, so a notification that came before this
                    // wait isn't lost.
                    changed.wait (guard, [&] { return secondWaits; });
                    // Set while the transaction is still open. Locals are destroyed in reverse
                    // order, so the guard goes first and the transaction ends last, after the
                    // flag.
                    firstEnding = true;
                });
            begun.get_future().wait();
            // This constructor blocks until the first transaction has ended. If it returned early,
            // the flag read on the next line could still be false.
            const DbStorage::ExclusiveTransaction second (*storage);
            secondBeganAfterTheFirstsEnd = firstEnding;
            // Joining while the second transaction is open can't block for good, since the first
            // thread has already ended its own. The second ends when this function returns.
            first.join();
        });

    EXPECT_EQ (output, "") << "no \"cannot start a transaction within a transaction\", no retry";
    EXPECT_TRUE (sleeps.empty());
    EXPECT_TRUE (secondWaits);
    EXPECT_TRUE (secondBeganAfterTheFirstsEnd);
    // SQLite leaves autocommit mode while a transaction is open, so being back in it shows that
    // neither was left behind.
    EXPECT_TRUE (storage->getConnection().isInAutocommitMode()) << "both committed";
}
} // namespace
