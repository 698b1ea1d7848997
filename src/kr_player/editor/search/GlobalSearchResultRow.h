#pragma once

#include <functional>
#include <string>
#include <vector>

/**
    One hit of a search, as every search source reports it: a header row (kind 1) for a container (a folder,
    a pack) with its entry rows (kind 0) as children. Rows are values: copies carry their strings, action and
    children along.
*/
struct GlobalSearchResultRow
{
    GlobalSearchResultRow (std::string title, std::string secondaryText, std::function<void()> action, int kind,
                           double score);

    std::string title;
    std::string secondaryText;
    std::function<void()> action;
    int kind = 0;
    double score = 0.0;
    std::vector<GlobalSearchResultRow> children;
};

/** Receives one group of results: its name, its header rows and the group's rank among groups. */
using SearchResultSink =
    std::function<void (std::string groupName, std::vector<GlobalSearchResultRow> rows, double groupScore)>;

/** A search that delivers all its groups through the sink before it returns. */
using LocalSearchProvider = std::function<void (std::string query, SearchResultSink deliver)>;

/** Puts rows in the search's order, then each row's children: higher score first, equal scores by lower-cased
    title (byte order, a prefix first), rows alike keeping their order. */
void sortSearchResultRows (std::vector<GlobalSearchResultRow>& rows);
