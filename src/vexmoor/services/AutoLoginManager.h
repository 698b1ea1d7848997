#pragma once

#include "AccountService.h"
#include "AnnouncementManager.h"
#include "DownloadableContentManager.h"
#include "PopularPacksManager.h"
#include "ProductDataBroadcastManager.h"
#include "SealedUserFile.h"
#include "api/VexmoorClient.h"
#include "core/exchange/VexmoorPluginInterface.h"
#include "extensions/juce/PluginProperties.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SyncConfigManager;

/**
    The process-wide automatic sign-in: exchanges the account's access token for the exchange's own at
    "/v1/login_v2", keeps VexmoorSignIn::accountSignIn (and userSignIn for a registered user) filled and
    fresh, keeps the sign-in in the sign-in file so the next start reuses it, and sends "USER_ID_CHANGED"
    after every attempt. It also carries the background content managers, their one-thread job pool, the
    services' exchange client and the broadcaster their messages go through.

    Made only through getInstance; it lives while someone holds it. Every background request calls
    login (false) first.
*/
class AutoLoginManager : public AccountService::Listener,
                         public juce::ActionBroadcaster,
                         public AnnouncementManager,
                         public DownloadableContentManager,
                         public PopularPacksManager,
                         public ProductDataBroadcastManager
{
public:
    /** Tokens with this much or less left are renewed (the exchange's own). */
    static constexpr std::int64_t exchangeTokenMarginMs = 180000;
    /** The account's access token is renewed with this much or less left. */
    static constexpr std::int64_t accountTokenMarginMs = 300000;

    ~AutoLoginManager() override;

    AutoLoginManager (const AutoLoginManager&) = delete;
    AutoLoginManager& operator= (const AutoLoginManager&) = delete;

    /** The live object, or a new one made from this adapter (which restores the saved sign-in and signs in
        on the calling thread). A constructor that throws leaves the holder as it was. */
    static std::shared_ptr<AutoLoginManager> getInstance (VexmoorPluginInterface* plugin);

    /** Makes sure accountSignIn holds an exchange token for the account signed in now; blocks for the lock
        and the network. ignoreExpiry skips the test of the held token's expiry. Failures are silent. */
    void login (bool ignoreExpiry);

    /** Saves the sign-in to the sign-in file (or removes the file when there is none) and sends
        "USER_ID_CHANGED". */
    void checkUserIdChanged();

    void accountNotification (AccountService::Notification kind) override;

    /** Fills the records from a saved sign-in; a file that is not wholly ours restores nothing. */
    static void restoreSignIn (const SealedUserFile& file);

    /** How long after this manager is made the settings that openSettingsSoon asks for are opened. A host
        scanning the plug-in makes an instance and closes it at once; opening them at once would keep the scan
        waiting, as the manager goes, for the local database's key to be derived (a tenth of a second of the
        CPU). */
    static constexpr std::chrono::milliseconds settingsSettlePeriod { 2000 };

    /** Opens the signed-in user's settings (SyncConfigManager::getOrCreate) in a job of the job pool once
        `settle` has passed since this manager was made, at once when it has; a manager that goes before then
        opens nothing. Only the first call counts. */
    void openSettingsSoon (std::chrono::milliseconds settle = settingsSettlePeriod);

    /** Opens the settings in a job of the job pool now, off the calling thread, unless they are made or being
        opened already (the first editor asks as it opens, so that a browser finds them made). */
    void openSettingsNow();

    /** The settings once they are made, else null; never waits, not even while they are being made (the
        message thread's way to them: opening them derives the local database's key). */
    SyncConfigManager* madeSettings() const noexcept
    {
        return mSettingsMade.load (std::memory_order_acquire);
    }

    /** True from openSettingsNow (or the settle of openSettingsSoon) until the job has made them or failed. */
    bool isOpeningSettings() const noexcept
    {
        return settingsOpening.load (std::memory_order_acquire);
    }

    VexmoorClient mClient;
    std::mutex mLoginLock;
    AccountService* mAccountService;
    std::vector<std::string> mExtraLocalNamespaces;
    std::vector<std::string> mExtraSyncedNamespaces;
    juce::ThreadPool mJobPool { 1 };
    std::shared_ptr<SyncConfigManager> mSyncConfigManager;
    std::mutex mSyncConfigLock;
    /** The slot's manager, published once it is whole, for readers that must not take the lock. */
    std::atomic<SyncConfigManager*> mSettingsMade { nullptr };

    static inline std::mutex instanceMutex;
    static inline std::weak_ptr<AutoLoginManager> instance;

protected:
    explicit AutoLoginManager (VexmoorPluginInterface& plugin);

private:
    struct AutoLoginManagerMakeSharedEnabler;

    /** The exchange token for the account's access token, or nothing when the attempt failed. */
    bool exchangeToken (const juce::String& accountName);

    /** Adds the job that opens the settings to the pool. */
    void addSettingsJob();

    SealedUserFile signInFile;
    const std::chrono::steady_clock::time_point madeAt = std::chrono::steady_clock::now();
    std::mutex settingsWaitLock;
    std::condition_variable settingsWaitWake;
    bool settingsAsked = false;
    bool closing = false;
    std::atomic<bool> settingsOpening { false };
    std::thread settingsWait;
};
