/*
 * Holds the current user's settings in memory, writes changes through to the database and
 * exchanges dirty synchronised namespaces with the server. Callers and the worker thread share
 * mNamespaces, changeCounts and unsaved, all guarded by mNamespacesLock. syncStep copies what is
 * to be sent under that lock, syncPass talks to the server without it and takes it again to merge,
 * and the change counts reveal edits made in between. A change of user replaces the whole set, so
 * an answer is matched against the user id before it is applied.
 */
#include "SyncConfigManager.h"

#include "AutoLoginManager.h"
#include "DbStorage.h"
#include "ServiceClock.h"
#include "core/codecs/JsonNestingLimit.h"
#include "core/exchange/VexmoorSignIn.h"

#include <iostream>
#include <pthread.h>

namespace
{
std::mutex tuningLock;
std::optional<SyncConfigManager::Tuning> tuningForNewInstances;

SyncConfigManager::Tuning currentTuning()
{
    const std::scoped_lock guard (tuningLock);
    auto tuning = tuningForNewInstances.value_or (SyncConfigManager::Tuning {});
    // Filling in the clock here lets the rest of the code call steadyNow unchecked, even when a
    // tuning sets only runsWorker.
    if (! tuning.steadyNow)
        tuning.steadyNow = [] { return std::chrono::steady_clock::now(); };
    return tuning;
}

const char* const userIdChangedMessage = "USER_ID_CHANGED";
} // namespace

// std::make_shared needs a constructor it can reach, and the manager's is protected. This derived
// type opens one within this source file only.
struct SyncConfigManager::SyncConfigManagerMakeSharedEnabler final : SyncConfigManager
{
    SyncConfigManagerMakeSharedEnabler (AutoLoginManager& owner, Tuning tuning)
        : SyncConfigManager (owner, std::move (tuning))
    {
    }
};

SyncConfigManager& SyncConfigManager::getOrCreate (AutoLoginManager& owner)
{
    // The slot is only ever read and written under its lock, so no thread sees it half written.
    const std::scoped_lock guard (owner.mSyncConfigLock);

    if (owner.mSyncConfigManager != nullptr)
        return *owner.mSyncConfigManager;

    auto made = std::make_shared<SyncConfigManagerMakeSharedEnabler> (owner, currentTuning());
    owner.mSyncConfigManager = made;
    // The release store comes after construction, so a thread that loads the pointer with acquire
    // ordering, without the lock, sees a finished manager.
    owner.mSettingsMade.store (made.get(), std::memory_order_release);
    return *made;
}

void SyncConfigManager::setTuningForNewInstances (std::optional<Tuning> newTuning)
{
    const std::scoped_lock guard (tuningLock);
    tuningForNewInstances = std::move (newTuning);
}

SyncConfigManager::SyncConfigManager (AutoLoginManager& owner, Tuning tuningToUse)
    : mPackFavouritesNamespace (owner.mClient.getEndpoints().productType.toStdString() + "_artist_pack_favourites")
    , mPresetFavouritesNamespace (owner.mClient.getEndpoints().productType.toStdString() + "_artist_preset_favourites")
    , mOwner (owner)
    , mDbStorage (DbStorage::getInstance (owner))
    , tuning (std::move (tuningToUse))
{
    // Five hours is well beyond syncPeriod, so the first dirty namespace does not have to wait 120
    // s after a start.
    mLastSyncTime = tuning.steadyNow() - std::chrono::hours (5);
    loadNamespaces (VexmoorSignIn::currentUserId(), owner.mExtraSyncedNamespaces, owner.mExtraLocalNamespaces);

    // The worker starts only once the namespaces are loaded and mLastSyncTime is set, because its
    // first turn reads both.
    if (tuning.runsWorker)
        mWorkerThread = std::thread ([this] { syncThreadLoop(); });

    // No lock is needed yet: the state is first shared with another thread by the join that
    // listenOnMessageThread hands out.
    listening->manager = this;
    listenOnMessageThread();
}

