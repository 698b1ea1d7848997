// A process that writes favourites through the synchronised settings, one item after the other, and says
// "<n>\n" on standard output after each write returned, until it is killed. The kill tests run it.
//
//     kestrune_settings_writer <data folder> <user id> <first item number>

#include "ExchangeFixture.h"
#include "FakeAccountService.h"
#include "ServicesFixture.h"

#include "services/SyncConfigManager.h"

#include <cstdlib>

#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (argv[1]);
    const std::string userId (argv[2]);
    const int first = std::atoi (argv[3]);

    // Nobody is signed in to the account and no worker runs: nothing here reaches any address.
    kestrune::test::FakeAccountService account;
    kestrune::test::TestPluginInterface plugin (
        kestrune::test::withDataFolder (kestrune::test::endpointsFor ("http://127.0.0.1:9"), folder), account);
    const auto manager = AutoLoginManager::getInstance (&plugin);
    VexmoorSignIn::accountSignIn.setFromToken (kestrune::test::makeExchangeToken (userId, 4102444800),
                                               "ann@example.com", "Ann");
    SyncConfigManager::setTuningForNewInstances (SyncConfigManager::Tuning { {}, false });
    auto& settings = SyncConfigManager::getOrCreate (*manager);

    for (int i = first;; ++i)
    {
        settings.setItemValue (settings.mPresetFavouritesNamespace, "preset-" + std::to_string (i), i);
        const auto line = std::to_string (i) + "\n";
        if (::write (STDOUT_FILENO, line.data(), line.size()) != (ssize_t) line.size())
            return 1;
    }
}
