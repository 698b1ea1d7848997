#include "AutoLoginManager.h"

#include "ServiceClock.h"
#include "SyncConfigManager.h"
#include "api/VexmoorHeaderExchange.h"
#include "core/codecs/JsonNestingLimit.h"
#include "core/exchange/VexmoorSignIn.h"

#include <limits>
#include <optional>

struct AutoLoginManager::AutoLoginManagerMakeSharedEnabler final : AutoLoginManager
{
    explicit AutoLoginManagerMakeSharedEnabler (VexmoorPluginInterface& plugin)
        : AutoLoginManager (plugin)
    {
    }
};

std::shared_ptr<AutoLoginManager> AutoLoginManager::getInstance (VexmoorPluginInterface* plugin)
{
    const std::scoped_lock guard (instanceMutex);

    if (auto live = instance.lock())
        return live;

    jassert (plugin != nullptr);
    std::shared_ptr<AutoLoginManager> made = std::make_shared<AutoLoginManagerMakeSharedEnabler> (*plugin);
    instance = made;
    return made;
}

AutoLoginManager::AutoLoginManager (VexmoorPluginInterface& plugin)
    : AnnouncementManager (*this)
    , DownloadableContentManager (*this)
    , PopularPacksManager (*this)
    , ProductDataBroadcastManager (*this)
    , mClient (plugin.getServiceEndpoints())
    , mAccountService (plugin.getAccountService())
    , mExtraLocalNamespaces (plugin.getExtraLocalNamespaces())
    , mExtraSyncedNamespaces (plugin.getExtraSyncedNamespaces())
    , signInFile (juce::File (mClient.getEndpoints().sharedDataFile))
{
    if (mClient.getEndpoints().sharedDataFile.isNotEmpty())
        restoreSignIn (signInFile);

    login (true);

    if (mAccountService != nullptr)
        mAccountService->addListener (this);
}

AutoLoginManager::~AutoLoginManager()
{
    {
        const std::scoped_lock guard (settingsWaitLock);
        closing = true;
    }
    settingsWaitWake.notify_all();

    if (settingsWait.joinable())
        settingsWait.join();

    if (mAccountService != nullptr)
        mAccountService->removeListener (this);

    // The content managers' jobs point at their bases: no job may run once this destructor has passed here. They
    // also reach the settings through the slot, so the slot is emptied only after them, and under its lock, since a
    // job that was running could have filled it a moment ago.
    mJobPool.removeAllJobs (true, 5000);

    std::shared_ptr<SyncConfigManager> settings;
    {
        const std::scoped_lock guard (mSyncConfigLock);
        mSettingsMade.store (nullptr, std::memory_order_release);
        settings = std::move (mSyncConfigManager);
    }
    // Its worker may ask for the slot as it ends, so it is closed outside the lock.
    settings.reset();
}

void AutoLoginManager::openSettingsSoon (std::chrono::milliseconds settle)
{
    const std::scoped_lock guard (settingsWaitLock);

    if (settingsAsked || closing)
        return;

    settingsAsked = true;
    const auto due = madeAt + settle;

    if (std::chrono::steady_clock::now() >= due)
        return addSettingsJob();

    // A thread of its own waits: the pool's one thread also runs the content checks, which must not wait behind it.
    settingsWait = std::thread (
        [this, due]
        {
            std::unique_lock lock (settingsWaitLock);

            if (! settingsWaitWake.wait_until (lock, due, [this] { return closing; }))
                addSettingsJob();
        });
}

void AutoLoginManager::openSettingsNow()
{
    if (madeSettings() != nullptr)
        return;

    const std::scoped_lock guard (settingsWaitLock);

    if (closing || settingsOpening.load())
        return;

    addSettingsJob();
}

void AutoLoginManager::addSettingsJob()
{
    settingsOpening.store (true, std::memory_order_release);

    // The job does not keep the services alive: their destructor drops it while it waits and waits for it while it
    // runs. Holding them from the job would let them outlive the last instance (and the host's JUCE with its
    // timers) or be destroyed on their own pool's thread.
    mJobPool.addJob (
        [this]
        {
            try
            {
                SyncConfigManager::getOrCreate (*this);
            }
            catch (const std::exception&)
            {
                // Background work shows nothing; the next use of the settings tries again.
            }

            settingsOpening.store (false, std::memory_order_release);
        });
}

void AutoLoginManager::restoreSignIn (const SealedUserFile& file)
{
    const auto text = file.read();
    if (! text.has_value())
        return;

    const auto plain = juce::String::fromUTF8 (text->data(), (int) text->size());
    if (! plain.containsChar ('|'))
        return;

    juce::StringArray fields;
    fields.addTokens (plain, "|", "");

    // Only our own code writes the file; the flag is compared in lower case as the format has it.
    const bool anonymous = fields.size() < 5 || fields[4].toLowerCase() == "true";
    const auto userName = fields.size() >= 4 ? fields[3] : juce::String();

    if (fields.size() >= 2)
    {
        VexmoorSignIn::accountSignIn.setFromToken (fields[0], fields[1], userName);
        if (! anonymous)
            VexmoorSignIn::userSignIn.setFromToken (fields[0], fields[1], userName);
    }

    if (fields.size() >= 3)
        VexmoorSignIn::accountSignIn.setIdentity (fields[2]);
}

