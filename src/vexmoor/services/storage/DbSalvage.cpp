#include "DbSalvage.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace
{
using Rowid = std::int64_t;
constexpr Rowid lowestRowid = std::numeric_limits<Rowid>::min();
constexpr Rowid highestRowid = std::numeric_limits<Rowid>::max();

DbValue valueAt (sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type (statement, column))
    {
        case SQLITE_NULL:
            return std::monostate {};
        case SQLITE_INTEGER:
            return (std::int64_t) sqlite3_column_int64 (statement, column);
        default:
        {
            const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
            return std::string (text != nullptr ? text : "", (size_t) sqlite3_column_bytes (statement, column));
        }
    }
}

/**
    Runs one statement on the damaged file, with the rowid it starts from bound when given, and hands over each
    row as it comes. Returns true when the statement ran to its end, false when the file failed it part way (the
    rows before the failure were handed over).
*/
bool readRows (sqlite3* db, const std::string& sql, std::optional<Rowid> from,
               const std::function<void (sqlite3_stmt*)>& onRow)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2 (db, sql.c_str(), (int) sql.size(), &statement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize (statement);
        return false;
    }

    if (from.has_value())
        sqlite3_bind_int64 (statement, 1, *from);

    int code = SQLITE_ROW;
    while ((code = sqlite3_step (statement)) == SQLITE_ROW)
        onRow (statement);

    sqlite3_finalize (statement);
    return code == SQLITE_DONE;
}

/** The first rowid at or after `from`, when the seek reads: nothing inside the optional when there is none. */
std::optional<std::optional<Rowid>> seek (sqlite3* db, const std::string& table, Rowid from)
{
    std::optional<Rowid> found;
    if (! readRows (db, "SELECT rowid FROM " + quoteIdentifier (table) + " WHERE rowid >= ? ORDER BY rowid LIMIT 1",
                    from, [&] (sqlite3_stmt* s) { found = sqlite3_column_int64 (s, 0); }))
        return std::nullopt;

    return found;
}

/**
    The first rowid at or after `from` that a seek reaches, stepping over damaged pages: wider and wider steps
    until a seek reads, then halving back to the first rowid whose seek reads. Seeks into the damaged pages fail,
    seeks past them read. Nothing when no readable row follows.
*/
std::optional<Rowid> nextReadable (sqlite3* db, const std::string& table, Rowid from)
{
    if (const auto first = seek (db, table, from))
        return *first;

    Rowid failing = from;
    std::optional<Rowid> reading;
    std::optional<Rowid> readingFound;

    for (Rowid step = 1;; step = step > highestRowid / 2 ? highestRowid : step * 2)
    {
        const auto probe = failing > highestRowid - step ? highestRowid : failing + step;
        if (const auto found = seek (db, table, probe))
        {
            reading = probe;
            readingFound = *found;
            break;
        }

        if (probe == highestRowid)
            return std::nullopt;
        failing = probe;
    }

    // The distance may exceed the signed range (from far below zero up to the largest rowid).
    const auto distance = [&] { return (std::uint64_t) *reading - (std::uint64_t) failing; };
    while (distance() > 1)
    {
        const auto middle = (Rowid) ((std::uint64_t) failing + distance() / 2);
        if (const auto found = seek (db, table, middle))
        {
            reading = middle;
            readingFound = *found;
        }
        else
        {
            failing = middle;
        }
    }

    return readingFound;
}

/** The declared columns when the damaged table has them all; nothing when it lacks one or does not read. */
std::optional<std::vector<std::string>> copiedColumns (sqlite3* db, const TableSchema& table)
{
    std::vector<std::string> stored;
    if (! readRows (db, "PRAGMA table_info(" + quoteIdentifier (table.name) + ")", std::nullopt,
                    [&] (sqlite3_stmt* s)
                    {
                        if (const auto* name = reinterpret_cast<const char*> (sqlite3_column_text (s, 1)))
                            stored.emplace_back (name);
                    }))
        return std::nullopt;

    std::vector<std::string> columns;
    for (const auto& declared : table.columns)
    {
        if (std::find (stored.begin(), stored.end(), declared.name) == stored.end())
            return std::nullopt;
        columns.push_back (declared.name);
    }

    return columns;
}

