// The user preset browser at 5,000 presets on one core: gathering the rows, one search keystroke (filter,
// sort, table update) and a sort by each kind of column, each beside a plain loop over row structs that does
// the same matching, copying and ordering. The keystroke's target is 16 ms.

#include "BrowserBenchRows.h"
#include "EditorBenchSession.h"
#include "core/parameters/PrototypeProfileBinder.h"
#include "editor/PluginEditor.h"
#include "program/KestrunePrototypeProgram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>

namespace
{
using kestrune::bench::editorBenchSession;
using kestrune::bench::PlainRow;
using kestrune::bench::sortPlain;

constexpr int presetCount = 5000;
// Indexes into this list are taken modulo 10, its length, so a shorter list needs those divisors
// changed too or the reads run past its end.
const char* const words[] = { "Warm", "Bright", "Tape", "Tube", "Glue", "Air", "Punch", "Soft", "Wide", "Dark" };

/** The bench's presets: 5,000 user presets in 20 folders, each made from one of 50 presets of a loaded pack. */
struct BrowserBench
{
    // Builds the pack first, then the user presets that name it, and opens the editor last. The
    // closing refresh matters to the sort and keystroke benchmarks, which do not gather rows
    // themselves.
    BrowserBench()
    {
        auto& processor = editorBenchSession().processor;
        // Static, so the prototype handed to the bank and its programs outlives this constructor,
        // as the processor that receives the bank does.
        static const PrototypeProfileBinder layout;
        auto bank = std::make_shared<Sorvik::ProgramBank> ("bench-pack", layout.getPrototype(),
                                                           *Sorvik::PluginProperties::getInstance());
        for (int p = 0; p < 50; ++p)
        {
            auto preset =
                std::make_unique<Sorvik::Program> ("Pack preset " + std::to_string (p), layout.getPrototype());
            preset->setMetadataValue ("TraceCategory", std::string (words[p % 10]));
            // The two offsets differ by 2, so the words never coincide: preset 0 gets "Tube, Air"
            // and preset 7 wraps round to "Warm, Tape".
            preset->setMetadataValue ("TracePreamp", std::string (words[(p + 3) % 10]) + ", " + words[(p + 5) % 10]);
            preset->setMetadataValue ("TraceNotes", "Notes of preset " + std::to_string (p));
            bank->getPrograms().add (preset.release());
        }
        processor.getProfilesManager()
            .addProduct (std::make_unique<ProgramBankReference> ("bench-pack", "bench-pack"))
            .setLoaded (bank);

        auto& presets = processor.getProgramBankStore().getFamily (ProgramBankManagerStore::userPresets);
        // The divisors spread the presets evenly: 100 per pack preset and 250 per folder. Preset
        // 57 is made from "Pack preset 7" and lands in "Folder 17" as "Soft preset 57"; the
        // running number keeps names unique.
        for (int i = 0; i < presetCount; ++i)
        {
            Sorvik::Program program ("x", KestrunePrototypeProgram::get());
            program.setMetadataValue ("CaptraPresetType", "UserPreset");
            // This must equal the name the pack was registered under, and ProfileName below must
            // repeat the "Pack preset" spelling used above.
            program.setMetadataValue ("ProfilePack", "bench-pack");
            program.setMetadataValue ("ProfileName", "Pack preset " + std::to_string (i % 50));
            program.setFavourited (i % 7 == 0);
            presets.addProgram ("Folder " + std::to_string (i % 20),
                                std::string (words[i % 10]) + " preset " + std::to_string (i), program);
        }

        // browser() dereferences this pointer, so it may be called only from here on.
        editor.reset (dynamic_cast<KestruneProfilerAudioProcessorEditor*> (processor.createEditor()));
        browser().refreshFromPresetsTree();
    }