void AutoLoginManager::login (bool ignoreExpiry)
{
    const std::scoped_lock guard (mLoginLock);

    const auto accountName = mAccountService != nullptr ? mAccountService->getAccountIdentifier() : juce::String();
    const auto held = VexmoorSignIn::accountSignIn.snapshot();

    if (accountName.isEmpty())
    {
        if (held.mAccountName.isNotEmpty())
        {
            VexmoorSignIn::accountSignIn.clear();
            checkUserIdChanged();
        }
        return;
    }

    bool needed = accountName != held.mAccountName || mClient.getEndpoints().productVersion != held.mIdentity
                  || held.mUserName.isEmpty();

    if (! ignoreExpiry)
    {
        const bool hasLogin = held.mToken.isNotEmpty() && held.mUserId.isNotEmpty() && held.mAccountName.isNotEmpty();
        needed = needed || ! hasLogin || ServiceClock::wallMs() + exchangeTokenMarginMs >= held.mExpiryMs;
    }

    if (! needed)
        return;

    VexmoorSignIn::accountSignIn.clear();
    exchangeToken (accountName);
    checkUserIdChanged();
}

bool AutoLoginManager::exchangeToken (const juce::String& accountName)
{
    if (mAccountService == nullptr)
        return false;

    const auto payload = decodeJwtPayload (mAccountService->getAccessToken());
    const auto expiry = payload.getDynamicObject() != nullptr ? payload["exp"] : juce::var();
    // Seconds checked before they become milliseconds: an "exp" too large to convert is no expiry to trust.
    const auto seconds =
        (expiry.isInt() || expiry.isInt64()) ? std::optional<juce::int64> ((juce::int64) expiry) : std::nullopt;
    constexpr auto largestSeconds = std::numeric_limits<juce::int64>::max() / 1000;
    const bool reusable = seconds.has_value() && *seconds <= largestSeconds && *seconds >= -largestSeconds
                          && *seconds * 1000 > ServiceClock::wallMs() + accountTokenMarginMs;

    if (! reusable)
    {
        // Not listening meanwhile: a notification the renewal causes must not come back into this login.
        mAccountService->removeListener (this);
        const auto error = mAccountService->obtainAccessToken();
        mAccountService->addListener (this);

        if (error.isNotEmpty())
            return false;
    }

    // An empty POST; the token comes back in a reply header, which JUCE's streams may not show whole.
    const auto url = mClient.getServiceUrl (VexmoorServiceUrl::loginV2);
    const auto exchange = VexmoorHeaderExchange::send (
        url.toString (true), "POST", mClient.buildRequestHeaders (url, mAccountService->getAccessToken(), false),
        mClient.getEndpoints().connectionTimeoutMs, mClient.getEndpoints().requestDeadlineMs,
        VexmoorClient::maxReplyBytes);

    if (! exchange.received || exchange.status != 201)
        return false;

    const auto authorization = exchange.headers["authorization"];
    if (! authorization.startsWith ("Bearer "))
        return false;

    const auto token = authorization.substring (7);
    const auto reply = Sorvik::JsonNestingLimit::parse (exchange.body.toString());

    juce::String userName;
    bool anonymous = true;
    if (const auto* object = reply.getDynamicObject())
    {
        userName = object->getProperty ("username").toString();
        anonymous = ! object->hasProperty ("anon") || static_cast<bool> (object->getProperty ("anon"));
    }

    VexmoorSignIn::accountSignIn.setFromToken (token, accountName, userName);
    VexmoorSignIn::accountSignIn.setIdentity (mClient.getEndpoints().productVersion);

    if (! anonymous)
        VexmoorSignIn::userSignIn.setFromToken (token, accountName, userName);

    return true;
}

void AutoLoginManager::checkUserIdChanged()
{
    const auto account = VexmoorSignIn::accountSignIn.snapshot();
    const bool hasLogin =
        account.mToken.isNotEmpty() && account.mUserId.isNotEmpty() && account.mAccountName.isNotEmpty();

    if (! hasLogin && signInFile.getFile().existsAsFile())
    {
        signInFile.remove();
    }
    else
    {
        const auto userName = VexmoorSignIn::userSignIn.getUserName();
        const bool anonymous = account.mUserName.isEmpty() || account.mUserName != userName;
        const auto text = account.mToken + "|" + account.mAccountName + "|" + account.mIdentity + "|"
                          + account.mUserName + "|" + (anonymous ? "true" : "false");

        // A file that cannot be written costs only the next start's sign-in; the records stay valid.
        signInFile.write (text.toStdString());
    }

    sendActionMessage ("USER_ID_CHANGED");
}

void AutoLoginManager::accountNotification (AccountService::Notification kind)
{
    if (kind == AccountService::Notification::signedOut)
        VexmoorSignIn::userSignIn.clear();

    login (true);

    if (kind != AccountService::Notification::signedIn)
        return;

    if (DownloadableContentManager::mCheckRequested)
        requestDownloadableContentCheck (true);

    if (AnnouncementManager::mCheckRequested)
        requestNotificationCheck (true);

    if (PopularPacksManager::mCheckRequested)
        requestPopularPacksCheck (true);

    if (ProductDataBroadcastManager::mCheckRequested)
        requestAssistantBroadcastDataCheck (true);
}
