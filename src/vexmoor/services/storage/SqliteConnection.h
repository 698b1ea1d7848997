#pragma once

#include "ConnectionHold.h"
#include "DbValue.h"

#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

struct sqlite3;

/** SQLite's result codes as a std::error_category: the messages are SQLite's own texts. */
const std::error_category& sqliteErrorCategory() noexcept;

/** A failed statement: SQLite's result code, and SQLite's message as the whole text. */
class SqliteError final : public std::system_error
{
public:
    SqliteError (int code, std::string message);
    const char* what() const noexcept override;

private:
    std::string message;
};

/**
    One keyed connection to an SQLite3 Multiple Ciphers file, in serialized mode: any thread may run
    statements on it. Each statement runs whole under the connection's own mutex, so its error text and the
    id of an insert are its own. Values are always bound, never written into the SQL text.

    A transaction belongs to the connection, not to a thread, so a thread that opens one holds the connection
    (hold) until it has ended it (release): meanwhile every other thread's statements and holds wait, and none
    of them runs inside that transaction or meets it with "cannot start a transaction within a transaction".

    Failures throw SqliteError (a std::system_error in sqliteErrorCategory) with SQLite's message.
*/
class SqliteConnection
{
public:
    enum class Access
    {
        /** Opened for reading and writing, the file made 0600 when missing. */
        readWrite,
        /** Opened for reading only; a missing file is not made. */
        readOnly
    };

    /**
        Opens the file; a symbolic link is refused. Keys the connection at once (schema "main"), before any
        statement; the key is never part of an error text. A statement that meets another process's lock waits
        up to busyTimeoutMs before failing with SQLITE_BUSY.
    */
    SqliteConnection (const std::string& path, const std::string& key, int busyTimeoutMs,
                      Access access = Access::readWrite);
    ~SqliteConnection();

    SqliteConnection (const SqliteConnection&) = delete;
    SqliteConnection& operator= (const SqliteConnection&) = delete;

    /** Runs one statement to its end. */
    void execute (const std::string& sql, const std::vector<DbValue>& values = {});

    /** Runs one statement and returns the id of the row it inserted. */
    std::int64_t insert (const std::string& sql, const std::vector<DbValue>& values);

    /** Runs one statement and returns its rows, each value as stored (NULL as std::monostate). */
    std::vector<std::vector<DbValue>> query (const std::string& sql, const std::vector<DbValue>& values = {});

    /** True when no transaction is open on the connection. */
    bool isInAutocommitMode();

    /** Holds the connection for the calling thread, waiting at most that long for another thread's hold to end;
        false when it did not. Holds nest on one thread; each successful one is ended by one release. */
    bool holdFor (std::chrono::milliseconds wait);
    void release();

    sqlite3* getHandle() const noexcept
    {
        return db;
    }

    /**
        Shuts the SQLite library down when no connection is open, and says whether it did: its global state (the
        ciphers' tables, the file-system layer) goes back to the heap, as code about to be unloaded must have it.
        The next connection starts the library again. Safe on any thread: connections open and close under the
        same lock.
    */
    static bool releaseLibrary();

private:
    sqlite3* db = nullptr;
    ConnectionHold holder;
};
