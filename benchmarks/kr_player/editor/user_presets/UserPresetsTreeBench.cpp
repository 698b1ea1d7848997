// The user presets tree of a captures page at 200 folders and 5,000 captures over its three stores, on one core: a
// rebuild (what follows every save) of the folder rows and their table items with ten folders open, restoring
// openness and selection and marking the current folder; and the same rebuild with every folder's table rows
// built. Each beside a plain loop over the stores that builds the same rows as plain structs (the folder union in
// its case-insensitive order; each capture's texts, unquoted, with the kind's empty columns). Target: the rebuild
// with every row within 50 ms.

#include "EditorBenchSession.h"
#include "editor/browsers/BrowserTableComponent.h"
#include "editor/user_presets/UserPresetsTreeView.h"
#include "editor/user_presets/UserPresetsTreeViewTableComponent.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManager.h"
#include "program/KestrunePrototypeProgram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <set>

namespace
{
using kestrune::bench::editorBenchSession;

constexpr int folderCount = 200, captureCount = 5000, openFolders = 10;
const char* const words[] = { "Warm", "Bright", "Tape", "Tube", "Glue", "Air", "Punch", "Soft", "Wide", "Dark" };
const char* const keys[] = { "TraceCategory", "TracePreamp", "TraceCompressor",
                             "TraceMasterEq", "TraceEffect", "TraceNotes" };

juce::String folderName (int index)
{
    return juce::String::formatted (index % 2 == 0 ? "Folder %03d" : "folder %03d", index);
}

/** Three capture stores in memory under root folders named as the plug-in's: chains hold folders 0-119,
    compressors 60-179, models 120-199 (so 120 folders are shared by two stores), and the captures are dealt round
    the stores and their folders. */
struct TreeBench
{
    TreeBench()
    {
        const char* const types[] = { "SignalChainPreset", "CompressorPreset", "ModelPreset" };
        const auto root =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrune-tree-bench");

        for (int s = 0; s < 3; ++s)
        {
            stores[(std::size_t) s] = std::make_unique<ProgramBankManager> (
                types[s], root.getChildFile (findPresetTypeFolder ((PresetType) (s + 1)).value()));
            sources.push_back (stores[(std::size_t) s].get());
        }

        for (int i = 0; i < captureCount; ++i)
        {
            const auto s = i % 3;
            const auto first = s * 60;
            const auto folder = first + (i / 3) % (s == 2 ? 80 : 120);
            Sorvik::Program program ("x", KestrunePrototypeProgram::get());
            program.setMetadataValue ("CaptraPresetType", types[s]);
            program.setUserName (i % 11 == 0 ? "" : "'Ada'");
            program.setFavourited (i % 7 == 0);
            for (int k = 0; k < 6; ++k)
                program.setMetadataValue (keys[k], i % 13 == k ? std::string ("Default")
                                                               : std::string ("\"") + words[(i + k) % 10] + "\"");
            stores[(std::size_t) s]->addProgram (folderName (folder).toStdString(),
                                                 std::string (words[i % 10]) + " capture " + std::to_string (i),
                                                 program);
        }

        tree.setSources (&editorBenchSession().processor, sources);
        tree.setSize (1000, 600);
        tree.rebuildTree ({}, {});
        for (int f = 0; f < openFolders; ++f)
            tree.findItem (folderName (f * 17).toStdString(), {})->setOpen (true);
    }

