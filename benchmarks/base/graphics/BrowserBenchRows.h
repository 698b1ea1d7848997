#pragma once

// The browsers' benchmark peer: the browser's rows as plain structs of strings, and the plain sort a browser's
// column sort is measured against.

#include "preset_browser/BrowserTableComponent.h"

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
} // namespace kestrune::bench
