// The favourites browser on one core: one collection of its rows and one search keystroke, each beside a plain
// loop over row structs that does the same reading, matching and ordering. The favourites: 2,000 marked presets
// across the four banks (500 user presets made from pack presets, 500 traces of each kind, as many left
// unmarked beside them) and a settings namespace of 10,000 items over 20 loaded packs of 500 presets, every
// fifth item true. Targets: the collection within 100 ms, the keystroke within 16 ms.

#include "BrowserBenchRows.h"
#include "EditorBenchSession.h"
#include "ExchangeTokens.h"
#include "core/exchange/VexmoorSignIn.h"
#include "core/parameters/PrototypeProfileBinder.h"
#include "editor/PluginEditor.h"
#include "program/KestrunePrototypeProgram.h"
#include "services/AutoLoginManager.h"
#include "services/DbStorage.h"
#include "services/SyncConfigManager.h"

#include <benchmark/benchmark.h>

#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace
{
using kestrune::bench::editorBenchSession;
using kestrune::bench::PlainRow;
using kestrune::bench::sortPlain;

constexpr int packCount = 20, presetsPerPack = 500, markedPerBank = 500;
const char* const words[] = { "Warm", "Bright", "Tape", "Tube", "Glue", "Air", "Punch", "Soft", "Wide", "Dark" };
const char* const traceTypes[] = { "", "My Trace: Complete Signal Chain", "My Trace: Compressor",
                                   "My Trace: Individual Model" };
const char* const descriptionKeys[] = { "TraceCategory", "TracePreamp", "TraceCompressor",
                                        "TraceMasterEq", "TraceEffect", "TraceNotes" };

std::string packId (int p)
{
    return "bench-pack-" + std::to_string (p);
}

std::string word (int i)
{
    return words[i % 10];
}

/** Six description values of one or two words. */
void describe (Sorvik::Program& program, int i)
{
    for (int k = 0; k < 6; ++k)
        program.setMetadataValue (descriptionKeys[k],
                                  i % (k + 2) == 0 ? word (i + k) : word (i + k) + ", " + word (i * 3 + k));
}

/** The packs, the banks and the signed-in user's pack-preset marks, then the editor with its favourites. */
struct FavouritesBench
{
    FavouritesBench()
    {
        auto& processor = editorBenchSession().processor;
        static const PrototypeProfileBinder layout;

        for (int p = 0; p < packCount; ++p)
        {
            auto bank = std::make_shared<Sorvik::ProgramBank> (packId (p), layout.getPrototype(),
                                                               *Sorvik::PluginProperties::getInstance());
            for (int i = 0; i < presetsPerPack; ++i)
            {
                auto preset = std::make_unique<Sorvik::Program> ("Pack preset " + std::to_string (i),
                                                                 layout.getPrototype());
                preset->setBank (packId (p));
                describe (*preset, i + p);
                bank->getPrograms().add (preset.release());
            }
            processor.getProfilesManager()
                .addProduct (std::make_unique<ProgramBankReference> (packId (p), packId (p)))
                .setLoaded (bank);
        }

        auto& store = processor.getProgramBankStore();
        for (const auto kind : { ProgramBankManagerStore::userPresets, ProgramBankManagerStore::signalChainPresets,
                                 ProgramBankManagerStore::compressorPresets, ProgramBankManagerStore::modelPresets })
        {
            auto& bank = store.getFamily (kind);
            for (int i = 0; i < 2 * markedPerBank; ++i)
            {
                Sorvik::Program program ("x", KestrunePrototypeProgram::get());
                program.setMetadataValue ("CaptraPresetType", bank.getAcceptedPresetType());
                if (kind == ProgramBankManagerStore::userPresets)
                {
                    program.setMetadataValue ("ProfilePack", packId (i % packCount));
                    program.setMetadataValue ("ProfileName", "Pack preset " + std::to_string (i % presetsPerPack));
                }
                else
                {
                    describe (program, i);
                    program.setUserName ("User " + std::to_string (i % 30));
                }
                program.setFavourited (i % 2 == 0);
                bank.addProgram ("Folder " + std::to_string (i % 20), word (i) + " preset " + std::to_string (i),
                                 program);
            }
        }

        markPackPresets (processor);
        editor.reset (dynamic_cast<KestruneProfilerAudioProcessorEditor*> (processor.createEditor()));
        browser().refreshFromPresetsTree();
    }

    ~FavouritesBench()
    {
        editor.reset();
        VexmoorSignIn::accountSignIn.clear();
    }

    /** Signs a user in and gives the settings' pack-preset namespace its 10,000 items, written to the local
        database as one row (item by item, each write would store the whole namespace again). */
    static void markPackPresets (KestruneProfilerAudioProcessor& processor)
    {
        auto& owner = *processor.getVexmoorManager().mAutoLoginManager;
        // The sign-in's jobs queued so far run first, so none of them signs the bench's user out.
        const auto drained = std::make_shared<std::promise<void>>();
        owner.mJobPool.addJob ([drained] { drained->set_value(); });
        drained->get_future().wait();

        VexmoorSignIn::accountSignIn.setFromToken (kestrune::test::makeExchangeToken ("bench-user", 4102444800),
                                                   "bench@example.com", "Bench");
        VexmoorSignIn::accountSignIn.setIdentity (owner.mClient.getEndpoints().productVersion);
        auto& settings = SyncConfigManager::getOrCreate (owner);

        auto storage = DbStorage::getInstance (owner);
        SyncConfigNamespace marks (settings.mPresetFavouritesNamespace, VexmoorSignIn::currentUserId(), true,
                                   *storage);
        for (int p = 0; p < packCount; ++p)
            for (int i = 0; i < presetsPerPack; ++i)
                marks.setItem (packId (p) + ";Pack preset " + std::to_string (i), (i + p) % 5 == 0, 1);
        marks.saveToDb (*storage);
        settings.actionListenerCallback ("USER_ID_CHANGED");
    }

    FavouritesBrowserComponent& browser()
    {
        return editor->favouritesBrowser;
    }

    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
};

FavouritesBench& bench()
{
    return kestrune::bench::editorBenchDependent<FavouritesBench>();
}

void BM_Collection (benchmark::State& state)
{
    auto& browser = bench().browser();
    for (auto _ : state)
    {
        browser.refreshFromPresetsTree();
        benchmark::DoNotOptimize (browser.getNumRows());
    }
    state.counters["rows"] = browser.getNumRows();
}

juce::String metadataText (const Sorvik::Program& program, const char* key)
{
    const auto& metadata = program.getMetadataMap();
    const auto found = metadata.find (key);
    return found == metadata.end() || ! found->second.value.is_string()
               ? juce::String()
               : juce::String::fromUTF8 (found->second.value.get_ref<const std::string&>().c_str());
}

void setDescription (PlainRow& row, const Sorvik::Program& program)
{
    for (int k = 0; k < 6; ++k)
        row.cells[5 + k] = metadataText (program, descriptionKeys[k]).unquoted();
}

// The same reading by hand: the namespace copied under the settings' lock, its true items split at ";" and
// looked up in their packs' banks (each one's heart read back from the copy), then the marked presets of the four banks, each user preset's pack preset
// looked up in its pack.
void BM_CollectionPlainLoop (benchmark::State& state)
{
    auto& processor = editorBenchSession().processor;
    auto& settings = SyncConfigManager::getOrCreate (*processor.getVexmoorManager().mAutoLoginManager);
    const auto& profiles = processor.getProfilesManager();
    auto& store = processor.getProgramBankStore();
    std::size_t rowCount = 0;

    for (auto _ : state)
    {
        std::vector<PlainRow> rows;
        const auto items = settings.getNamespaceItems (settings.mPresetFavouritesNamespace);
        std::unordered_map<std::string, std::vector<std::string>> marked;
        for (const auto& [key, item] : items)
            if (item.mValue.is_boolean() && item.mValue.get<bool>())
            {
                const auto separator = key.find (';');
                marked[key.substr (0, separator)].push_back (
                    separator == std::string::npos ? key : key.substr (separator + 1));
            }

        std::unordered_map<std::string, std::unordered_map<std::string, const Sorvik::Program*>> packPresets;
        const auto& products = profiles.getProducts();
        for (int p = 0; p < (int) products.size(); ++p)
        {
            const auto& id = products[(std::size_t) p]->getId();
            auto& byName = packPresets[id];
            for (const auto* program : profiles.getProgramBankForProduct (p).getPrograms())
                byName.emplace (program->getName(), program);

            const auto names = marked.find (id);
            if (names == marked.end())
                continue;
            for (const auto& name : names->second)
                if (const auto found = byName.find (name); found != byName.end())
                {
                    PlainRow row;
                    row.cells[0] = juce::String (found->second->getName()).unquoted();
                    row.cells[1] = row.cells[3] = juce::String (found->second->getBank()).unquoted();
                    row.cells[2] = "Artist";
                    setDescription (row, *found->second);
                    const auto mark = items.find (id + ";" + name);
                    row.cells[11] = mark != items.end() && mark->second.mValue == true ? "1" : "0";
                    rows.push_back (row);
                }
        }

        for (const auto kind : { ProgramBankManagerStore::userPresets, ProgramBankManagerStore::signalChainPresets,
                                 ProgramBankManagerStore::compressorPresets, ProgramBankManagerStore::modelPresets })
            for (const auto& [folder, programs] : store.getFamily (kind).getFolders())
                for (const auto& [name, program] : programs)
                {
                    if (! program->isFavourited())
                        continue;
                    PlainRow row;
                    row.cells[0] = juce::String (name);
                    row.cells[1] = juce::String (folder);
                    if (kind == ProgramBankManagerStore::userPresets)
                    {
                        row.cells[2] = "My Preset";
                        row.cells[3] = metadataText (*program, "ProfilePack");
                        row.cells[4] = metadataText (*program, "ProfileName");
                        const auto pack = packPresets.find (row.cells[3].toStdString());
                        if (pack != packPresets.end())
                            if (const auto found = pack->second.find (row.cells[4].toStdString());
                                found != pack->second.end())
                                setDescription (row, *found->second);
                    }
                    else
                    {
                        row.cells[2] = traceTypes[kind];
                        row.cells[3] = juce::String (program->getUserName()).unquoted();
                        setDescription (row, *program);
                        // What each kind does not describe, and "Default", show empty.
                        for (int k = 0; k < 6; ++k)
                            if (row.cells[5 + k] == "Default"
                                || (kind == ProgramBankManagerStore::compressorPresets && k != 2 && k != 5)
                                || (kind == ProgramBankManagerStore::modelPresets && k != 1 && k != 5))
                                row.cells[5 + k].clear();
                    }
                    row.cells[11] = "1";
                    rows.push_back (row);
                }

        rowCount = rows.size();
        benchmark::DoNotOptimize (rows.data());
    }
    state.counters["rows"] = (double) rowCount;
}

// One keystroke: the search text changes and the rows are filtered, sorted by "Pack / Folder" and shown.
void BM_SearchKeystroke (benchmark::State& state)
{
    kestrune::bench::runSearchKeystrokes (state, bench().browser());
}

void BM_SearchKeystrokePlainLoop (benchmark::State& state)
{
    kestrune::bench::runPlainSearchKeystrokes (state, kestrune::bench::plainRows (bench().browser()), 2);
}

BENCHMARK (BM_Collection)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CollectionPlainLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SearchKeystroke)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SearchKeystrokePlainLoop)->Unit (benchmark::kMillisecond);

