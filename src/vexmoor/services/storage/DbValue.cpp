/*
 * Builds condition text and bound values in step, so placeholders and values share one order.
 */
#include "DbValue.h"

#include "TableSchema.h"

DbCondition DbCondition::equals (const std::string& column, DbValue value)
{
    return { quoteIdentifier (column) + " = ?", { std::move (value) } };
}

DbCondition DbCondition::operator&& (const DbCondition& other) const
{
    if (empty())
        return other;
    if (other.empty())
        return *this;

    // The parentheses keep an OR within either side from regrouping around the AND.
    DbCondition both { "(" + sql + ") AND (" + other.sql + ")", values };
    both.values.insert (both.values.end(), other.values.begin(), other.values.end());
    return both;
}
