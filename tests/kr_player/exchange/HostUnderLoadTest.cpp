// The plug-in as a host runs it while its services work, all at once for a while: the editor open in a real window
// and browsed (pack browser, user presets, the exchange's landing page, favourites marked), automation arriving
// with the audio on a host thread, the state saved and restored on another, and the services signed in against
// the fake exchange and account, their content checks on the job pool, the settings' worker and the usage report
// writing to the local database beside a services thread that stores settings too. Under ThreadSanitizer
// (scripts/run-sanitizers.sh) every shared access of these threads is checked.

#include "ManagerFixture.h"

#include "services/AutoLoginManager.h"
#include "services/SyncConfigManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
using namespace kestrune::test;

/** Seconds it runs: KESTRUNE_STRESS_SECONDS (the sanitizer script asks for 30, the long run for 60), else 3. */
int stressSeconds()
{
    if (const char* text = std::getenv ("KESTRUNE_STRESS_SECONDS"))
        return std::max (1, std::atoi (text));
    return 3;
}

using HostUnderLoad = ManagerFixture;

TEST_F (HostUnderLoad, BrowsingAutomationStateRestoresAndTheServicesRunTogether)
{
    auto& services = *manager->mAutoLoginManager;
    service.answerOn ("POST", "/v1/login_v2", signInReply ("authorization", "Bearer " + userToken));
    services.login (true);
    ASSERT_TRUE (VexmoorSignIn::accountSignIn.hasLogin());
    auto& settings = SyncConfigManager::getOrCreate (services);

    auto& processor = *shown->processor;
    auto& editor = *shown->editor;
    const auto blocksBefore = shown->blocks();
    std::atomic<bool> running { true };
    std::atomic<int> automated { 0 }, restored { 0 }, stored { 0 };

    std::thread automation (
        [&]
        {
            std::uint32_t seed = 11;
            while (running.load())
            {
                seed = seed * 1664525u + 1013904223u;
                const auto index = (int) (seed >> 8) % processor.getParameters().size();
                if (auto* parameter = processor.getParameters()[index]; parameter->isAutomatable())
                    parameter->setValueNotifyingHost ((float) (seed & 0xff) / 255.0f);
                ++automated;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    std::thread restores (
        [&]
        {
            while (running.load())
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                processor.setStateInformation (state.getData(), (int) state.getSize());
                ++restored;
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });

    std::thread storing (
        [&]
        {
            for (int i = 0; running.load(); ++i)
            {
                services.login (false);
                settings.setItemValue ("local_def", "load-" + std::to_string (i % 50), i);
                ++stored;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

    const auto ends = std::chrono::steady_clock::now() + std::chrono::seconds (stressSeconds());
    for (int turn = 0; std::chrono::steady_clock::now() < ends; ++turn)
    {
        switch (turn % 4)
        {
            case 0:
                editor.showPackBrowser (std::nullopt);
                break;
            case 1:
                editor.showUserPresetBrowser (true);
                break;
            case 2:
                editor.showExchangeView (1);
                break;
            default:
                editor.showExchangeView (0);
                editor.hidePackBrowser();
                break;
        }

        editor.packBrowser.setFavourite (0, "Default", "Load " + juce::String (turn % 7), turn % 2 == 0, true);
        if (turn % 10 == 0)
        {
            services.requestNotificationCheck (true);
            services.requestPopularPacksCheck (true);
            services.requestAssistantBroadcastDataCheck (true);
        }

        shown->pump (40);
    }

    running = false;
    automation.join();
    restores.join();
    storing.join();
    waitForJobs();

    EXPECT_GT (shown->blocks(), blocksBefore);
    EXPECT_GT (automated.load(), 0);
    EXPECT_GT (restored.load(), 0);
    EXPECT_GT (stored.load(), 0);
    EXPECT_FALSE (settings.getNamespaceItems (settings.mPresetFavouritesNamespace).empty())
        << "the favourites marked while all this ran are kept";
}
} // namespace
