// The pack browser listing every pack at once, 20 loaded packs of 250 presets each, on one core: the first build of
// the rows (every pack's bank read into the cache), a refresh that copies the cache, and one search keystroke
// (filter, sort by category, table update), each beside a plain loop over row structs doing the same reading,
// copying, matching and ordering. The keystroke's target is 16 ms.

#include "BrowserBenchRows.h"
#include "EditorBenchSession.h"
#include "core/parameters/PrototypeProfileBinder.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
using kestrune::bench::editorBenchSession;
using kestrune::bench::PlainRow;
using kestrune::bench::sortPlain;

constexpr int packCount = 20, presetsPerPack = 250;
const char* const words[] = { "Warm", "Bright", "Tape", "Tube", "Glue", "Air", "Punch", "Soft", "Wide", "Dark" };
const char* const keys[] = { "TraceCategory", "TracePreamp", "TraceCompressor",
                             "TraceMasterEq", "TraceEffect", "TraceNotes" };

/** 20 loaded packs of 250 presets, each description value one or two words, and the browser in AllPacks. */
struct PackBench
{
    PackBench()
    {
        auto& processor = editorBenchSession().processor;
        static const PrototypeProfileBinder layout;

        for (int p = 0; p < packCount; ++p)
        {
            const auto id = "Artist pack " + std::to_string (p);
            auto bank = std::make_shared<Sorvik::ProgramBank> (id, layout.getPrototype(),
                                                               *Sorvik::PluginProperties::getInstance());
            bank->getPrograms().clear();
            for (int i = 0; i < presetsPerPack; ++i)
            {
                auto preset = std::make_unique<Sorvik::Program> (
                    std::string (words[(p + i) % 10]) + " preset " + std::to_string (i), layout.getPrototype());
                preset->setBank (id);
                for (int k = 0; k < 6; ++k)
                    preset->setMetadataValue (keys[k], i % (k + 2) == 0 ? std::string (words[(i + k) % 10])
                                                                        : std::string (words[(i + k) % 10]) + ", "
                                                                              + words[(i * 3 + k) % 10]);
                bank->getPrograms().add (preset.release());
            }
            processor.getProfilesManager()
                .addProduct (std::make_unique<ProgramBankReference> (id, id))
                .setLoaded (std::move (bank));
        }

        editor.reset (dynamic_cast<KestruneProfilerAudioProcessorEditor*> (processor.createEditor()));
        auto& packs = browser();
        packs.browserMode = PackBrowserComponent::AllPacks;
        packs.resetSearchAndFilters();
        packs.refreshRows();
    }

    PackBrowserComponent& browser()
    {
        return editor->packBrowser;
    }

    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
};

PackBench& bench()
{
    return kestrune::bench::editorBenchDependent<PackBench>();
}

void BM_AllPacksFirstBuild (benchmark::State& state)
{
    auto& browser = bench().browser();
    for (auto _ : state)
    {
        browser.allPacksDataStale = true;
        browser.refreshRows();
        benchmark::DoNotOptimize (browser.getNumRows());
    }
    state.counters["rows"] = browser.getNumRows();
}

void BM_AllPacksFirstBuildPlainLoop (benchmark::State& state)
{
    const auto& profiles = editorBenchSession().processor.getProfilesManager();
    for (auto _ : state)
    {
        std::vector<PlainRow> rows;
        for (int index = 1; index < (int) profiles.getProducts().size(); ++index)
            for (const auto* program : profiles.getProgramBankForProduct (index).getPrograms())
            {
                PlainRow row;
                row.cells[0] = program->getName();
                row.cells[1] = program->getBank();
                for (int k = 0; k < 6; ++k)
                    row.cells[2 + k] = program->getMetadataMap().at (keys[k]).value.get<std::string>();
                row.cells[8] = "0";
                rows.push_back (row);
            }
        std::vector<PlainRow> shown (rows);
        sortPlain (shown, 3);
        benchmark::DoNotOptimize (shown.data());
    }
}

// A refresh that finds the loaded packs unchanged: the cache is copied, filtered and sorted again.
void BM_AllPacksCachedRefresh (benchmark::State& state)
{
    auto& browser = bench().browser();
    for (auto _ : state)
    {
        browser.refreshRows();
        benchmark::DoNotOptimize (browser.getNumRows());
    }
}

void BM_AllPacksCachedRefreshPlainLoop (benchmark::State& state)
{
    const auto rows = kestrune::bench::plainRows (bench().browser());
    for (auto _ : state)
    {
        std::vector<PlainRow> all (rows);
        std::vector<PlainRow> shown (all);
        sortPlain (shown, 3);
        benchmark::DoNotOptimize (shown.data());
    }
}

// One keystroke: the search text changes and the rows are filtered, sorted by category and shown.
void BM_AllPacksSearchKeystroke (benchmark::State& state)
{
    kestrune::bench::runSearchKeystrokes (state, bench().browser());
}

void BM_AllPacksSearchKeystrokePlainLoop (benchmark::State& state)
{
    kestrune::bench::runPlainSearchKeystrokes (state, kestrune::bench::plainRows (bench().browser()), 3, 9);
}

BENCHMARK (BM_AllPacksFirstBuild)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AllPacksFirstBuildPlainLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AllPacksCachedRefresh)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AllPacksCachedRefreshPlainLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AllPacksSearchKeystroke)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AllPacksSearchKeystrokePlainLoop)->Unit (benchmark::kMillisecond);
} // namespace
