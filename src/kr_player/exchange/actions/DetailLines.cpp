/*
 * Cleans a text of "label: value" lines, each closed by a line feed, and counts its lines.
 */
#include "DetailLines.h"

#include <string_view>
#include <vector>

void formatDetailLines (std::string& text)
{
    if (text.empty())
        return;

    if (text.back() != '\n')
        text.push_back ('\n');

    // Lines are recorded first and removed last one first, so the recorded positions stay valid.
    std::vector<std::pair<std::size_t, std::size_t>> emptyValues;
    for (std::size_t start = 0; start < text.size();)
    {
        // The text ends with a line feed by now, so find always succeeds and end lies past start.
        // If it failed, npos + 1 would wrap to 0 and the loop would never finish.
        const auto end = text.find ('\n', start) + 1;
        if (std::string_view (text).substr (start, end - start).find (": \n") != std::string_view::npos)
            emptyValues.emplace_back (start, end - start);
        start = end;
    }

    for (auto line = emptyValues.rbegin(); line != emptyValues.rend(); ++line)
        text.erase (line->first, line->second);
}

int countDetailLines (std::string text)
{
    if (! text.empty() && text.back() == '\n')
        text.pop_back();

    int lineFeeds = 0;
    for (const auto c : text)
        lineFeeds += c == '\n' ? 1 : 0;

    return lineFeeds + (text.size() >= 2 ? 1 : 0);
}