    std::array<std::unique_ptr<ProgramBankManager>, 3> stores;
    std::vector<ProgramBankManager*> sources;
    UserPresetsTreeView tree { nullptr, nullptr };
};

TreeBench& bench()
{
    return kestrune::bench::editorBenchDependent<TreeBench>();
}

/** What the plain loop keeps of a folder row and of a capture's row. */
struct PlainFolder
{
    std::string name, sourceRoot;
    bool empty = true;
};

struct PlainRow
{
    juce::String cells[12];
};

/** The folder union of the stores with each folder's first store, in the tree's case-insensitive order. */
std::vector<PlainFolder> plainFolders (const std::vector<ProgramBankManager*>& sources)
{
    std::vector<PlainFolder> folders;
    std::set<std::string> seen;

    for (const auto* source : sources)
    {
        const auto root = lastPathComponent (source->getRootFolder().getFullPathName().toStdString());
        for (const auto& [name, size] : source->getFolderSizes())
            if (seen.insert (name).second)
                folders.push_back ({ name, root, size == 0 });
    }

    std::sort (folders.begin(), folders.end(),
               [] (const PlainFolder& a, const PlainFolder& b)
               { return juce::String (a.name).compareIgnoreCase (juce::String (b.name)) < 0; });
    return folders;
}

/** The rows of every folder: name, user, type and the six description texts, as a capture table shows them. */
std::size_t plainRows (const std::vector<ProgramBankManager*>& sources, const std::vector<PlainFolder>& folders)
{
    std::size_t count = 0;
    for (const auto& folder : folders)
    {
        std::vector<PlainRow> rows;
        for (const auto* source : sources)
        {
            const auto type =
                findPresetTypeDisplayName (lastPathComponent (source->getRootFolder().getFullPathName().toStdString()))
                    .value_or ("");
            const auto programs = source->findFolder (folder.name);
            if (! programs)
                continue;
            for (const auto& [name, program] : *programs)
            {
                if (name == "Default")
                    continue;
                auto& row = rows.emplace_back();
                row.cells[1] = juce::String (program->getName()).unquoted();
                const auto user = juce::String (program->getUserName()).unquoted();
                row.cells[4] = user.isEmpty() ? juce::String ("Unknown Username") : user;
                row.cells[5] = type;
                for (int k = 0; k < 6; ++k)
                {
                    const auto value = BrowserTableComponent::getMetadataText (*program, keys[k]).unquoted();
                    row.cells[6 + k] = value == "Default" ? juce::String() : value;
                }
                row.cells[0] = program->isFavourited() ? "1" : "0";
            }
        }
        count += rows.size();
        benchmark::DoNotOptimize (rows.data());
    }
    return count;
}

void BM_TreeRebuild (benchmark::State& state)
{
    auto& tree = bench().tree;
    for (auto _ : state)
    {
        tree.rebuildTree (folderName (34).toStdString(), "Tape capture 2");
        benchmark::DoNotOptimize (tree.getRootItem());
    }
    state.counters["folders"] = tree.getRootItem()->getNumSubItems();
}

void BM_TreeRebuildPlainLoop (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto folders = plainFolders (bench().sources);
        benchmark::DoNotOptimize (folders.data());
    }
}

void BM_TreeRebuildWithEveryRow (benchmark::State& state)
{
    auto& tree = bench().tree;
    std::size_t rows = 0;
    for (auto _ : state)
    {
        tree.rebuildTree (folderName (34).toStdString(), "Tape capture 2");
        rows = 0;
        auto* root = tree.getRootItem();
        for (int f = 0; f < root->getNumSubItems(); ++f)
        {
            const auto data = UserPresetsTreeViewTableComponent::collectRows (
                &editorBenchSession().processor, true, bench().sources,
                static_cast<UserPresetsTreeViewItem*> (root->getSubItem (f))->getDisplayName());
            rows += (std::size_t) data->getNumChildElements();
        }
        benchmark::DoNotOptimize (rows);
    }
    state.counters["rows"] = (double) rows;
}

void BM_TreeRebuildWithEveryRowPlainLoop (benchmark::State& state)
{
    std::size_t rows = 0;
    for (auto _ : state)
    {
        const auto folders = plainFolders (bench().sources);
        rows = plainRows (bench().sources, folders);
        benchmark::DoNotOptimize (rows);
    }
    state.counters["rows"] = (double) rows;
}

BENCHMARK (BM_TreeRebuild)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TreeRebuildPlainLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TreeRebuildWithEveryRow)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TreeRebuildWithEveryRowPlainLoop)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return kestrune::bench::runEditorBenchmarks (argc, argv);
}
