// Opening a damaged local database: the repair (the damaged file set aside, every row that still reads copied
// into a new file) beside the opening it replaces (the file deleted and a new, empty one made), beside the copy
// alone, and beside the opening of a sound file; for 60 and 2,000 rows. The repair may cost the opening it
// replaces plus the copy, and no more.

#include "services/DbStorage.h"
#include "services/storage/DbSalvage.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace
{
const juce::File& scratchFolder()
{
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("kestrune-repair-bench", {}, false);
        f.createDirectory();
        return f;
    }();
    return folder;
}

std::string pathOf (const std::string& name)
{
    return scratchFolder().getChildFile (name).getFullPathName().toStdString();
}

/** The lines the opening writes, kept out of the benchmark's report. */
struct Silence
{
    Silence()
        : out (std::cout.rdbuf (sink.rdbuf()))
        , err (std::cerr.rdbuf (sink.rdbuf()))
    {
    }
    ~Silence()
    {
        std::cout.rdbuf (out);
        std::cerr.rdbuf (err);
    }
    std::ostringstream sink;
    std::streambuf* out;
    std::streambuf* err;
};

DbStorage::Options optionsFor (const std::string& path)
{
    DbStorage::Options options;
    options.path = path;
    options.sleep = [] (std::chrono::milliseconds) {};
    return options;
}

/** A sound file of that many settings rows, and its bytes with one byte changed in the key's index page: every
    row still reads, the integrity check fails. */
std::pair<std::string, std::string> soundAndDamaged (int rows)
{
    const auto path = pathOf ("seed-" + std::to_string (rows) + ".dbvx");
    std::remove (path.c_str());
    int indexPage = 0, pageSize = 0;
    {
        const Silence quiet;
        const auto storage = DbStorage::make (optionsFor (path));
        auto& connection = storage->getConnection();
        connection.execute ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                            "INSERT INTO config_namespaces SELECT 'ns' || i, printf('%0200d', i), 'u', 0 FROM n",
                            { DbValue (std::int64_t { rows }) });
        indexPage = (int) std::get<std::int64_t> (
            connection.query ("SELECT rootpage FROM sqlite_schema WHERE name = 'sqlite_autoindex_config_namespaces_1'")
                .at (0)
                .at (0));
        pageSize = (int) std::get<std::int64_t> (connection.query ("PRAGMA page_size").at (0).at (0));
    }

    std::ifstream in (path, std::ios::binary);
    const std::string sound ((std::istreambuf_iterator<char> (in)), {});
    auto damaged = sound;
    damaged[(size_t) pageSize * (size_t) (indexPage - 1) + 100] ^= 0x20;
    return { sound, damaged };
}

void write (const std::string& path, const std::string& bytes)
{
    std::ofstream (path, std::ios::binary | std::ios::trunc).write (bytes.data(), (std::streamsize) bytes.size());
}

void clear()
{
    for (const auto& file : scratchFolder().findChildFiles (juce::File::findFiles, false, ".dbvx*"))
        file.deleteFile();
}

void openingThatRepairs (benchmark::State& state)
{
    const auto [sound, damaged] = soundAndDamaged ((int) state.range (0));
    const auto path = pathOf (".dbvx");
    std::int64_t kept = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        clear();
        write (path, damaged);
        state.ResumeTiming();

        const Silence quiet;
        const auto storage = DbStorage::make (optionsFor (path));
        kept = storage->mStorage.configNamespaces.count();
    }

    state.counters["rows kept"] = (double) kept;
}
BENCHMARK (openingThatRepairs)->Arg (60)->Arg (2000)->Unit (benchmark::kMillisecond);

/** The opening the repair replaced: the failed check, the file deleted, a new, empty one made and checked. */
void openingThatDeletes (benchmark::State& state)
{
    const auto [sound, damaged] = soundAndDamaged ((int) state.range (0));
    const auto path = pathOf (".dbvx");

    for (auto _ : state)
    {
        state.PauseTiming();
        clear();
        write (path, damaged);
        state.ResumeTiming();

        {
            SqliteConnection file (path, DbStorage::buildKey(), 1000);
            try
            {
                benchmark::DoNotOptimize (file.query ("PRAGMA integrity_check"));
            }
            catch (const SqliteError&)
            {
            }
        }
        std::remove (path.c_str());
        const Silence quiet;
        benchmark::DoNotOptimize (DbStorage::make (optionsFor (path)));
    }
}
BENCHMARK (openingThatDeletes)->Arg (60)->Arg (2000)->Unit (benchmark::kMillisecond);

/** The copy alone: the damaged file opened for reading and its rows written into a new file's tables. */
void copyAlone (benchmark::State& state)
{
    const auto [sound, damaged] = soundAndDamaged ((int) state.range (0));
    const auto damagedPath = pathOf (".dbvx.damaged");
    const auto freshPath = pathOf (".dbvx");
    write (damagedPath, damaged);
    const DbStorage::Tables tables;

    for (auto _ : state)
    {
        state.PauseTiming();
        std::remove (freshPath.c_str());
        SqliteConnection fresh (freshPath, DbStorage::buildKey(), 1000);
        for (const auto* table :
             { &tables.extendedReport.getSchema(), &tables.configNamespaces.getSchema(), &tables.report.getSchema() })
            fresh.execute (table->createStatement());
        state.ResumeTiming();

        SqliteConnection from (damagedPath, DbStorage::buildKey(), 0, SqliteConnection::Access::readOnly);
        fresh.execute ("BEGIN EXCLUSIVE TRANSACTION");
        benchmark::DoNotOptimize (DbSalvage::copyReadableRows (
            from, fresh,
            { &tables.extendedReport.getSchema(), &tables.configNamespaces.getSchema(), &tables.report.getSchema() }));
        fresh.execute ("COMMIT");
    }
}
BENCHMARK (copyAlone)->Arg (60)->Arg (2000)->Unit (benchmark::kMillisecond);

void openingOfASoundFile (benchmark::State& state)
{
    const auto [sound, damaged] = soundAndDamaged ((int) state.range (0));
    const auto path = pathOf (".dbvx");

    for (auto _ : state)
    {
        state.PauseTiming();
        clear();
        write (path, sound);
        state.ResumeTiming();

        const Silence quiet;
        benchmark::DoNotOptimize (DbStorage::make (optionsFor (path)));
    }
}
BENCHMARK (openingOfASoundFile)->Arg (60)->Arg (2000)->Unit (benchmark::kMillisecond);
} // namespace
