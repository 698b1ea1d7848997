// The local database: one statement on the kept keyed connection, beside opening and keying a connection for
// that one statement and beside the same statement on an unkeyed file; and a settings write into a namespace
// of 1,000 items (one exclusive transaction: the stored row read, merged and written back).

#include "core/exchange/VexmoorSignIn.h"
#include "services/AutoLoginManager.h"
#include "services/DbStorage.h"
#include "services/SyncConfigManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
// Three benchmarks read the same stored row through the same lookup, so their times differ by how
// the connection is kept and keyed; a fourth overwrites items through the settings manager. Each
// prepares its data before its timed loop, in a file of its own inside one scratch folder. That
// folder is created on first use under a name not yet taken and then shared for the life of the
// process, so a database left by an earlier run is not picked up.
const juce::File& scratchFolder()
{
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("kestrune-db-bench", {}, false);
        f.createDirectory();
        return f;
    }();
    return folder;
}

SyncConfigNamespace oneRow()
{
    SyncConfigNamespace row;
    row.mNamespace = "kestrune_artist_preset_favourites";
    row.mUserId = "account-7";
    row.setItemsText (R"({"Warm Cello Bus":{"timestamp":1900000000000,"value":true}})");
    return row;
}

std::string pathOf (const char* name)
{
    return scratchFolder().getChildFile (name).getFullPathName().toStdString();
}

// These must match the user id and namespace that oneRow stores, user id first; if they drift
// apart, the lookups miss and the benchmarks time an absent row.
const std::vector<DbValue> rowKey { std::string ("account-7"), std::string ("kestrune_artist_preset_favourites") };

void keptKeyedConnection (benchmark::State& state)
{
    DbStorage::Options options;
    options.path = pathOf ("kept.dbvx");
    const auto storage = DbStorage::make (options);
    storage->mStorage.configNamespaces.replace (oneRow());

    for (auto _ : state)
        benchmark::DoNotOptimize (storage->mStorage.configNamespaces.getOptional (rowKey));
}
BENCHMARK (keptKeyedConnection)->Unit (benchmark::kMicrosecond);

void connectionOpenedAndKeyedPerStatement (benchmark::State& state)
{
    DbStorage::Options options;
    options.path = pathOf ("opened.dbvx");
    // The row is written through a handle dropped at the end of this statement, before the timed
    // loop opens its own connections.
    DbStorage::make (options)->mStorage.configNamespaces.replace (oneRow());
    DbStorage::Tables tables;

    for (auto _ : state)
    {
        SqliteConnection connection (options.path, DbStorage::buildKey(), 1000);
        // The tables outlive each iteration's connection, so they are bound after it opens and
        // unbound before it is destroyed. The connection's destructor also falls inside the timed
        // region.
        tables.configNamespaces.bind (&connection);
        benchmark::DoNotOptimize (tables.configNamespaces.getOptional (rowKey));
        tables.configNamespaces.bind (nullptr);
    }
}
BENCHMARK (connectionOpenedAndKeyedPerStatement)->Unit (benchmark::kMicrosecond);

void keptUnkeyedConnection (benchmark::State& state)
{
    // An empty passphrase leaves the file plain.
    std::remove (pathOf ("plain.db").c_str());
    SqliteConnection plain (pathOf ("plain.db"), "", 1000);
    DbStorage::Tables tables;
    tables.configNamespaces.bind (&plain);
    // DbStorage::make is not used here, so the table has to be created by hand before the row can
    // go in.
    plain.execute (tables.configNamespaces.getSchema().createStatement());
    tables.configNamespaces.replace (oneRow());

    for (auto _ : state)
        benchmark::DoNotOptimize (tables.configNamespaces.getOptional (rowKey));
}
BENCHMARK (keptUnkeyedConnection)->Unit (benchmark::kMicrosecond);

/** The services' owner for this process: no account service, so nothing is ever sent. */
class QuietPlugin final : public VexmoorPluginInterface
{
public:
    Sorvik::ServiceEndpoints getServiceEndpoints() override
    {
        Sorvik::ServiceEndpoints endpoints;
        endpoints.productType = "kestrune";
        endpoints.databaseFile = scratchFolder().getChildFile ("settings.dbvx").getFullPathName();
        return endpoints;
    }
    AccountService* getAccountService() override
    {
        return nullptr;
    }
    std::vector<std::string> getExtraSyncedNamespaces() override
    {
        return {};
    }
    std::vector<std::string> getExtraLocalNamespaces() override
    {
        return {};
    }
};

void setItemValueInANamespaceOf1000Items (benchmark::State& state)
{
    QuietPlugin plugin;

    // The namespace's 1,000 items written in one go, as an earlier session would have left them.
    {
        DbStorage::Options options;
        options.path = plugin.getServiceEndpoints().databaseFile.toStdString();
        auto row = oneRow();
        // The presets join the item oneRow already holds. For i = 7 this adds "preset-7" as { 7,
        // 1900000000007 }.
        for (int i = 0; i < 1000; ++i)
            row.mItems["preset-" + std::to_string (i)] = SyncConfigItem { i, 1900000000000 + i };
        DbStorage::make (options)->mStorage.configNamespaces.replace (row);
    }

    auto manager = AutoLoginManager::getInstance (&plugin);
    VexmoorSignIn::accountSignIn.setFromToken (
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhY2NvdW50LTciLCJleHAiOjQxMDI0NDQ4MDB9.c2ln", "ann@example.com", "Ann");
    SyncConfigManager::setTuningForNewInstances (SyncConfigManager::Tuning { {}, false });
    auto& settings = SyncConfigManager::getOrCreate (*manager);
    const auto& name = settings.mPresetFavouritesNamespace;
    // An error set before the loop makes it run no iterations, so a small or empty namespace can't
    // yield a flattering time; the cleanup below still runs.
    if (settings.getNamespaceItems (name).size() < 1000)
        state.SkipWithError ("the namespace did not load its 1,000 items");

    int i = 0;
    // The remainder keeps the keys within the seeded ones: iteration 1000 returns to "preset-0",
    // so the namespace doesn't grow however long the run lasts.
    for (auto _ : state)
        settings.setItemValue (name, "preset-" + std::to_string (i++ % 1000), i);

    // The manager was given a pointer to the local plugin, so this reference goes first, while the
    // plugin is alive. The sign-in is global and would otherwise carry over into later benchmarks.
    manager.reset();
    VexmoorSignIn::accountSignIn.clear();
}
BENCHMARK (setItemValueInANamespaceOf1000Items)->Unit (benchmark::kMicrosecond);
} // namespace