/** A loopback port bound and never listened on: the exchange the bench's instance would ask refuses at once. */
struct ClosedLoopbackPort
{
    ClosedLoopbackPort()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        handle = ::socket (AF_INET, SOCK_STREAM, 0);
        if (handle >= 0 && ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            port = ntohs (address.sin_port);
    }
    ~ClosedLoopbackPort()
    {
        if (handle >= 0)
            ::close (handle);
    }

    int handle = -1, port = 0;
};
} // namespace

int main (int argc, char** argv)
{
    // The user's presets, settings and sign-in stay untouched: this process keeps its own in a scratch home,
    // and its exchange lives at a loopback port that refuses.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("kestrune-favourites-bench-" + juce::String (::getpid()), {},
                                                    false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");

    const ClosedLoopbackPort refusing;
    if (refusing.port == 0)
        return 1;
    const auto serviceUrlFile = Sorvik::PluginProperties::findFolders().documents.getChildFile (
        Sorvik::PluginProperties::makeProductPath ("/vexmoor_service_url.txt"));
    serviceUrlFile.getParentDirectory().createDirectory();
    serviceUrlFile.replaceWithText ("http://127.0.0.1:" + juce::String (refusing.port));

    // The settings send nothing: no worker runs.
    SyncConfigManager::setTuningForNewInstances (
        SyncConfigManager::Tuning { [] { return std::chrono::steady_clock::time_point {}; }, false });

    const auto result = kestrune::bench::runEditorBenchmarks (argc, argv);
    home.deleteRecursively();
    return result;
}