void SyncConfigManager::listenOnMessageThread()
{
    // The lambda holds the shared state and not the manager, so a queued join may outlive the
    // manager. It keeps the lock for its whole body, which makes the destructor wait until a
    // running join is done.
    const auto join = [state = listening]
    {
        const std::scoped_lock guard (state->lock);
        auto* const self = state->manager;
        if (self == nullptr || state->joined)
            return;

        self->mOwner.addActionListener (self);
        state->joined = true;

        // A change of user sent before joining reached no one: the namespaces must still follow it.
        if (VexmoorSignIn::currentUserId() != self->loadedUserIdSnapshot())
            self->actionListenerCallback (userIdChangedMessage);
    };

    auto* const messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return join();

    // Made on the services' pool: JUCE delivers action messages by reading the listener set without its lock, so
    // the set may only change on the message thread.
    if (! juce::MessageManager::callAsync (join))
        join();
}

std::string SyncConfigManager::loadedUserIdSnapshot()
{
    const std::scoped_lock guard (mNamespacesLock);
    return loadedUserId;
}

SyncConfigManager::~SyncConfigManager()
{
    {
        // Detaching comes first: a join still queued then finds a null manager, and one that has
        // already run is undone here.
        const std::scoped_lock guard (listening->lock);
        listening->manager = nullptr;
        if (listening->joined)
            mOwner.removeActionListener (this);
    }
    {
        // The flag is set under wakeLock so that the worker cannot test it, miss the notification
        // and then sleep out its poll period.
        const std::scoped_lock guard (wakeLock);
        mStopThread.exchange (true);
    }
    wake.notify_all();

    // A pass in progress is finished first, since the worker uses members that are destroyed after
    // this.
    if (mWorkerThread.joinable())
        mWorkerThread.join();
}

void SyncConfigManager::loadNamespaces (const std::string& userId, const std::vector<std::string>& syncedExtra,
                                        const std::vector<std::string>& localExtra)
{
    const std::scoped_lock guard (mNamespacesLock);
    // The counts and unsaved names describe the set being dropped, so the three are cleared
    // together.
    mNamespaces.clear();
    changeCounts.clear();
    unsaved.clear();
    loadedUserId = userId;

    // Without a user the map stays empty: reads give default items and setItemValue does nothing.
    if (userId.empty())
        return;

    std::vector<std::pair<std::string, bool>> names { { "local_def", false },
                                                      { mPackFavouritesNamespace, true },
                                                      { mPresetFavouritesNamespace, true } };
    for (const auto& name : syncedExtra)
        names.emplace_back (name, true);
    for (const auto& name : localExtra)
        names.emplace_back (name, false);

    // The first entry for a name wins. An extra synchronised "local_def" is therefore ignored, and
    // the built-in one stays local.
    for (const auto& [name, synchronised] : names)
        if (mNamespaces.find (name) == mNamespaces.end())
            mNamespaces.emplace (name, SyncConfigNamespace (name, userId, synchronised, *mDbStorage));
}

void SyncConfigManager::reload()
{
    loadNamespaces (VexmoorSignIn::currentUserId(), mOwner.mExtraSyncedNamespaces, mOwner.mExtraLocalNamespaces);
}

void SyncConfigManager::actionListenerCallback (const juce::String& message)
{
    if (message != userIdChangedMessage)
        return;

    // On the message thread: a database that cannot be read must not take the host down. The namespaces stay
    // empty until the next change of user loads them again.
    try
    {
        reload();
    }
    catch (const std::exception& error)
    {
        std::cout << "Settings could not be loaded: " << error.what() << std::endl;
    }
}

bool SyncConfigManager::hasItem (const std::string& namespaceName, const std::string& key)
{
    const std::scoped_lock guard (mNamespacesLock);
    const auto found = mNamespaces.find (namespaceName);
    return found != mNamespaces.end() && found->second.mItems.count (key) > 0;
}

nlohmann::json SyncConfigManager::getItemValue (const std::string& namespaceName, const std::string& key)
{
    return getItem (namespaceName, key).mValue;
}

SyncConfigItem SyncConfigManager::getItem (const std::string& namespaceName, const std::string& key)
{
    // The item is returned as a copy, so a later reload cannot pull it away from the caller.
    const std::scoped_lock guard (mNamespacesLock);
    const auto found = mNamespaces.find (namespaceName);
    if (found == mNamespaces.end())
        return {};
    const auto item = found->second.mItems.find (key);
    return item == found->second.mItems.end() ? SyncConfigItem {} : item->second;
}

