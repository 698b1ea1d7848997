// A process that writes usage entries into a local database, or uploads them, until the usage report's kill
// tests kill it. It says on standard output what it has done, one line each, only once that is in the database.
//
//     kestrune_usage_writer close <database> <count>
//         closes <count> entries of two seconds of "ann@example.com", says "ready" and waits.
//     kestrune_usage_writer stream <database> <seed>
//         streams blocks of three instances with a write on every block and an account change now and then;
//         after each block says "<row id> <samples stored>" of the entry it wrote.
//     kestrune_usage_writer upload <database> <service base URL>
//         signed in as "ann@example.com", runs one upload pass 360 s after its start, says "done" and waits.

#include "usage/UsageEntryStore.h"
#include "usage/UsageReportUploader.h"

#include "ExchangeFixture.h"
#include "FakeAccountService.h"
#include "ServicesFixture.h"

#include "services/DbStorage.h"

#include <cstdlib>
#include <random>
#include <string>

#include <unistd.h>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void say (const std::string& text)
{
    const auto line = text + "\n";
    if (::write (STDOUT_FILENO, line.data(), line.size()) != (ssize_t) line.size())
        std::_Exit (1);
}

ExtendedPluginProcReport block (std::int32_t instance, std::int32_t samples, std::string account)
{
    ExtendedPluginProcReport report;
    report.wallClockMs = 1900000000000;
    report.sampleRate = 48000;
    report.blockLength = samples;
    report.instanceNumber = instance;
    report.accountName = std::move (account);
    report.entities = { { .mId = "abc", .mIsExchangeEntity = true } };
    return report;
}

std::shared_ptr<DbStorage> openDatabase (const char* path)
{
    DbStorage::Options options;
    options.path = path;
    return DbStorage::make (options);
}

[[noreturn]] void waitToBeKilled()
{
    for (;;)
        ::pause();
}

int closeEntries (const char* path, int count)
{
    auto now = Clock::time_point (1000h);
    UsageEntryStore store ([&] { return now; });
    store.setStorage (openDatabase (path));

    for (int i = 0; i < count; ++i)
    {
        store.add (block (i, 96000, "ann@example.com"), now);
        store.add (block (i, 1, "other@example.com"), now); // closes it
    }

    say ("ready");
    waitToBeKilled();
}

int stream (const char* path, unsigned seed)
{
    auto now = Clock::time_point (1000h);
    UsageEntryStore store ([&] { return now; });
    store.setStorage (openDatabase (path));
    std::mt19937 random (seed);
    const char* const accounts[] = { "ann@example.com", "bob@example.com" };
    int account[3] = { 0, 0, 0 };

    for (;;)
    {
        const auto instance = (std::int32_t) (random() % 3);
        if (random() % 5 == 0)
            account[instance] ^= 1;

        // Every block is a periodic write, a change also a close and an insert.
        now += 300s;
        store.add (block (instance, 48000, accounts[account[instance]]), now);

        // (An entry closed at 25 minutes is out of memory; its instance opens a new one with its next block.)
        if (const auto entry = store.getEntries().find ((std::uint32_t) instance); entry != store.getEntries().end())
            say (std::to_string (entry->second.mPrimaryId) + " " + std::to_string (entry->second.mTotalNumSamples));
    }
}

int upload (const char* path, const char* baseUrl)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File (path).getParentDirectory();

    // Nobody is signed in to the account while the services are made, so they send nothing of their own.
    kestrune::test::FakeAccountService account;
    kestrune::test::TestPluginInterface plugin (
        kestrune::test::withDataFolder (kestrune::test::endpointsFor (baseUrl), folder), account);
    const auto manager = AutoLoginManager::getInstance (&plugin);
    account.setAccountIdentifier ("ann@example.com");
    VexmoorSignIn::accountSignIn.setFromToken (kestrune::test::makeExchangeToken ("account-7", 4102444800),
                                               "ann@example.com", "Ann");
    VexmoorSignIn::accountSignIn.setIdentity (plugin.endpoints.productVersion);

    const auto start = Clock::time_point (1000h);
    UsageEntryStore store;
    store.setStorage (openDatabase (path));
    UsageReportUploader uploader (store, *manager, start, [&] { return start + 360s; });
    uploader.runPass (start + 360s);

    say ("done");
    waitToBeKilled();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;

    const std::string mode (argv[1]);

    if (mode == "close")
        return closeEntries (argv[2], std::atoi (argv[3]));
    if (mode == "stream")
        return stream (argv[2], (unsigned) std::strtoul (argv[3], nullptr, 10));
    if (mode == "upload")
        return upload (argv[2], argv[3]);

    return 2;
}
