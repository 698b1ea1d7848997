#pragma once

#include "SqliteConnection.h"
#include "TableSchema.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

/**
    A declared table of row type Row: each column maps one value of the row through a getter and a setter,
    so a column may be a data member or something the row computes (the settings' item map is kept as its
    JSON text). The statements are the few the local database's users run; every value is bound.

    Bound to the storage's connection by the storage; statements throw std::system_error from SQLite.
*/
template <typename Row>
class DbTable
{
public:
    struct Column
    {
        DbColumnSchema schema;
        std::function<DbValue (const Row&)> get;
        std::function<void (Row&, const DbValue&)> set;
    };

    DbTable (std::string name, std::vector<Column> columnsToUse, std::vector<std::string> compositeKey = {})
        : columns (std::move (columnsToUse))
    {
        schema.name = std::move (name);
        schema.compositeKey = std::move (compositeKey);
        for (const auto& column : columns)
            schema.columns.push_back (column.schema);
        key = schema.keyColumns();
    }

    const TableSchema& getSchema() const noexcept
    {
        return schema;
    }

    void bind (SqliteConnection* connectionToUse) noexcept
    {
        connection = connectionToUse;
    }

    /** The row with this key (values in key order), if there is one. */
    std::optional<Row> getOptional (const std::vector<DbValue>& keyValues) const
    {
        auto rows = getAll (keyCondition (keyValues), 1);
        if (rows.empty())
            return std::nullopt;
        return std::move (rows.front());
    }

    /** REPLACE INTO with every column. */
    void replace (const Row& row) const
    {
        std::vector<DbValue> values;
        for (const auto& column : columns)
            values.push_back (column.get (row));
        use().execute ("REPLACE INTO " + quoteIdentifier (schema.name) + " (" + columnList (false) + ") VALUES ("
                           + placeholders (columns.size()) + ")",
                       values);
    }

    /** Writes every column but the key's into the row with the row's key. */
    void update (const Row& row) const
    {
        std::string assignments;
        std::vector<DbValue> values;
        for (const auto& column : columns)
            if (! isKey (column.schema.name))
            {
                assignments += (assignments.empty() ? "" : ", ") + quoteIdentifier (column.schema.name) + " = ?";
                values.push_back (column.get (row));
            }

        const auto where = keyCondition (keyValuesOf (row));
        values.insert (values.end(), where.values.begin(), where.values.end());
        use().execute ("UPDATE " + quoteIdentifier (schema.name) + " SET " + assignments + " WHERE " + where.sql,
                       values);
    }

    /** Inserts the row, leaving its autoincrement key to the database; returns the new row's id. */
    std::int64_t insert (const Row& row) const
    {
        std::vector<DbValue> values;
        for (const auto& column : columns)
            if (! column.schema.autoincrement)
                values.push_back (column.get (row));
        return use().insert ("INSERT INTO " + quoteIdentifier (schema.name) + " (" + columnList (true) + ") VALUES ("
                                 + placeholders (values.size()) + ")",
                             values);
    }

    void remove (const std::vector<DbValue>& keyValues) const
    {
        const auto where = keyCondition (keyValues);
        use().execute ("DELETE FROM " + quoteIdentifier (schema.name) + " WHERE " + where.sql, where.values);
    }

    /** The rows that meet the condition (all when empty), in key order, at most limit of them. */
    std::vector<Row> getAll (const DbCondition& condition = {}, std::optional<std::int64_t> limit = {}) const
    {
        auto values = condition.values;
        auto sql = "SELECT " + columnList (false) + " FROM " + quoteIdentifier (schema.name);
        if (! condition.empty())
            sql += " WHERE " + condition.sql;
        sql += " ORDER BY " + keyList();
        if (limit.has_value())
        {
            sql += " LIMIT ?";
            values.emplace_back (*limit);
        }

        std::vector<Row> rows;
        for (const auto& stored : use().query (sql, values))
        {
            Row row {};
            for (size_t i = 0; i < columns.size(); ++i)
                columns[i].set (row, stored[i]);
            rows.push_back (std::move (row));
        }
        return rows;
    }

    std::int64_t count (const DbCondition& condition = {}) const
    {
        auto sql = "SELECT COUNT(*) FROM " + quoteIdentifier (schema.name);
        if (! condition.empty())
            sql += " WHERE " + condition.sql;
        const auto rows = use().query (sql, condition.values);
        return std::get<std::int64_t> (rows.at (0).at (0));
    }

private:
    SqliteConnection& use() const
    {
        if (connection == nullptr)
            throw std::logic_error ("table " + schema.name + " is not bound to a connection");
        return *connection;
    }

    bool isKey (const std::string& name) const
    {
        return std::find (key.begin(), key.end(), name) != key.end();
    }

    std::vector<DbValue> keyValuesOf (const Row& row) const
    {
        std::vector<DbValue> values;
        for (const auto& name : key)
            for (const auto& column : columns)
                if (column.schema.name == name)
                    values.push_back (column.get (row));
        return values;
    }

    DbCondition keyCondition (const std::vector<DbValue>& keyValues) const
    {
        if (keyValues.size() != key.size())
            throw std::invalid_argument ("table " + schema.name + " has a key of " + std::to_string (key.size())
                                         + " values");
        DbCondition condition;
        for (size_t i = 0; i < key.size(); ++i)
            condition = condition && DbCondition::equals (key[i], keyValues[i]);
        return condition;
    }

    std::string columnList (bool withoutAutoincrement) const
    {
        std::string list;
        for (const auto& column : columns)
            if (! (withoutAutoincrement && column.schema.autoincrement))
                list += (list.empty() ? "" : ", ") + quoteIdentifier (column.schema.name);
        return list;
    }

    std::string keyList() const
    {
        std::string list;
        for (const auto& name : key)
            list += (list.empty() ? "" : ", ") + quoteIdentifier (name);
        return list;
    }

    static std::string placeholders (size_t count)
    {
        std::string list;
        for (size_t i = 0; i < count; ++i)
            list += i == 0 ? "?" : ", ?";
        return list;
    }

    std::vector<Column> columns;
    TableSchema schema;
    std::vector<std::string> key;
    SqliteConnection* connection = nullptr;
};

/** Column helpers: a member kept as an integer or as a text. */
namespace DbColumns
{
template <typename Row, typename Integer>
typename DbTable<Row>::Column integer (const std::string& name, Integer Row::*member, bool primaryKey = false,
                                       bool autoincrement = false)
{
    return { { name, "INTEGER", primaryKey, autoincrement },
             [member] (const Row& row) -> DbValue { return (std::int64_t) (row.*member); },
             [member] (Row& row, const DbValue& value)
             {
                 if (const auto* number = std::get_if<std::int64_t> (&value))
                     row.*member = static_cast<Integer> (*number);
             } };
}

template <typename Row>
typename DbTable<Row>::Column text (const std::string& name, std::string Row::*member)
{
    return { { name, "TEXT" },
             [member] (const Row& row) -> DbValue { return row.*member; },
             [member] (Row& row, const DbValue& value)
             {
                 if (const auto* stored = std::get_if<std::string> (&value))
                     row.*member = *stored;
             } };
}
} // namespace DbColumns