SyncConfigItemMap SyncConfigManager::getNamespaceItems (const std::string& namespaceName)
{
    const std::scoped_lock guard (mNamespacesLock);
    const auto found = mNamespaces.find (namespaceName);
    return found == mNamespaces.end() ? SyncConfigItemMap {} : found->second.mItems;
}

void SyncConfigManager::setItemValue (const std::string& namespaceName, const std::string& key,
                                      const nlohmann::json& value)
{
    const std::scoped_lock guard (mNamespacesLock);
    const auto found = mNamespaces.find (namespaceName);
    if (found == mNamespaces.end())
        return;

    // The item and its count change under one lock and before the write. If save throws, the new
    // value is still in memory and still counted as a change.
    found->second.setItem (key, value, ServiceClock::wallMs());
    ++changeCounts[namespaceName];
    save (found->second);
}

void SyncConfigManager::save (SyncConfigNamespace& space)
{
    try
    {
        space.saveToDb (*mDbStorage);
        unsaved.erase (space.mNamespace);
    }
    catch (...)
    {
        // The name is noted before the exception goes on, so saveUnsaved can pick it up whether or
        // not the caller handles the failure.
        unsaved.insert (space.mNamespace);
        throw;
    }
}

void SyncConfigManager::saveUnsaved()
{
    const std::scoped_lock guard (mNamespacesLock);
    if (unsaved.empty() || tuning.steadyNow() - lastUnsavedAttempt < unsavedRetryPeriod)
        return;

    // Set before the attempt, so a failing database is also left alone for the full retry period.
    lastUnsavedAttempt = tuning.steadyNow();
    // The loop walks a copy because save and the erase below alter unsaved.
    for (const auto& name : std::set<std::string> (unsaved))
    {
        const auto found = mNamespaces.find (name);
        if (found == mNamespaces.end())
        {
            unsaved.erase (name);
            continue;
        }

        try
        {
            save (found->second);
        }
        catch (const std::exception& error)
        {
            // Told once per attempt; the items stay in memory for the next turn.
            std::cout << "Settings of namespace " << name << " could not be stored yet: " << error.what() << std::endl;
        }
    }
}

std::string SyncConfigManager::getLastSyncError()
{
    const std::scoped_lock guard (errorLock);
    return lastError;
}

//==============================================================================
void SyncConfigManager::syncThreadLoop()
{
    // Named for itself: it would otherwise carry the name of the job-pool thread that started it.
    ::pthread_setname_np (::pthread_self(), "SyncConfig");

    while (! mStopThread.load())
    {
        // After a pass the loop turns again without sleeping; mLastSyncTime has just been set, so
        // the next step normally returns false and the thread waits.
        if (syncStep())
            continue;

        std::unique_lock guard (wakeLock);
        wake.wait_for (guard, pollPeriod, [this] { return mStopThread.load(); });
    }
}

bool SyncConfigManager::syncStep()
{
    // This runs ahead of the period test, so failed writes are retried even while no pass is due.
    saveUnsaved();

    if (tuning.steadyNow() - mLastSyncTime < syncPeriod)
        return false;

    std::vector<SyncConfigNamespace> sent;
    std::unordered_map<std::string, std::uint64_t> sentChangeCounts;
    {
        const std::scoped_lock guard (mNamespacesLock);
        for (const auto& [name, space] : mNamespaces)
            if (space.mSyncWithServer && space.mDirty)
                sent.push_back (space);
        // Taken under the same lock as the copies, so an equal count later means no item was set
        // since they were made.
        sentChangeCounts = changeCounts;
    }

    // mLastSyncTime is left alone here. After a quiet spell of more than 120 s, a new change is
    // therefore sent on the next turn.
    if (sent.empty())
        return false;

    // A stable order on the wire, whatever the map's.
    std::sort (sent.begin(), sent.end(),
               [] (const SyncConfigNamespace& a, const SyncConfigNamespace& b) { return a.mNamespace < b.mNamespace; });

    auto error = syncPass (sent, sentChangeCounts);
    {
        const std::scoped_lock guard (errorLock);
        lastError = std::move (error);
    }
    // Set after a failed pass as well, so an unreachable server is tried again after 120 s and not
    // on each poll. The period runs from the end of the pass.
    mLastSyncTime = tuning.steadyNow();
    return true;
}

