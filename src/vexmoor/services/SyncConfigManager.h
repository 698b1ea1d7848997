#pragma once

#include "SyncConfigNamespace.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class AutoLoginManager;
class DbStorage;

/**
    A user's small settings, as named namespaces of timestamped JSON items: every change is written at once to
    the local database, and a worker thread sends the changed namespaces of the synchronised kind to the
    exchange ("/v1/user_config_sync") at most every 120 s and merges the answer back, item by item, the newer
    timestamp winning. The namespaces belong to the account sign-in's user id and are reloaded on
    "USER_ID_CHANGED".

    One per AutoLoginManager (so one per process), made by getOrCreate. Every item operation may be called
    from any thread; writes wait for the database.
*/
class SyncConfigManager : public juce::ActionListener
{
public:
    /** What tests change: the steady clock the 120 s are measured on, and whether the worker runs (without
        it, syncStep is called by hand). */
    struct Tuning
    {
        std::function<std::chrono::steady_clock::time_point()> steadyNow;
        bool runsWorker = true;
    };

    static constexpr std::chrono::seconds syncPeriod { 120 };
    static constexpr std::chrono::milliseconds pollPeriod { 500 };
    static constexpr std::chrono::seconds unsavedRetryPeriod { 10 };

    ~SyncConfigManager() override;
    SyncConfigManager (const SyncConfigManager&) = delete;
    SyncConfigManager& operator= (const SyncConfigManager&) = delete;

    /** The owner's manager, made on the first call (which opens the database and loads the namespaces of the
        signed-in user). Failures pass to the caller and leave nothing behind; the next call tries again. */
    static SyncConfigManager& getOrCreate (AutoLoginManager& owner);

    /** Tuning for managers made from now on; nothing restores the defaults. */
    static void setTuningForNewInstances (std::optional<Tuning> tuning);

    bool hasItem (const std::string& namespaceName, const std::string& key);
    nlohmann::json getItemValue (const std::string& namespaceName, const std::string& key);
    SyncConfigItem getItem (const std::string& namespaceName, const std::string& key);
    SyncConfigItemMap getNamespaceItems (const std::string& namespaceName);

    /** Stores the value with the current time and writes the namespace to the database; nothing when the
        namespace does not exist. A failed write throws and keeps the item in memory: the worker's next turn
        (at most every unsavedRetryPeriod) or the namespace's next write stores it. */
    void setItemValue (const std::string& namespaceName, const std::string& key, const nlohmann::json& value);

    /** "USER_ID_CHANGED" reloads the namespaces for the account sign-in's user id. */
    void actionListenerCallback (const juce::String& message) override;

    /** One turn of the worker: first the namespaces whose last write failed are written again, then a pass
        when 120 s have gone since the last and a synchronised namespace is dirty. True when a pass ran. */
    bool syncStep();

    /** The last pass's error text; empty after a success. */
    std::string getLastSyncError();

    const std::string mPackFavouritesNamespace;
    const std::string mPresetFavouritesNamespace;

protected:
    SyncConfigManager (AutoLoginManager& owner, Tuning tuning);

private:
    struct SyncConfigManagerMakeSharedEnabler;

    void loadNamespaces (const std::string& userId, const std::vector<std::string>& syncedExtra,
                         const std::vector<std::string>& localExtra);
    void reload();
    /** Joins the owner's listeners on the message thread, where JUCE reads them unlocked. */
    void listenOnMessageThread();
    std::string loadedUserIdSnapshot();
    void syncThreadLoop();
    /** Writes the namespace, or notes it for the worker's next turn and rethrows. Under mNamespacesLock. */
    void save (SyncConfigNamespace& space);
    void saveUnsaved();
    /** Sends the copies and applies the answer; the error text, empty on success. */
    std::string syncPass (const std::vector<SyncConfigNamespace>& sent,
                          std::unordered_map<std::string, std::uint64_t> sentChangeCounts);

    std::unordered_map<std::string, SyncConfigNamespace> mNamespaces;
    AutoLoginManager& mOwner;
    std::shared_ptr<DbStorage> mDbStorage;
    std::recursive_mutex mNamespacesLock;
    std::atomic<bool> mStopThread { false };
    std::thread mWorkerThread;
    std::chrono::steady_clock::time_point mLastSyncTime;

    Tuning tuning;
    /** Changes per namespace since loading, so a change made while a pass is in flight keeps it dirty. */
    std::unordered_map<std::string, std::uint64_t> changeCounts;
    /** Namespaces whose last write failed, and when the worker last tried them. */
    std::set<std::string> unsaved;
    std::chrono::steady_clock::time_point lastUnsavedAttempt;
    std::mutex wakeLock;
    std::condition_variable wake;
    std::mutex errorLock;
    std::string lastError;

    /** The user whose namespaces are loaded, so joining the listeners late can tell a change it missed. */
    std::string loadedUserId;

    /** Shared with a pending join: the manager it joins, cleared by the destructor so a late join does nothing. */
    struct Listening
    {
        std::mutex lock;
        SyncConfigManager* manager = nullptr;
        bool joined = false;
    };
    std::shared_ptr<Listening> listening = std::make_shared<Listening>();
};
