#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

/**
    The partial ratio straight from its definition, as a reference: a full dynamic-programming table for the
    longest common subsequence of every window, every window tried, no shortcuts.
*/
namespace PartialRatioOracle
{
inline std::size_t commonLength (std::string_view a, std::string_view b)
{
    std::vector<std::vector<std::size_t>> table (a.size() + 1, std::vector<std::size_t> (b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max (table[i - 1][j], table[i][j - 1]);
    return table[a.size()][b.size()];
}

inline double ratio (std::string_view a, std::string_view b)
{
    const auto total = a.size() + b.size();
    if (total == 0)
        return 100.0;
    const auto indel = total - 2 * commonLength (a, b);
    return 100.0 * (1.0 - static_cast<double> (indel) / static_cast<double> (total));
}

/** The shorter string over the longer: prefixes shorter than it, every full window, suffixes shorter than it. */
inline double slide (std::string_view needle, std::string_view hay)
{
    double best = 0.0;
    const auto n = needle.size(), m = hay.size();
    for (std::size_t end = 1; end < n; ++end)
        best = std::max (best, ratio (needle, hay.substr (0, end)));
    for (std::size_t start = 0; start + n <= m; ++start)
        best = std::max (best, ratio (needle, hay.substr (start, n)));
    for (std::size_t start = m - n + 1; start < m; ++start)
        best = std::max (best, ratio (needle, hay.substr (start)));
    return best;
}

inline double partialRatio (std::string_view a, std::string_view b)
{
    if (a.empty() || b.empty())
        return a.empty() && b.empty() ? 100.0 : 0.0;
    if (a.size() > b.size())
        return slide (b, a);
    if (a.size() < b.size())
        return slide (a, b);
    return std::max (slide (a, b), slide (b, a));
}

/** A word scorer for the ranking, on the definition. */
struct WordScorer
{
    explicit WordScorer (std::string_view w)
        : word (w)
    {
    }

    double similarity (std::string_view text) const
    {
        return partialRatio (word, text);
    }

    std::string word;
};
} // namespace PartialRatioOracle