std::string SyncConfigManager::syncPass (const std::vector<SyncConfigNamespace>& sent,
                                         std::unordered_map<std::string, std::uint64_t> sentChangeCounts)
{
    mOwner.login (false);

    // Each dirty namespace goes out with its full set of items, not just the changed ones, as an
    // object with "items" and "name".
    auto body = nlohmann::json::array();
    for (const auto& space : sent)
        body.push_back ({ { "items", syncConfigItemsToJson (space.mItems) }, { "name", space.mNamespace } });

    const auto url =
        mOwner.mClient.getServiceUrl (VexmoorServiceUrl::userConfigSync).withPOSTData (juce::String (body.dump()));
    juce::var reply;
    if (auto error = mOwner.mClient.performRequest (
            url, juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withHttpRequestCmd ("POST"),
            &reply, VexmoorSignIn::accountSignIn);
        error.isNotEmpty())
        return error.toStdString();

    // The answer belongs to the user whose namespaces were sent, whoever is signed in by now.
    const auto& userId = sent.front().mUserId;
    // The answer is collected completely before anything is merged, so one malformed element
    // rejects it while the local namespaces are still untouched.
    std::vector<SyncConfigNamespace> toApply;

    if (! reply.isArray())
        return "Invalid response";

    for (const auto& element : *reply.getArray())
    {
        if (! element.isObject())
            return "Invalid response";

        SyncConfigNamespace entry;
        entry.mNamespace = element.getProperty ("name", {}).toString().toStdString();
        entry.mUserId = userId;
        try
        {
            if (! element.hasProperty ("items"))
                return "Invalid response";
            // The reply arrives as a juce::var while the item reader takes nlohmann JSON, so the
            // items pass through text and are parsed again under the nesting limit.
            entry.mItems = syncConfigItemsFromJson (
                Sorvik::JsonNestingLimit::parseDocument (juce::JSON::toString (element["items"], true).toStdString()));
        }
        catch (const nlohmann::json::exception&)
        {
            return "Invalid response";
        }
        toApply.push_back (std::move (entry));
    }

    // A sent namespace that the answer leaves out is applied as its own sent copy, so the loop
    // below clears its dirty flag too.
    for (const auto& space : sent)
        if (std::none_of (toApply.begin(), toApply.end(),
                          [&] (const SyncConfigNamespace& entry) { return entry.mNamespace == space.mNamespace; }))
            toApply.push_back (space);

    const std::scoped_lock guard (mNamespacesLock);

    for (const auto& entry : toApply)
    {
        const auto local = mNamespaces.find (entry.mNamespace);
        // The user may have changed during the request. Entries for a namespace no longer loaded,
        // or now loaded for someone else, are dropped.
        if (local == mNamespaces.end() || local->second.mUserId != entry.mUserId)
            continue;

        const auto wasSent =
            std::any_of (sent.begin(), sent.end(),
                         [&] (const SyncConfigNamespace& space) { return space.mNamespace == entry.mNamespace; });
        // For a sent namespace the counts decide: 3 when copied and 4 now means an edit the server
        // has not seen. One that was not sent keeps the dirty flag it has. A name without a count
        // reads as 0 on both sides.
        const auto changedInFlight =
            wasSent ? changeCounts[entry.mNamespace] != sentChangeCounts[entry.mNamespace] : local->second.mDirty;
        auto& space = local->second;

        try
        {
            // Cleared before the merge so that a flag mergeFrom sets is kept, then combined with
            // the edits made in flight.
            space.mDirty = false;
            space.mergeFrom (entry);
            space.mDirty = space.mDirty || changedInFlight;
            save (space);
        }
        catch (const std::exception& failure)
        {
            // What was not stored is sent again in the next pass.
            space.mDirty = true;
            // Returning here leaves the remaining entries unmerged with their flags as they were,
            // so the dirty ones among them go out again as well.
            return std::string ("Settings could not be stored: ") + failure.what();
        }
    }

    return {};
}
