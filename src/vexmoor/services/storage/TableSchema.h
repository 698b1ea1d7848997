#pragma once

#include <string>
#include <vector>

/** One declared column: quoted name, type, NOT NULL, no default. */
struct DbColumnSchema
{
    std::string name;
    /** "INTEGER" or "TEXT". */
    std::string type;
    /** The table's own single-column key (INTEGER PRIMARY KEY AUTOINCREMENT when autoincrement is set). */
    bool primaryKey = false;
    bool autoincrement = false;

    bool operator== (const DbColumnSchema&) const = default;
};

/** A declared table: its columns in order and, instead of a column key, a composite one. */
struct TableSchema
{
    std::string name;
    std::vector<DbColumnSchema> columns;
    /** Column names of a PRIMARY KEY table constraint, in key order; empty when a column is the key. */
    std::vector<std::string> compositeKey;

    /** The CREATE TABLE statement. */
    std::string createStatement() const;

    /** The key's columns, in key order. */
    std::vector<std::string> keyColumns() const;
};

/** A name quoted as an SQL identifier ("a""b" for a"b). */
std::string quoteIdentifier (const std::string& name);
