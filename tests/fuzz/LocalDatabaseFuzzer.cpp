// The local database's opening against damaged files: a valid keyed file with settings and usage rows, changed by
// the fuzzer's edits (changed or set bytes, a truncation, zeroed runs, a stray journal), then opened. The opening
// may repair, but must neither crash nor leave behind a file that does not open cleanly the next time.

#include "services/DbStorage.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

extern "C" int __real_sqlite3_key_v2 (sqlite3* db, const char* schema, const void* key, int length);

/** Two rounds of key derivation for every connection of this process (see CMakeLists.txt). */
extern "C" int __wrap_sqlite3_key_v2 (sqlite3* db, const char* schema, const void* key, int length)
{
    sqlite3mc_config_cipher (db, "chacha20", "kdf_iter", 2);
    return __real_sqlite3_key_v2 (db, schema, key, length);
}

namespace
{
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

std::string folder()
{
    static const std::string made = []
    {
        std::string pattern = "/tmp/kestrune-fuzz-database-XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return made;
}

DbStorage::Options optionsFor (const std::string& path)
{
    DbStorage::Options options;
    options.path = path;
    options.lockWaitMs = 0;
    options.lockFileWaitLimit = std::chrono::milliseconds (0);
    options.sleep = [] (std::chrono::milliseconds) {};
    return options;
}

std::string readAll (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), {});
}

/** The file every input starts from. */
const std::string& seedFile()
{
    static const std::string bytes = []
    {
        const auto path = folder() + "/seed.dbvx";
        {
            const Silence quiet;
            const auto storage = DbStorage::make (optionsFor (path));
            auto& connection = storage->getConnection();
            connection.execute ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                                "INSERT INTO config_namespaces SELECT 'ns' || i, '{\"k' || i || '\":{\"timestamp\":' "
                                "|| (1900000000000 + i) || ',\"value\":[' || i || ',\"' || hex(zeroblob(40)) || "
                                "'\"]}}', 'u' || (i % 3), i % 2 FROM n");
            connection.execute ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                                "INSERT INTO extended_report (mUserEmail, mTotalUsec, mSamplerate, mTotalNumSamples, "
                                "mPluginInstanceId, mInitialTstamp, mLastCallTstamp, mEntryState, "
                                "mUsageEntitiesJson, mUsageSignature, mSystemInformationWrapperType, "
                                "mSystemInformationOsType, mSystemInformationHostType) SELECT 'a@b', i, 48000, i, i, "
                                "i, i, 2, '[]', 's', 2, 1, 0 FROM n");
        }
        return readAll (path);
    }();
    return bytes;
}

/** The file, its journal and lock, and every damaged copy an opening set aside. */
void removeAll()
{
    for (const auto& entry : std::filesystem::directory_iterator (folder()))
        if (entry.path().filename().string().rfind (".dbvx", 0) == 0)
            std::filesystem::remove (entry.path());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto path = folder() + "/.dbvx";
    removeAll();

    auto bytes = seedFile();
    std::string journal;

    // Edits of four bytes: where (a fraction of the file), a value, what to do.
    for (std::size_t i = 0; i + 4 <= size; i += 4)
    {
        if (bytes.empty())
            break;
        const auto where = (std::size_t) (((std::uint64_t) (data[i] | (data[i + 1] << 8)) * bytes.size()) >> 16);
        const auto value = data[i + 2];
        switch (data[i + 3] % 5)
        {
            case 0:
                bytes[where] = (char) (bytes[where] ^ (value | 1));
                break;
            case 1:
                bytes[where] = (char) value;
                break;
            case 2:
                bytes.resize (where);
                break;
            case 3:
                bytes.replace (where, std::min<std::size_t> (bytes.size() - where, (std::size_t) value * 16),
                               std::min<std::size_t> (bytes.size() - where, (std::size_t) value * 16), '\0');
                break;
            default:
                journal.assign ((std::size_t) value * 8 + 512, (char) value);
                break;
        }
    }

    std::ofstream (path, std::ios::binary).write (bytes.data(), (std::streamsize) bytes.size());
    if (! journal.empty())
        std::ofstream (path + "-journal", std::ios::binary).write (journal.data(), (std::streamsize) journal.size());

    const Silence quiet;
    try
    {
        const auto storage = DbStorage::make (optionsFor (path));
        // Every row that came through is read as the services read them.
        for (const auto& row : storage->mStorage.configNamespaces.getAll())
            (void) row.getItemsText();
        (void) storage->mStorage.extendedReport.getAll();
    }
    catch (const std::runtime_error&)
    {
        // A file the opening refuses outright (nothing of it was changed) is allowed; what it left must open.
    }

    // Whatever the first opening did, the second finds a sound file and changes nothing.
    try
    {
        const auto again = DbStorage::make (optionsFor (path));
        if (! again->getRepairNote().empty())
            std::abort();
    }
    catch (const std::runtime_error&)
    {
        std::abort();
    }

    return 0;
}
