/*
 * Builds result rows and orders them on two levels with the same sort, first the header rows and
 * then the children of each; deeper children keep their order.
 */
#include "GlobalSearchResultRow.h"

#include "search/PresetSearchEntry.h"

#include <algorithm>

GlobalSearchResultRow::GlobalSearchResultRow (std::string titleToUse, std::string secondary,
                                              std::function<void()> actionToRun, int kindOfRow, double rowScore)
    : title (std::move (titleToUse))
    , secondaryText (std::move (secondary))
    , action (std::move (actionToRun))
    , kind (kindOfRow)
    , score (rowScore)
{
}

namespace
{
void sortLevel (std::vector<GlobalSearchResultRow>& rows)
{
    if (rows.size() < 2)
        return;

    // Lower-cased once per row, not once per comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve (rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
        keys.emplace_back (toSearchLowerCase (rows[k].title), k);

    // Only the keys move while sorting, so their indices still find the scores in the untouched
    // rows. "Beta" 5, "alpha" 5 and "Gamma" 9 end up as Gamma, alpha, Beta.
    std::stable_sort (keys.begin(), keys.end(),
                      [&rows] (const auto& a, const auto& b)
                      {
                          const auto scoreA = rows[a.second].score, scoreB = rows[b.second].score;
                          return scoreA > scoreB || (scoreA == scoreB && a.first < b.first);
                      });

    std::vector<GlobalSearchResultRow> sorted;
    sorted.reserve (rows.size());
    // Each index occurs once, so every row is moved out once and takes its children along.
    for (const auto& key : keys)
        sorted.push_back (std::move (rows[key.second]));
    rows = std::move (sorted);
}
} // namespace

void sortSearchResultRows (std::vector<GlobalSearchResultRow>& rows)
{
    sortLevel (rows);
    for (auto& row : rows)
        sortLevel (row.children);
}
