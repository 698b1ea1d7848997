#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

/** One value: the local database stores integers and texts only; NULL (std::monostate) comes back only from
    the database's own tables, such as a PRAGMA's. */
using DbValue = std::variant<std::monostate, std::int64_t, std::string>;

/**
    A WHERE clause of our own text, with "?" where each value goes; the values are bound, never written into
    the text.
*/
struct DbCondition
{
    std::string sql;
    std::vector<DbValue> values;

    /** "name" = ?, the name quoted as a column. */
    static DbCondition equals (const std::string& column, DbValue value);

    /** Both conditions; an empty one is left out. */
    DbCondition operator&& (const DbCondition& other) const;

    bool empty() const noexcept
    {
        return sql.empty();
    }
};
