#pragma once

// The browsers' benchmark peer: the browser's rows as plain structs of strings, and the plain sort a browser's
// column sort is measured against; and the search keystroke the browser benches time beside its plain loop.

#include "editor/browsers/BrowserTableComponent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace kestrune::bench
{
struct PlainRow
{
    juce::String cells[12];
};

/** Every row of the browser's allData, its columns in id order. */
inline std::vector<PlainRow> plainRows (const BrowserTableComponent& browser)
{
    std::vector<PlainRow> rows;
    const auto columns = browser.description.getNumColumns();
    for (const auto* row : browser.allData->getChildIterator())
    {
        PlainRow plain;
        for (int id = 1; id <= columns; ++id)
            plain.cells[id - 1] = row->getStringAttribute (browser.description.getColumnAttributeName (id));
        rows.push_back (plain);
    }
    return rows;
}

/** By the column in natural order, the first column breaking ties. */
inline void sortPlain (std::vector<PlainRow>& rows, int column)
{
    std::sort (rows.begin(), rows.end(),
               [column] (const PlainRow& a, const PlainRow& b)
               {
                   auto r = a.cells[column - 1].compareNatural (b.cells[column - 1]);
                   if (r == 0)
                       r = a.cells[0].compareNatural (b.cells[0]);
                   return r < 0;
               });
}

/** The texts successive keystrokes search for, one with a trailing space the search trims. */
inline juce::String keystrokeText (int keystroke)
{
    static const juce::String texts[] = { "warm", "warm ", "tape", "preset 1" };
    return texts[keystroke % 4].trim();
}

/** Each iteration one keystroke: the search text changes and the browser filters, sorts and shows its rows.
    The search is emptied again afterwards, so the benches after this one see every row. */
inline void runSearchKeystrokes (benchmark::State& state, BrowserTableComponent& browser)
{
    int i = 0;
    for (auto _ : state)
    {
        browser.searchText = keystrokeText (i++);
        browser.applyFilters (BrowserTableComponent::refreshLastClicked);
        benchmark::DoNotOptimize (browser.getNumRows());
    }
    browser.searchText.clear();
    browser.applyFilters (0);
}

/** The keystroke's peer: the rows with the text in one of their first searchedCells cells, sorted by the column. */
inline void runPlainSearchKeystrokes (benchmark::State& state, const std::vector<PlainRow>& rows, int sortColumn,
                                      int searchedCells = 12)
{
    int i = 0;
    for (auto _ : state)
    {
        const auto text = keystrokeText (i++);
        std::vector<PlainRow> shown;
        for (const auto& row : rows)
            for (int c = 0; c < searchedCells; ++c)
                if (row.cells[c].containsIgnoreCase (text))
                {
                    shown.push_back (row);
                    break;
                }
        sortPlain (shown, sortColumn);
        benchmark::DoNotOptimize (shown.data());
    }
}
} // namespace kestrune::bench