void copyTable (sqlite3* db, SqliteConnection& into, const TableSchema& table)
{
    const auto columns = copiedColumns (db, table);
    if (! columns.has_value() || columns->empty())
        return;

    std::string list, slots;
    for (const auto& column : *columns)
    {
        list += (list.empty() ? "" : ", ") + quoteIdentifier (column);
        slots += slots.empty() ? "?" : ", ?";
    }

    // Rows keep their rowids, so the new file holds the same rows as the old one did; where a column is the
    // rowid (INTEGER PRIMARY KEY) it carries it already.
    const auto rowidColumn =
        std::any_of (table.columns.begin(), table.columns.end(), [] (const DbColumnSchema& c) { return c.primaryKey; });
    const auto read =
        "SELECT rowid, " + list + " FROM " + quoteIdentifier (table.name) + " WHERE rowid >= ? ORDER BY rowid";
    const auto write = "INSERT OR IGNORE INTO " + quoteIdentifier (table.name) + " (" + (rowidColumn ? "" : "rowid, ")
                       + list + ") VALUES (" + (rowidColumn ? "" : "?, ") + slots + ")";

    Rowid from = lowestRowid;
    for (;;)
    {
        const auto next = nextReadable (db, table.name, from);
        if (! next.has_value())
            return;

        std::optional<Rowid> last;
        const auto whole =
            readRows (db, read, *next,
                      [&] (sqlite3_stmt* s)
                      {
                          std::vector<DbValue> values;
                          if (! rowidColumn)
                              values.emplace_back (std::in_place_type<std::int64_t>, sqlite3_column_int64 (s, 0));
                          for (int i = 0; i < (int) columns->size(); ++i)
                              values.push_back (valueAt (s, i + 1));
                          into.execute (write, values);
                          last = sqlite3_column_int64 (s, 0);
                      });

        if (whole)
            return;

        // The read stopped at a page that does not read; the row it stopped at (or the one the seek found, when
        // not even that one read) is where the next seek starts past.
        const auto stoppedAfter = last.value_or (*next);
        if (stoppedAfter == highestRowid)
            return;
        from = stoppedAfter + 1;
    }
}

/** An AUTOINCREMENT table's counter never goes back: the fresh file continues from the damaged file's. */
void copySequences (sqlite3* db, SqliteConnection& into, const std::vector<const TableSchema*>& tables)
{
    std::map<std::string, std::int64_t> sequences;
    readRows (db, "SELECT name, seq FROM sqlite_sequence", std::nullopt,
              [&] (sqlite3_stmt* s)
              {
                  if (const auto* name = reinterpret_cast<const char*> (sqlite3_column_text (s, 0)))
                      sequences[name] = sqlite3_column_int64 (s, 1);
              });

    for (const auto* table : tables)
    {
        const auto autoincrement = std::any_of (table->columns.begin(), table->columns.end(),
                                                [] (const DbColumnSchema& c) { return c.autoincrement; });
        const auto found = sequences.find (table->name);
        if (! autoincrement || found == sequences.end())
            continue;

        into.execute ("INSERT INTO sqlite_sequence (name, seq) SELECT ?, 0 WHERE NOT EXISTS (SELECT 1 FROM "
                      "sqlite_sequence WHERE name = ?)",
                      { table->name, table->name });
        into.execute ("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?", { found->second, table->name });
    }
}
} // namespace

DbSalvage::Outcome DbSalvage::copyReadableRows (SqliteConnection& damaged, SqliteConnection& into,
                                                const std::vector<const TableSchema*>& tables)
{
    auto* db = damaged.getHandle();
    Outcome outcome;

    // SQLite's reading mode for damaged files: a file shorter than its header says (a truncation) is read as far
    // as it goes instead of being refused whole. Nothing is written through this connection.
    sqlite3_exec (db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);

    outcome.readable = readRows (db, "SELECT count(*) FROM sqlite_schema", std::nullopt, [] (sqlite3_stmt*) {});
    if (! outcome.readable)
        return outcome;

    for (const auto* table : tables)
        copyTable (db, into, *table);

    copySequences (db, into, tables);

    for (const auto* table : tables)
        for (const auto& row : into.query ("SELECT count(*) FROM " + quoteIdentifier (table->name)))
            if (const auto* count = std::get_if<std::int64_t> (&row.at (0)))
                outcome.rowsCopied += *count;

    return outcome;
}
