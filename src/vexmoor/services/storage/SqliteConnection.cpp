/*
 * Opens, keys and closes SQLite connections and runs single statements on them. The constructor
 * opens through openCounted and the destructor closes through closeCounted, so releaseLibrary can
 * tell from one shared count whether the library may be shut down. Running a statement takes the
 * connection's hold, then SQLite's own mutex, then prepares, binds and steps a Statement, which
 * finalizes itself before both locks go. SQLite's result codes leave as SqliteError, with the
 * message copied out of the connection.
 */
#include "SqliteConnection.h"

#include <sqlite3.h>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The connections this process holds open, under the lock that opening, closing and shutting the library down
// take: the library may only shut down with none open, and never while another thread opens one.
constinit std::mutex libraryLock;
// Counts handles, including one from an opening that failed, and is read and changed only with
// libraryLock held.
constinit int openConnections = 0;

// The caller must pass db to closeCounted even when the code says failure, or the count stays
// above zero and releaseLibrary keeps refusing.
int openCounted (const std::string& path, int flags, sqlite3** db)
{
    const std::lock_guard lock (libraryLock);
    const auto code = sqlite3_open_v2 (path.c_str(), db, flags, nullptr);

    // A failed opening may still give a handle, which is closed like any other.
    if (*db != nullptr)
        ++openConnections;

    return code;
}

// Sets the caller's pointer to null, so a second call returns before it could lower the count
// twice.
void closeCounted (sqlite3*& db) noexcept
{
    if (db == nullptr)
        return;

    const std::lock_guard lock (libraryLock);
    sqlite3_close_v2 (db);
    db = nullptr;
    --openConnections;
}

class SqliteCategory final : public std::error_category
{
public:
    const char* name() const noexcept override
    {
        return "sqlite";
    }

    std::string message (int code) const override
    {
        return sqlite3_errstr (code);
    }
};

// The message is the connection's latest, so this must run straight after the failing call, before
// another call on db replaces it.
[[noreturn]] void fail (sqlite3* db, int code)
{
    throw SqliteError (code, db != nullptr ? sqlite3_errmsg (db) : sqlite3_errstr (code));
}

/** Holds the connection's mutex for one whole statement. */
class StatementLock
{
public:
    explicit StatementLock (sqlite3* db)
        : mutex (sqlite3_db_mutex (db))
    {
        // SQLite's connection mutex is recursive, so the sqlite3 calls made under this lock can
        // take it again on the same thread.
        sqlite3_mutex_enter (mutex);
    }
    ~StatementLock()
    {
        sqlite3_mutex_leave (mutex);
    }
    StatementLock (const StatementLock&) = delete;
    StatementLock& operator= (const StatementLock&) = delete;

private:
    sqlite3_mutex* mutex;
};

class Statement
{
public:
    Statement (sqlite3* db, const std::string& sql, const std::vector<DbValue>& values)
        : db (db)
    {
        // The null last argument drops the tail: of "A; B" just A is compiled and run.
        if (const auto code = sqlite3_prepare_v2 (db, sql.c_str(), (int) sql.size(), &statement, nullptr);
            code != SQLITE_OK)
            fail (db, code);

        for (size_t i = 0; i < values.size(); ++i)
        {
            // SQLite numbers parameters from 1, so values[0] binds to parameter 1.
            const auto index = (int) i + 1;
            int code = SQLITE_OK;

            // SQLITE_TRANSIENT makes SQLite copy the text during the call. A value that is neither
            // number nor text is bound as NULL.
            if (const auto* number = std::get_if<std::int64_t> (&values[i]))
                code = sqlite3_bind_int64 (statement, index, *number);
            else if (const auto* text = std::get_if<std::string> (&values[i]))
                code = sqlite3_bind_text (statement, index, text->data(), (int) text->size(), SQLITE_TRANSIENT);
            else
                code = sqlite3_bind_null (statement, index);

            if (code != SQLITE_OK)
                fail (db, code);
        }
    }

    ~Statement()
    {
        sqlite3_finalize (statement);
    }

    Statement (const Statement&) = delete;
    Statement& operator= (const Statement&) = delete;

    /** True while a row is there. */
    bool step()
    {
        const auto code = sqlite3_step (statement);
        if (code == SQLITE_ROW)
            return true;
        if (code != SQLITE_DONE)
            fail (db, code);
        return false;
    }

