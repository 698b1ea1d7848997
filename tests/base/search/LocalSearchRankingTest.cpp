/*
 * Checks how a query and a list of candidates become one flat result list in which each group
 * header is followed by its members. Hand-made cases pin the scoring, the cut-off at 76, the
 * tie-breaking and the treatment of blanks, and large lists pin the caps per group and overall. A
 * random test compares the ranking with one that uses the reference word scorer. Results are
 * compared line by line with exact scores, so order and rounding both count.
 */
#include "search/LocalSearchRanking.h"
#include "support/PartialRatioOracle.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Hits = std::vector<LocalSearchHit>;

// The search text is given apart from the name, so a case can let a candidate match through one of
// them alone.
PresetSearchEntry entry (const std::string& group, const std::string& name, const std::string& text)
{
    return PresetSearchEntry (group, name, text);
}

LocalSearchHit header (const std::string& name, double score)
{
    return { name, true, score };
}

LocalSearchHit member (const std::string& name, double score)
{
    return { name, false, score };
}

// Prints one line per hit with "#" before headers, for failure messages. Scores appear with six
// decimals, so two that differ only further down look the same here although the comparison fails.
std::string describe (const Hits& hits)
{
    std::string text;
    for (const auto& hit : hits)
        text += (hit.isGroupHeader ? "# " : "  ") + hit.text + " " + std::to_string (hit.score) + "\n";
    return text;
}

void expectHits (const Hits& actual, const Hits& expected)
{
    // A wrong size ends this helper before the loop could index past the shorter list. It does not
    // end the calling test, which goes on with its next statement.
    ASSERT_EQ (actual.size(), expected.size()) << describe (actual);
    for (std::size_t k = 0; k < actual.size(); ++k)
    {
        EXPECT_EQ (actual[k].text, expected[k].text) << "line " << k << "\n" << describe (actual);
        EXPECT_EQ (actual[k].isGroupHeader, expected[k].isGroupHeader) << "line " << k;
        EXPECT_EQ (actual[k].score, expected[k].score) << "line " << k;
    }
}

/** Every header is followed by at least one member and carries its first member's score. */
void expectWellFormed (const Hits& hits)
{
    for (std::size_t k = 0; k < hits.size(); ++k)
        if (hits[k].isGroupHeader)
        {
            // Protects the access to the following hit; a header at the very end of the list fails
            // here.
            ASSERT_LT (k + 1, hits.size());
            EXPECT_FALSE (hits[k + 1].isGroupHeader);
            EXPECT_EQ (hits[k].score, hits[k + 1].score);
        }
}

// "abcdefghi000000pqrstuvwxy" shares 19 of 25 bytes with the alphabet's first 25: its best window scores
// (1 - 12/50) x 100, exactly 76 in double precision; one more shared byte gives 80.
const std::string alphabet25 = "abcdefghijklmnopqrstuvwxy";
// The distance of 12 in the formula is six letters removed plus six zeros inserted. With five of
// each it is 10, and 1 - 10/50 gives the 80 of the next string.
const std::string at76 = "abcdefghi000000pqrstuvwxy";
const std::string at80 = "abcdefghij00000pqrstuvwxy";

// The expected list holds the headers as well, in the exact order of the output.
struct RankCase
{
    const char* what;
    std::vector<PresetSearchEntry> candidates;
    std::string query;
    Hits expected;
};
} // namespace

