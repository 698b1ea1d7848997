// The trace browser's filter pane at 5,000 traces on one core: the value refresh of its eight lists, and one
// filter click (refilter, sort, table update, refill of the other lists), each beside a plain loop over row
// structs that does the same splitting, matching, ordering and collecting. The click's target is 16 ms.

#include "BrowserBenchRows.h"
#include "EditorBenchSession.h"
#include "editor/PluginEditor.h"
#include "program/KestrunePrototypeProgram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <set>

namespace
{
using kestrune::bench::editorBenchSession;
using kestrune::bench::PlainRow;
using kestrune::bench::sortPlain;

constexpr int traceCount = 5000;
const char* const words[] = { "Warm", "Bright", "Tape", "Tube", "Glue", "Air", "Punch", "Soft", "Wide", "Dark", "N/A" };
constexpr int bothFlags = BrowserTableComponent::refreshLastClicked | BrowserTableComponent::dropSelections;

/** 5,000 traces: 2,000 complete chains, 1,500 compressors and 1,500 models in 40 folders by 30 users, each
    description value one or two words. */
struct TraceBench
{
    TraceBench()
    {
        auto& processor = editorBenchSession().processor;
        auto& store = processor.getProgramBankStore();
        const char* const keys[] = { "TraceCategory", "TracePreamp", "TraceCompressor",
                                     "TraceMasterEq", "TraceEffect", "TraceNotes" };

        for (int i = 0; i < traceCount; ++i)
        {
            const auto kind = i < 2000   ? ProgramBankManagerStore::signalChainPresets
                              : i < 3500 ? ProgramBankManagerStore::compressorPresets
                                         : ProgramBankManagerStore::modelPresets;
            auto& bank = store.getFamily (kind);
            Sorvik::Program program ("x", KestrunePrototypeProgram::get());
            program.setMetadataValue ("CaptraPresetType", bank.getAcceptedPresetType());
            for (int k = 0; k < 6; ++k)
                program.setMetadataValue (keys[k], i % (k + 2) == 0 ? std::string (words[(i + k) % 11])
                                                                    : std::string (words[(i + k) % 11]) + ", "
                                                                          + words[(i * 3 + k) % 10]);
            program.setUserName ("User " + std::to_string (i % 30));
            program.setFavourited (i % 9 == 0);
            bank.addProgram ("Folder " + std::to_string (i % 40),
                             std::string (words[i % 10]) + " trace " + std::to_string (i), program);
        }

        editor.reset (dynamic_cast<KestruneProfilerAudioProcessorEditor*> (processor.createEditor()));
        auto& traces = browser();
        traces.refreshFromPresetsTree();
        traces.filterVisible = true;
        traces.setVisible (true);
    }

    TraceBrowserComponent& browser()
    {
        return editor->traceBrowser;
    }

    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
};

TraceBench& bench()
{
    return kestrune::bench::editorBenchDependent<TraceBench>();
}

std::vector<PlainRow> plainRows()
{
    return kestrune::bench::plainRows (bench().browser());
}

const int filterColumnIds[] = { 3, 2, 4, 5, 6, 7, 8, 9 };

/** The eight lists' values as the pane collects them: split at commas, trimmed, no-value texts dropped, in
    natural order with letter case. */
using ValueSet = std::set<juce::String, bool (*) (const juce::String&, const juce::String&)>;

/** skip: a list left as it is (the one just clicked), -1 for none. */
void collectValues (const std::vector<PlainRow>& rows, std::vector<ValueSet>& lists, int skip = -1)
{
    const juce::StringArray noValue { "N/A", "NA", "-", "Unknown" };
    for (auto& list : lists)
        list.clear();
    for (const auto& row : rows)
        for (std::size_t l = 0; l < 8; ++l)
            if ((int) l != skip)
                for (auto part : juce::StringArray::fromTokens (row.cells[filterColumnIds[l] - 1], ",", {}))
                {
                    part = part.trim();
                    if (part.isNotEmpty() && ! noValue.contains (part, true))
                        lists[l].insert (part);
                }
}

std::vector<ValueSet> makeLists()
{
    return std::vector<ValueSet> (
        8, ValueSet ([] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, true) < 0; }));
}

void BM_FilterValueRefresh (benchmark::State& state)
{
    auto& browser = bench().browser();
    browser.applyFilters (bothFlags);
    for (auto _ : state)
    {
        browser.refreshFilterLists (bothFlags);
        benchmark::DoNotOptimize (browser.filterComponent.lists[0]->getNumRows());
    }
    state.counters["rows"] = browser.getNumRows();
}

void BM_FilterValueRefreshPlainLoop (benchmark::State& state)
{
    const auto rows = plainRows();
    auto lists = makeLists();
    for (auto _ : state)
    {
        collectValues (rows, lists);
        benchmark::DoNotOptimize (lists.data());
    }
}

// One click in the Color list: the selection changes, the rows are filtered and sorted by type, the table
// updated, and the seven other lists take the values of the rows left.
void BM_FilterClick (benchmark::State& state)
{
    auto& browser = bench().browser();
    browser.resetSearchAndFilters();
    browser.refreshFilterLists (bothFlags);
    auto& colour = *browser.filterComponent.findList (6);
    const auto values = (int) colour.getValues().size();
    int i = 0;
    for (auto _ : state)
    {
        colour.listBox.selectRow (i++ % values);
        browser.filterListClicked (6);
        benchmark::DoNotOptimize (browser.getNumRows());
    }
    state.counters["rows"] = browser.getNumRows();
    browser.resetSearchAndFilters();
}

void BM_FilterClickPlainLoop (benchmark::State& state)
{
    const auto rows = plainRows();
    auto lists = makeLists();
    std::vector<juce::String> colours;
    {
        auto all = makeLists();
        collectValues (rows, all);
        colours.assign (all[4].begin(), all[4].end());
    }
    int i = 0;
    for (auto _ : state)
    {
        const auto& selected = colours[(std::size_t) (i++ % (int) colours.size())];
        std::vector<PlainRow> shown;
        for (const auto& row : rows)
            for (const auto& part : juce::StringArray::fromTokens (row.cells[5].trim(), ",", {}))
                if (part.trim() == selected)
                {
                    shown.push_back (row);
                    break;
                }
        sortPlain (shown, 4);
        collectValues (shown, lists, 4); // the Color list keeps its values
        benchmark::DoNotOptimize (lists.data());
    }
}

BENCHMARK (BM_FilterValueRefresh)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FilterValueRefreshPlainLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FilterClick)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FilterClickPlainLoop)->Unit (benchmark::kMillisecond);
} // namespace