    std::vector<DbValue> row() const
    {
        std::vector<DbValue> values;
        const auto columns = sqlite3_column_count (statement);

        for (int i = 0; i < columns; ++i)
        {
            switch (sqlite3_column_type (statement, i))
            {
                case SQLITE_NULL:
                    values.emplace_back (std::monostate {});
                    break;
                case SQLITE_INTEGER:
                    values.emplace_back ((std::int64_t) sqlite3_column_int64 (statement, i));
                    break;
                // REAL and BLOB values also land here and come back as text. The text is asked for
                // before its byte count, since the conversion can change the length; passing the
                // length keeps embedded zero bytes.
                default:
                {
                    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, i));
                    values.emplace_back (
                        std::string (text != nullptr ? text : "", (size_t) sqlite3_column_bytes (statement, i)));
                }
            }
        }

        return values;
    }

private:
    sqlite3* db;
    sqlite3_stmt* statement = nullptr;
};

/** The file made 0600 before SQLite opens it, so the umask never widens it; links are refused. */
void prepareFile (const std::string& path)
{
    const auto handle = ::open (path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0)
        return; // SQLite's own open reports why

    struct stat info
    {
    };
    // O_CREAT leaves an existing file's mode alone, so a file of this user at 0644 is narrowed to
    // 0600 here.
    if (::fstat (handle, &info) == 0 && info.st_uid == ::getuid() && (info.st_mode & 0777) != 0600)
        ::fchmod (handle, 0600);
    ::close (handle);
}
} // namespace

const std::error_category& sqliteErrorCategory() noexcept
{
    // Error categories compare by address, so there must be exactly one object.
    static const SqliteCategory category;
    return category;
}

SqliteError::SqliteError (int code, std::string text)
    : std::system_error (code, sqliteErrorCategory())
    , message (std::move (text))
{
}

// Overridden because std::system_error's own text would add the category's message to the given
// one.
const char* SqliteError::what() const noexcept
{
    return message.c_str();
}

SqliteConnection::SqliteConnection (const std::string& path, const std::string& key, int busyTimeoutMs, Access access)
{
    if (access == Access::readWrite)
        prepareFile (path);

    const auto flags = (access == Access::readWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY)
                       | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    if (const auto code = openCounted (path, flags, &db); code != SQLITE_OK)
    {
        // The error copies the message before the handle that owns it is closed. The closing is
        // done here because a constructor that throws gets no destructor call.
        const SqliteError error (code, db != nullptr ? sqlite3_errmsg (db) : sqlite3_errstr (code));
        closeCounted (db);
        throw error;
    }

    // Keeps codes to their primary value: 517 (SQLITE_BUSY_SNAPSHOT) arrives as its low byte, 5
    // (SQLITE_BUSY).
    sqlite3_extended_result_codes (db, 0);

    if (const auto code = sqlite3_key_v2 (db, "main", key.data(), (int) key.size()); code != SQLITE_OK)
    {
        const SqliteError error (code, "the database could not be keyed");
        closeCounted (db);
        throw error;
    }

    sqlite3_busy_timeout (db, busyTimeoutMs);
}

SqliteConnection::~SqliteConnection()
{
    closeCounted (db);
}

bool SqliteConnection::releaseLibrary()
{
    const std::lock_guard lock (libraryLock);
    // The count is tested first, so the shutdown is not even tried while a connection is open.
    return openConnections == 0 && sqlite3_shutdown() == SQLITE_OK;
}

void SqliteConnection::execute (const std::string& sql, const std::vector<DbValue>& values)
{
    // The hold comes before SQLite's mutex. The other way round, a thread waiting for the hold
    // would keep the mutex that the holding thread needs for its next statement, and both would
    // stop.
    const std::scoped_lock held (holder);
    const StatementLock lock (db);
    Statement statement (db, sql, values);
    while (statement.step())
    {
    }
}

std::int64_t SqliteConnection::insert (const std::string& sql, const std::vector<DbValue>& values)
{
    const std::scoped_lock held (holder);
    const StatementLock lock (db);
    Statement statement (db, sql, values);
    while (statement.step())
    {
    }
    // Read while both locks are held, since another thread's insert would change it. A statement
    // that inserts nothing leaves the id of an earlier insert.
    return sqlite3_last_insert_rowid (db);
}

std::vector<std::vector<DbValue>> SqliteConnection::query (const std::string& sql, const std::vector<DbValue>& values)
{
    const std::scoped_lock held (holder);
    const StatementLock lock (db);
    Statement statement (db, sql, values);
    std::vector<std::vector<DbValue>> rows;
    while (statement.step())
        rows.push_back (statement.row());
    return rows;
}

bool SqliteConnection::isInAutocommitMode()
{
    const std::scoped_lock held (holder);
    return sqlite3_get_autocommit (db) != 0;
}

bool SqliteConnection::holdFor (std::chrono::milliseconds wait)
{
    return holder.try_lock_for (wait);
}

void SqliteConnection::release()
{
    holder.unlock();
}