TEST (LocalSearchRanking, Cases)
{
    // Scores add up over the query's words, which are split at each blank. "lead  guitar" gives
    // "lead", an empty word and "guitar": against "lead guitar" that is 100 + 0 + 100, against an
    // empty text 0 + 100 + 0. A name containing the whole query adds 120, and since an empty query
    // is part of any name, it keeps every candidate. In the tie case "Second" comes before
    // "Another", so members with equal scores follow the list, while groups with equal scores are
    // ordered by name.
    const RankCase cases[] = {
        { "an empty list gives nothing", {}, "lead", {} },
        { "an empty query keeps everything at 120, groups by name on equal scores",
          { entry ("Pack B", "Two", "pack b two"), entry ("Pack A", "One", "pack a one"),
            entry ("Pack B", "Three", "pack b three") },
          "",
          { header ("Pack A", 120), member ("One", 120), header ("Pack B", 120), member ("Two", 120),
            member ("Three", 120) } },
        { "a blank query is an empty one",
          { entry ("G", "One", "zzz") },
          " \t\n ",
          { header ("G", 120), member ("One", 120) } },
        { "the whole query inside the name, any case, scores 120 without a fuzzy match",
          { entry ("G", "My Lead Guitar", "qqqqqqqq") },
          "LEAD gui",
          // each word scores 0 against the search text
          { header ("G", 120), member ("My Lead Guitar", 120) } },
        { "a name shorter than the query does not contain it", { entry ("G", "Lead", "qqqq") }, "lead guitar", {} },
        { "exactly 76 is dropped, just above it is kept",
          { entry ("G", "At 76", at76), entry ("G", "At 80", at80) },
          alphabet25,
          { header ("G", 80), member ("At 80", 80) } },
        { "one word perfect and one absent still passes",
          { entry ("G", "Crunch", "lead crunch") },
          "lead xqz",
          { header ("G", 100), member ("Crunch", 100) } },
        { "a double blank gives an empty word: 0 against text, 100 against an empty text",
          { entry ("G", "Full", "lead guitar"), entry ("G", "Empty", "") },
          "lead  guitar",
          { header ("G", 200), member ("Full", 200), member ("Empty", 100) } },
        { "members by score, equal scores by their place in the list",
          { entry ("G", "Second", "lead"), entry ("G", "Another", "lead x"), entry ("G", "Top Lead", "zz"),
            entry ("G", "Third", "lead") },
          "lead",
          { header ("G", 120), member ("Top Lead", 120), member ("Second", 100), member ("Another", 100),
            member ("Third", 100) } },
        { "groups by best score, then by name",
          { entry ("Zeta", "Z1", "vocal"), entry ("Alpha", "A1", "vocal"), entry ("Mid", "M1", "vocal chain"),
            entry ("Mid", "M2", "bass") },
          "vocal",
          { header ("Alpha", 100), member ("A1", 100), header ("Mid", 100), member ("M1", 100), header ("Zeta", 100),
            member ("Z1", 100) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto hits = rankSearchCandidates (c.candidates, c.query);
        expectHits (hits, c.expected);
        expectWellFormed (hits);
    }
}

// The query is trimmed and lower-cased to "clean vocal". "Clean Vocal" contains it and gets 120 on
// top of 100 per word, 320 in all. "Vocal Clean" has the same words in the other order, so it
// misses the bonus and stays at 200. "Dirty Bass" scores 0 and disappears.
TEST (LocalSearchRanking, TheScoreIs120ForTheNamePlusEachWordsPartialRatio)
{
    const std::vector<PresetSearchEntry> candidates { entry ("Bank", "Clean Vocal", "bank clean vocal airy"),
                                                      entry ("Bank", "Dirty Bass", "xyz"),
                                                      entry ("Bank", "Vocal Clean", "bank vocal clean") };
    const auto hits = rankSearchCandidates (candidates, "  Clean VOCAL ");

    // Sums the reference scores word by word, without the bonus for the name, which the
    // expectations add where it applies.
    const auto plain = [] (const std::string& text)
    { return PartialRatioOracle::partialRatio ("clean", text) + PartialRatioOracle::partialRatio ("vocal", text); };

    expectHits (hits, { header ("Bank", 120 + plain ("bank clean vocal airy")),
                        member ("Clean Vocal", 120 + plain ("bank clean vocal airy")),
                        member ("Vocal Clean", plain ("bank vocal clean")) });
}

// A group shows at most 15000 members and the whole list at most 600000. Headers do not count
// towards either limit.
TEST (LocalSearchRanking, CapsEachGroupAndTheWhole)
{
    // An empty query keeps every candidate at 120; equal scores keep list order, so the first ones stay.
    {
        std::vector<PresetSearchEntry> candidates;
        candidates.reserve (20001);
        for (int k = 0; k < 20000; ++k)
            candidates.push_back (entry ("Big", "p" + std::to_string (k), ""));
        candidates.push_back (entry ("Small", "s", ""));

        const auto hits = rankSearchCandidates (candidates, "");
        // The sum is the header "Big", its 15000 members, the header "Small" and its single
        // member. "Small" survives although it comes last in the list, so the members cut from
        // "Big" do not use up its place. The assertion also protects the fixed indices below.
        ASSERT_EQ (hits.size(), 1 + 15000 + 1 + 1u);
        EXPECT_EQ (hits[0].text, "Big");
        EXPECT_EQ (hits[1].text, "p0");
        EXPECT_EQ (hits[15000].text, "p14999");
        EXPECT_EQ (hits[15001].text, "Small");
        expectWellFormed (hits);
    }
    {
        // 700 groups of 1000: exactly 600000 members survive, the first in sorted order.
        std::vector<PresetSearchEntry> candidates;
        // Each group gets 1000 candidates, far below the cap per group, so only the overall cap
        // can cut here.
        candidates.reserve (700000);
        for (int k = 0; k < 700000; ++k)
            candidates.push_back (entry ("g" + std::to_string (k % 700), "x", ""));

        const auto all = rankSearchCandidates (candidates, "");
        std::size_t members = 0, headers = 0;
        // The conditional picks which of the two counters is incremented.
        for (const auto& hit : all)
            (hit.isGroupHeader ? headers : members) += 1;
        // The survivors are the candidates 0 to 599999. As 857 x 700 is 599900, the remaining 100
        // go to g0 to g99, which keep 858 members each, while the other groups keep 857.
        EXPECT_EQ (members, 600000u);
        // Sorted by list place on equal scores, the first 600000 fill groups g0..g699 with 857 or 858 each.
        EXPECT_EQ (headers, 700u);
        expectWellFormed (all);
    }
}

TEST (LocalSearchRanking, RanksAsTheDefinitionOnSeededRandomCandidates)
{
    // The small vocabulary repeats words across the candidates, so equal scores and their
    // tie-breaking come up often. Two of the words contain multibyte characters.
    std::mt19937 random (4711);
    const std::string words[] = { "lead",
                                  "guitar",
                                  "vocal",
                                  "bass",
                                  "drum",
                                  "crunch",
                                  "clean",
                                  "air",
                                  "tape",
                                  "warm",
                                  "d\xc3\xa9j\xc3\xa0",
                                  "sm\xc3\xb6rg\xc3\xa5s",
                                  "x" };
    std::uniform_int_distribution<std::size_t> pickWord (0, std::size (words) - 1);
    std::uniform_int_distribution<int> wordCount (1, 6);

    // Joins the words with single blanks and may repeat a word. Each call advances the shared
    // generator, so reordering the calls changes the test data.
    const auto phrase = [&] (int count)
    {
        std::string text;
        for (int k = 0; k < count; ++k)
            text += (k > 0 ? " " : "") + words[pickWord (random)];
        return text;
    };

    std::vector<PresetSearchEntry> candidates;
    // Neighbouring candidates belong to different groups, so the ranking has to gather each group
    // from across the list. The entry keeps its search text as given, so the lower-casing has to
    // happen here; otherwise the "G" of "Group" would stay a capital.
    for (int k = 0; k < 600; ++k)
    {
        const auto name = phrase (2);
        const auto group = "Group " + std::to_string (k % 9);
        candidates.push_back (
            entry (group, name, toSearchLowerCase (group + " " + name + " " + phrase (wordCount (random)))));
    }

    for (int round = 0; round < 12; ++round)
    {
        // Typos: a dropped byte now and then.
        auto query = phrase (1 + round % 3);
        // Applies to rounds 1, 5 and 9 and removes the third byte, so a query starting with "lead"
        // starts with "led" instead. Queries of up to three bytes stay whole. The byte may be half
        // of a multibyte character, which is fine because both rankings receive the same bytes.
        if (round % 4 == 1 && query.size() > 3)
            query.erase (2, 1);
        SCOPED_TRACE (query);
        // The expected list comes from the ranking template run with the reference's word scorer,
        // over the same candidates and query.
        expectHits (rankSearchCandidates (candidates, query),
                    LocalSearchRanking::rankWith<PartialRatioOracle::WordScorer> (candidates, query));
    }
}

// Only the key derived from the name is trimmed and lower-cased. The displayed name keeps its
// blanks and capitals, and the search text is stored unchanged, so whoever builds an entry must
// pass it in lower case for the ranking to match.
TEST (PresetSearchEntry, DerivesTheNameKeyAndKeepsTheSearchText)
{
    const PresetSearchEntry e ("Folder", "  Lead GUITAR\t", "As Given");
    EXPECT_EQ (e.groupName, "Folder");
    EXPECT_EQ (e.itemName, "  Lead GUITAR\t");
    EXPECT_EQ (e.nameKey, "lead guitar");
    EXPECT_EQ (e.searchText, "As Given");
}
