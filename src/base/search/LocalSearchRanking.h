#pragma once

#include "CachedPartialRatio.h"
#include "PresetSearchEntry.h"

#include <cstddef>
#include <string>
#include <vector>

/** One line of the ranking: a group header (the group's name and best score) or a member (a preset's name
    and score). */
struct LocalSearchHit
{
    std::string text;
    bool isGroupHeader = false;
    double score = 0.0;
};

/**
    Ranks searchable presets against a typed query: every candidate scores 120 when its name holds the whole
    query (or the query is blank) plus, per word of the query, the word's partial ratio against its search
    text; candidates above 76 are kept, grouped by their group name (15000 at most per group, 600000 in all,
    the best first) and emitted group by group, each header followed by its members. Groups come by best
    score, then by name; members by score, then by their place in the list. Runs on the caller's thread and
    only reads the candidates.
*/
std::vector<LocalSearchHit> rankSearchCandidates (const std::vector<PresetSearchEntry>& candidates, std::string query);

namespace LocalSearchRanking
{
inline constexpr double containedQueryScore = 120.0;
inline constexpr double keepAbove = 76.0;
inline constexpr std::size_t maxMembersPerGroup = 15000;
inline constexpr std::size_t maxMembers = 600000;

/** Lower-cased, then trimmed. */
std::string normaliseQuery (const std::string& query);

/** The words of a normalised query, split at blanks, line feeds, carriage returns and tabs; two breaks in a
    row give an empty word between them, an empty query none. */
std::vector<std::string> splitQuery (const std::string& normalisedQuery);

struct ScoredCandidate
{
    std::size_t index;
    double score;
};

/** Sorts, groups, caps and emits the kept candidates. */
std::vector<LocalSearchHit> groupScoredCandidates (const std::vector<PresetSearchEntry>& candidates,
                                                   std::vector<ScoredCandidate> kept);

/** The ranking with any word scorer: constructible from a word, with similarity (text) from 0 to 100. */
template <typename WordScorer>
std::vector<LocalSearchHit> rankWith (const std::vector<PresetSearchEntry>& candidates, const std::string& query)
{
    const auto normalised = normaliseQuery (query);

    std::vector<WordScorer> scorers;
    for (const auto& word : splitQuery (normalised))
        scorers.emplace_back (word);

    std::vector<ScoredCandidate> kept;
    for (std::size_t index = 0; index < candidates.size(); ++index)
    {
        const auto& candidate = candidates[index];
        double score = 0.0;

        if (normalised.empty()
            || (candidate.nameKey.size() >= normalised.size()
                && candidate.nameKey.find (normalised) != std::string::npos))
            score = containedQueryScore;

        for (const auto& scorer : scorers)
            score += scorer.similarity (candidate.searchText);

        if (score > keepAbove)
            kept.push_back ({ index, score });
    }

    return groupScoredCandidates (candidates, std::move (kept));
}
} // namespace LocalSearchRanking
