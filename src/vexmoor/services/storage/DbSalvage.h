#pragma once

#include "SqliteConnection.h"
#include "TableSchema.h"

#include <cstdint>
#include <string>
#include <vector>

/**
    Reads what SQLite can still read of a damaged database file into a fresh one: every row of the declared
    tables that its table's pages give, in rowid order, with SQLite's reading mode for damaged files on (the
    writable schema, so a file shorter than its header says is read as far as it goes). A page that does not
    read (a changed byte fails the cipher's check, a truncated file ends early, a torn page) costs only the rows
    it held: the scan steps over it by seeking the next readable rowid. Indexes are never read, so a damaged
    index costs nothing, and rows keep their rowids.

    A declared table is copied only where the damaged file has every declared column (what the schema rules
    would keep); columns it has beyond them are left behind. Rows go in with INSERT OR IGNORE, so a row that
    breaks a constraint of the fresh table (a NULL, a duplicate key) is left out rather than failing the copy.
*/
class DbSalvage
{
public:
    struct Outcome
    {
        /** False when not even the file's schema could be read with the key (another key, random bytes, a
            damaged first page). */
        bool readable = false;
        /** Rows now in the fresh file's declared tables. */
        std::int64_t rowsCopied = 0;
    };

    /**
        Copies into `into`, whose declared tables exist already (and are empty); the caller wraps the call in a
        transaction on `into`. The damaged connection is only read. Errors of `into` pass on as SqliteError;
        the damaged file's never do.
    */
    static Outcome copyReadableRows (SqliteConnection& damaged, SqliteConnection& into,
                                     const std::vector<const TableSchema*>& tables);
};