    UserPresetBrowserComponent& browser()
    {
        return editor->userPresetBrowser;
    }

    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
};

// A function instead of a namespace-scope object, so no preset or editor is built during static
// initialisation, before main has moved HOME.
BrowserBench& bench()
{
    return kestrune::bench::editorBenchDependent<BrowserBench>();
}

std::vector<PlainRow> plainRows()
{
    return kestrune::bench::plainRows (bench().browser());
}

void BM_RowGathering (benchmark::State& state)
{
    auto& browser = bench().browser();
    for (auto _ : state)
    {
        browser.refreshFromPresetsTree();
        benchmark::DoNotOptimize (browser.getNumRows());
    }
    state.counters["rows"] = browser.getNumRows();
}

void BM_RowGatheringPlainLoop (benchmark::State& state)
{
    auto& presets =
        editorBenchSession().processor.getProgramBankStore().getFamily (ProgramBankManagerStore::userPresets);
    for (auto _ : state)
    {
        // Declared inside the loop, so each pass pays for growing the vector from empty.
        std::vector<PlainRow> rows;
        for (const auto& [folder, programs] : presets.getFolders())
            for (const auto& [name, program] : programs)
            {
                PlainRow row;
                // A cell's index is its column number less one: the name is column 1, and the
                // heart in cells[10] is column 11.
                row.cells[0] = name;
                row.cells[1] = folder;
                // at() throws if the key is missing, so every program in this bank needs both
                // profile entries.
                row.cells[2] = program->getMetadataMap().at ("ProfilePack").value.get<std::string>();
                row.cells[3] = program->getMetadataMap().at ("ProfileName").value.get<std::string>();
                row.cells[10] = program->isFavourited() ? "1" : "0";
                rows.push_back (row);
            }
        benchmark::DoNotOptimize (rows.data());
    }
}

// One keystroke: the search text changes and the rows are filtered, sorted by the folder and shown.
void BM_SearchKeystroke (benchmark::State& state)
{
    kestrune::bench::runSearchKeystrokes (state, bench().browser());
}

void BM_SearchKeystrokePlainLoop (benchmark::State& state)
{
    kestrune::bench::runPlainSearchKeystrokes (state, plainRows(), 2);
}

void BM_Sort (benchmark::State& state)
{
    auto& browser = bench().browser();
    const auto column = (int) state.range (0);
    // Flipping the direction after each pass keeps a sort from being handed rows already in the
    // order it is asked for.
    auto forwards = true;
    for (auto _ : state)
    {
        browser.sortRows (column, forwards);
        browser.table.updateContent();
        forwards = ! forwards;
        benchmark::DoNotOptimize (browser.getNumRows());
    }
}

void BM_SortPlainLoop (benchmark::State& state)
{
    auto rows = plainRows();
    const auto column = (int) state.range (0);
    for (auto _ : state)
    {
        // The counterpart of the flipped direction: the rows left sorted by the last pass are
        // turned round before sorting again. The linear reversal is part of the measured time.
        std::reverse (rows.begin(), rows.end());
        sortPlain (rows, column);
        benchmark::DoNotOptimize (rows.data());
    }
}

// Columns: the name, the folder (few values), a description (ties broken by the name), the heart.
BENCHMARK (BM_RowGathering)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RowGatheringPlainLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SearchKeystroke)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SearchKeystrokePlainLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Sort)->Arg (1)->Arg (2)->Arg (5)->Arg (11)->Unit (benchmark::kMillisecond);
// Keep these columns equal to those of BM_Sort, so that each has its plain figure.
BENCHMARK (BM_SortPlainLoop)->Arg (1)->Arg (2)->Arg (5)->Arg (11)->Unit (benchmark::kMillisecond);
} // namespace

// The process id in the folder name, with a search for an unused name, keeps simultaneous runs
// apart.
int main (int argc, char** argv)
{
    // The user's presets and settings stay untouched: this process keeps its own in a scratch home.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("kestrune-browser-bench-" + juce::String (::getpid()), {}, false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    // Both variables must be changed before this call, which runs the benchmarks and so builds the
    // fixture. The result is held so the scratch home can be deleted before returning it.
    const auto result = kestrune::bench::runEditorBenchmarks (argc, argv);
    home.deleteRecursively();
    return result;
}
