/*
 * Turns a typed query into a grouped list of hits. The query is normalised and split, rankWith
 * scores the candidates, and groupScoredCandidates sorts, caps and writes out those kept. Groups
 * refer to candidates by index, pointer and view, so that list must not change meanwhile.
 */
#include "LocalSearchRanking.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace LocalSearchRanking
{
std::string normaliseQuery (const std::string& query)
{
    // The same two steps build an entry's nameKey, so the whole-query test compares like with
    // like.
    return toSearchTrimmed (toSearchLowerCase (query));
}

std::vector<std::string> splitQuery (const std::string& normalisedQuery)
{
    // No quote characters are given, so a quoted phrase is still split at its blanks.
    juce::StringArray words;
    words.addTokens (juce::String::fromUTF8 (normalisedQuery.data(), static_cast<int> (normalisedQuery.size())),
                     " \n\r\t", "");

    std::vector<std::string> result;
    result.reserve (static_cast<std::size_t> (words.size()));
    for (const auto& word : words)
        result.push_back (word.toStdString());
    return result;
}

std::vector<LocalSearchHit> groupScoredCandidates (const std::vector<PresetSearchEntry>& candidates,
                                                   std::vector<ScoredCandidate> kept)
{
    // The index breaks ties, which keeps the order fixed although std::sort is not stable.
    std::sort (kept.begin(), kept.end(),
               [] (const ScoredCandidate& a, const ScoredCandidate& b)
               { return a.score > b.score || (a.score == b.score && a.index < b.index); });

    struct Group
    {
        const std::string* name;
        std::vector<ScoredCandidate> members;
    };

    std::vector<Group> groups;
    std::unordered_map<std::string_view, std::size_t> groupByName;
    std::size_t appended = 0;

    for (const auto& pair : kept)
    {
        const auto& name = candidates[pair.index].groupName;
        // A new name gets the index its group is about to take: names A, B, A map to 0, 1, 0.
        const auto [found, isNew] = groupByName.try_emplace (name, groups.size());
        if (isNew)
            groups.push_back ({ &name, {} });

        auto& members = groups[found->second].members;
        // A full group is passed over without counting towards the total, so lower-scored groups
        // still get in.
        if (members.size() >= maxMembersPerGroup)
            continue;

        // Walking in score order, a group's first member holds its best score.
        members.push_back (pair);
        if (++appended == maxMembers)
            break;
    }

    // A new group receives its first member in the same pass that creates it, so front() always
    // has one to read.
    std::sort (groups.begin(), groups.end(),
               [] (const Group& a, const Group& b)
               {
                   const auto bestA = a.members.front().score, bestB = b.members.front().score;
                   return bestA > bestB || (bestA == bestB && *a.name < *b.name);
               });

    std::vector<LocalSearchHit> hits;
    hits.reserve (appended + groups.size());
    for (const auto& group : groups)
    {
        hits.push_back ({ *group.name, true, group.members.front().score });
        for (const auto& member : group.members)
            hits.push_back ({ candidates[member.index].itemName, false, member.score });
    }
    return hits;
}
} // namespace LocalSearchRanking

std::vector<LocalSearchHit> rankSearchCandidates (const std::vector<PresetSearchEntry>& candidates, std::string query)
{
    // For the query "warm pad", a name holding it whose search text holds both words scores 120 +
    // 100 + 100 = 320.
    return LocalSearchRanking::rankWith<CachedPartialRatio> (candidates, query);
}
