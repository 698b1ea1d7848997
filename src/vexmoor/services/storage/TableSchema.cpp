/*
 * Turns a declared table into its CREATE TABLE text and names its key columns; both let a
 * composite key take the place of column keys, and names pass through quoteIdentifier.
 */
#include "TableSchema.h"

std::string quoteIdentifier (const std::string& name)
{
    std::string quoted = "\"";
    for (const auto c : name)
    {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::string TableSchema::createStatement() const
{
    std::string sql = "CREATE TABLE " + quoteIdentifier (name) + " (";

    for (size_t i = 0; i < columns.size(); ++i)
    {
        const auto& column = columns[i];
        sql += (i == 0 ? "" : ", ") + quoteIdentifier (column.name) + " " + column.type;
        // Autoincrement counts only on a key column, as in "id" INTEGER PRIMARY KEY AUTOINCREMENT
        // NOT NULL.
        if (column.primaryKey)
            sql += column.autoincrement ? " PRIMARY KEY AUTOINCREMENT" : " PRIMARY KEY";
        sql += " NOT NULL";
    }

    if (! compositeKey.empty())
    {
        sql += ", PRIMARY KEY(";
        for (size_t i = 0; i < compositeKey.size(); ++i)
            sql += (i == 0 ? "" : ", ") + quoteIdentifier (compositeKey[i]);
        sql += ")";
    }

    return sql + ")";
}

std::vector<std::string> TableSchema::keyColumns() const
{
    // Key order may differ from column order, so the composite list is returned as declared.
    if (! compositeKey.empty())
        return compositeKey;

    std::vector<std::string> key;
    for (const auto& column : columns)
        if (column.primaryKey)
            key.push_back (column.name);
    return key;
}
