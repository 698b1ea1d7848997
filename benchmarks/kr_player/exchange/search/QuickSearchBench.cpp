// One keystroke of the quick search: the local search over every group (performLocalSearch) plus the tree
// rebuilds it causes, on the plug-in's own editor. Beside it the ranking alone with our partial ratio and with
// the definition's plain dynamic programming (the oracle the tests compare with), on the same candidates.
//  - 20,000 candidates with search texts of 40 to 120 bytes and a three-word query: budget one frame (16 ms).
//  - Over the caps: one group of 20,000 kept candidates (cap 15,000) and 680,000 more over 680 groups, 700,000
//    kept in all (cap 600,000): budget 2 s, also reported per candidate.

#include "EditorBenchSession.h"
#include "editor/PluginEditor.h"
#include "exchange/search/GlobalSearchComponent.h"
#include "search/LocalSearchRanking.h"
#include "support/PartialRatioOracle.h"

#include <random>

namespace
{
using namespace kestrune::bench;

const char* const vocabulary[] = { "warm",  "vocal", "bus",    "drum", "bright",  "tape", "glue",   "room",
                                   "plate", "lead",  "guitar", "bass", "snare",   "vox",  "air",    "crunch",
                                   "clean", "tube",  "opto",   "fet",  "shimmer", "dark", "smooth", "punch" };

std::string phraseOf (std::mt19937& random, std::size_t minBytes, std::size_t maxBytes)
{
    std::uniform_int_distribution<std::size_t> length (minBytes, maxBytes), word (0, std::size (vocabulary) - 1);
    const auto target = length (random);
    std::string text;
    while (text.size() < target)
        text += (text.empty() ? "" : " ") + std::string (vocabulary[word (random)]);
    text.resize (target);
    return text;
}

/** The 20,000 everyday candidates: 200 packs of 100 presets, search texts of 40 to 120 bytes. */
const std::vector<PresetSearchEntry>& everydayCandidates()
{
    static const auto candidates = []
    {
        std::mt19937 random (2026);
        std::vector<PresetSearchEntry> made;
        for (int k = 0; k < 20000; ++k)
        {
            const auto pack = "Pack " + std::to_string (k / 100);
            const auto name = phraseOf (random, 8, 20);
            made.emplace_back (pack, name, phraseOf (random, 40, 120));
        }
        return made;
    }();
    return candidates;
}

/** 700,000 candidates that a one-word query keeps: "Big" holds 20,000, 680 groups hold 1,000 each. */
const std::vector<PresetSearchEntry>& overCapCandidates()
{
    static const auto candidates = []
    {
        std::mt19937 random (7);
        std::vector<PresetSearchEntry> made;
        made.reserve (700000);
        for (int k = 0; k < 700000; ++k)
        {
            const auto group = k < 20000 ? std::string ("Big") : "Group " + std::to_string ((k - 20000) / 1000);
            made.emplace_back (group, "kappa " + std::to_string (k), "kappa " + phraseOf (random, 34, 34));
        }
        return made;
    }();
    return candidates;
}

const std::string everydayQuery = "warm vocl bus";
const std::string overCapQuery = "kappa";

/** The editor whose search box takes the keystrokes; the pack index holds the candidates of the cases asked. */
struct Keystrokes
{
    Keystrokes()
    {
        editor.reset (
            dynamic_cast<KestruneProfilerAudioProcessorEditor*> (editorBenchSession().processor.createEditor()));
    }

    void ensureIndexed (bool overCaps)
    {
        auto& index = editorBenchSession().processor.getProfilesManager().getArtistPackSearchIndex();
        if (! everydayIndexed)
        {
            index.append (everydayCandidates());
            everydayIndexed = true;
        }
        if (overCaps && ! overCapsIndexed)
        {
            index.append (overCapCandidates());
            overCapsIndexed = true;
        }
    }

    /** What one typed character does: the field's change, the local groups and the tree rebuilds. */
    std::size_t type (const std::string& text)
    {
        auto& search = *editor->globalSearch;
        search.mSearchField->setText (juce::String::fromUTF8 (text.c_str()), false);
        search.textEditorTextChanged (*search.mSearchField);
        search.stopTimer();
        std::size_t rows = 0;
        for (const auto& [group, groupRows] : search.mRowsByGroup)
            for (const auto& row : groupRows)
                rows += row.children.size();
        return rows;
    }

    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
    bool everydayIndexed = false, overCapsIndexed = false;
};

void keystroke (benchmark::State& state, bool overCaps)
{
    auto& keys = editorBenchDependent<Keystrokes>();
    keys.ensureIndexed (overCaps);
    const auto& query = overCaps ? overCapQuery : everydayQuery;
    std::size_t rows = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (rows = keys.type (query));
    keys.editor->globalSearch->hideResults();
    state.counters["entries"] = static_cast<double> (rows);
    if (overCaps)
        state.counters["per_candidate"] =
            benchmark::Counter (700000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename Scorer>
void ranking (benchmark::State& state, bool overCaps)
{
    const auto& candidates = overCaps ? overCapCandidates() : everydayCandidates();
    const auto& query = overCaps ? overCapQuery : everydayQuery;
    std::size_t hits = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (hits = LocalSearchRanking::rankWith<Scorer> (candidates, query).size());
    state.counters["hits"] = static_cast<double> (hits);
}

void rankingOurs (benchmark::State& state, bool overCaps)
{
    ranking<CachedPartialRatio> (state, overCaps);
}

void rankingOracle (benchmark::State& state, bool overCaps)
{
    ranking<PartialRatioOracle::WordScorer> (state, overCaps);
}
} // namespace

BENCHMARK_CAPTURE (keystroke, everyday_20000, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (rankingOurs, everyday_20000_ours, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (rankingOracle, everyday_20000_oracle, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (keystroke, over_caps_700000, true)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (rankingOurs, over_caps_700000_ours, true)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (rankingOracle, over_caps_700000_oracle, true)->Unit (benchmark::kMillisecond)->Iterations (1);

int main (int argc, char** argv)
{
    return runEditorBenchmarks (argc, argv);
}
