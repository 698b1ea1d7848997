#include "PluginVersionChecker.h"

#include "core/codecs/JsonNestingLimit.h"
#include "extensions/juce/StreamDeadline.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
/** A text that one thread replaces while others read it: each reader gets the old or the new one whole. */
class AtomicText
{
public:
    explicit AtomicText (const juce::String& initial = {})
        : text (std::make_shared<const juce::String> (initial))
    {
    }
    juce::String get() const
    {
        return *text.load();
    }
    void set (const juce::String& newText)
    {
        text.store (std::make_shared<const juce::String> (newText));
    }

private:
    std::atomic<std::shared_ptr<const juce::String>> text;
};

/** A member of a reply as text: strings as they are, other values in their JSON form, absent or null empty. */
juce::String memberText (const nlohmann::json& object, const char* name)
{
    const auto found = object.find (name);

    if (found == object.end() || found->is_null())
        return {};

    if (found->is_string())
        return juce::String::fromUTF8 (found->get_ref<const std::string&>().c_str());

    return juce::String::fromUTF8 (found->dump().c_str());
}

juce::SpinLock instanceLock;
std::weak_ptr<PluginVersionChecker> weakInstance;
std::optional<Sorvik::ServiceEndpoints> endpointsOverride;
} // namespace

//==============================================================================
struct PluginVersionChecker::State
{
    State (const Sorvik::ServiceEndpoints& endpoints, const juce::String& installed)
        : serviceSet (endpoints.serviceBaseUrl.isNotEmpty())
        , requestDeadlineMs (endpoints.requestDeadlineMs)
        , versionUrl (endpoints.serviceBaseUrl + versionPath)
        , changelogUrl (endpoints.serviceBaseUrl + changelogPath)
        , latestVersion (installed)
        , installedVersion (installed)
    {
    }

    /** The reply's JSON object, or nothing when no stream opened, the status was not 200, the body was
        larger than maxReplyBytes or not a JSON object, or the checker was released meanwhile. */
    std::optional<nlohmann::json> fetchObject (const juce::String& url);
    void refresh();
    void notifyListeners();

    /** Without a base URL there is no service to ask: every request fails at once. */
    const bool serviceSet;
    /** Each request as a whole (the endpoint record's deadline): JUCE's timeout alone lets a dripping reply run
        on. */
    const int requestDeadlineMs;
    const juce::String versionUrl, changelogUrl;
    AtomicText latestVersion, installedVersion, lastUpdateSummary, changelogContent;
    std::atomic<bool> refreshing { false };

    juce::CriticalSection listenerLock;
    juce::Array<juce::AsyncUpdater*> listeners;

    /** Guards the request in flight and the closing flag. */
    std::mutex jobLock;
    juce::WebInputStream* inFlight = nullptr;
    bool closing = false;
};

namespace
{
/** The threads that join the pools of released checkers. They are joined, never detached: a host may unload the
    plug-in right after closing it, and a thread still running then would run in unmapped code. */
class OrphanJoiners
{
public:
    ~OrphanJoiners()
    {
        const std::lock_guard lock (mutex);

        for (auto& joiner : joiners)
            joiner.thread.join();
    }

    /** Joins the pool on a thread of its own; the caller never waits for a request. */
    void join (std::unique_ptr<juce::ThreadPool> pool)
    {
        const std::lock_guard lock (mutex);

        // Those that have finished are joined at once; none waits.
        for (auto it = joiners.begin(); it != joiners.end();)
        {
            if (it->finished->load())
            {
                it->thread.join();
                it = joiners.erase (it);
            }
            else
            {
                ++it;
            }
        }

        auto finished = std::make_shared<std::atomic<bool>> (false);
        joiners.push_back ({ std::thread (
                                 [p = std::move (pool), finished]() mutable
                                 {
                                     p.reset();
                                     finished->store (true);
                                 }),
                             finished });
    }

private:
    struct Joiner
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    std::mutex mutex;
    std::vector<Joiner> joiners;
};

OrphanJoiners& orphanJoiners()
{
    static OrphanJoiners joiners;
    return joiners;
}
} // namespace

std::optional<nlohmann::json> PluginVersionChecker::State::fetchObject (const juce::String& url)
{
    if (! serviceSet)
        return std::nullopt;

    juce::WebInputStream stream (juce::URL (url), false);
    stream.withExtraHeaders ("Content-Type: application/json")
        .withConnectionTimeout (connectionTimeoutMs)
        .withNumRedirectsToFollow (maxRedirects);

    {
        const std::lock_guard lock (jobLock);

        if (closing)
            return std::nullopt;

        inFlight = &stream;
    }

    const struct Release
    {
        State& state;
        ~Release()
        {
            const std::lock_guard lock (state.jobLock);
            state.inFlight = nullptr;
        }
    } release { *this };

    Sorvik::juce_ext::StreamDeadline deadline (stream, requestDeadlineMs);

    if (! stream.connect (nullptr) || stream.getStatusCode() != 200)
        return std::nullopt;

    juce::MemoryOutputStream body;
    char buffer[8192];

    for (;;)
    {
        const auto read = stream.read (buffer, (int) sizeof (buffer));

        if (read <= 0)
            break;

        if ((int) body.getDataSize() + read > maxReplyBytes)
            return std::nullopt;

        body.write (buffer, (size_t) read);
    }

    // Asked only once the watchdog can no longer cancel; a body cut short or at the deadline is no reply.
    if (deadline.stop() || stream.isError())
        return std::nullopt;

    auto parsed = Sorvik::JsonNestingLimit::parseDocument (
        std::string_view (static_cast<const char*> (body.getData()), body.getDataSize()));

    // The service answers with objects; anything else is no answer.
    if (parsed.is_discarded() || ! parsed.is_object())
        return std::nullopt;

    return parsed;
}

void PluginVersionChecker::State::refresh()
{
    if (const auto reply = fetchObject (versionUrl))
        latestVersion.set (memberText (*reply, "version"));

    if (const auto reply = fetchObject (changelogUrl))
    {
        lastUpdateSummary.set (memberText (*reply, "lastUpdateSummary"));
        changelogContent.set (memberText (*reply, "content"));
    }
    else
    {
        lastUpdateSummary.set (changelogErrorText);
        changelogContent.set (changelogErrorText);
    }

    notifyListeners();
}

void PluginVersionChecker::State::notifyListeners()
{
    // Triggered under the lock: a view removing itself waits here, so none is triggered once it is gone.
    for (int i = 0;; ++i)
    {
        const juce::ScopedLock lock (listenerLock);

        if (i >= listeners.size())
            break;

        listeners.getUnchecked (i)->triggerAsyncUpdate();
    }
}

//==============================================================================
class PluginVersionChecker::MakeSharedEnabler : public PluginVersionChecker
{
public:
    MakeSharedEnabler (const Sorvik::ServiceEndpoints& e, const juce::String& installed)
        : PluginVersionChecker (e, installed)
    {
    }
};

PluginVersionChecker::PluginVersionChecker (const Sorvik::ServiceEndpoints& endpointsToUse,
                                            const juce::String& installedVersion)
    : endpoints (endpointsToUse)
    , state (std::make_shared<State> (endpointsToUse, installedVersion))
    , pool (std::make_unique<juce::ThreadPool> (1))
{
}

PluginVersionChecker::~PluginVersionChecker()
{
    std::unique_ptr<juce::ThreadPool> idlePool, orphanedPool;

    {
        const std::lock_guard lock (state->jobLock);
        state->closing = true;

        if (state->inFlight != nullptr)
            state->inFlight->cancel();

        // A job still queued or running: its pool is joined on a thread of its own, so the message thread never
        // waits for a request, and before the plug-in can be unloaded.
        if (state->refreshing.load())
            orphanedPool = std::move (pool);
        else
            idlePool = std::move (pool);
    }

    if (orphanedPool != nullptr)
        orphanJoiners().join (std::move (orphanedPool));

    idlePool.reset();
}

std::shared_ptr<PluginVersionChecker> PluginVersionChecker::getInstance()
{
    const juce::SpinLock::ScopedLockType lock (instanceLock);

    if (auto instance = weakInstance.lock())
        return instance;

    const auto endpoints = endpointsOverride.value_or (Sorvik::PluginProperties::getInstance()->getServiceEndpoints());
    const auto installed = juce::String (Sorvik::PluginProperties::getInstance()->getDatedVersionText());
    std::shared_ptr<PluginVersionChecker> instance = std::make_shared<MakeSharedEnabler> (endpoints, installed);
    instance->asyncRefresh();
    weakInstance = instance;
    return instance;
}

void PluginVersionChecker::setEndpointsForNewInstances (std::optional<Sorvik::ServiceEndpoints> newEndpoints)
{
    const juce::SpinLock::ScopedLockType lock (instanceLock);
    endpointsOverride = std::move (newEndpoints);
}

void PluginVersionChecker::asyncRefresh()
{
    if (state->refreshing.exchange (true))
        return;

    pool->addJob (
        [shared = state]
        {
            shared->refresh();
            const std::lock_guard lock (shared->jobLock);
            shared->refreshing = false;
        });
}

bool PluginVersionChecker::isRefreshing() const noexcept
{
    return state->refreshing.load();
}

void PluginVersionChecker::addListener (juce::AsyncUpdater* listener)
{
    const juce::ScopedLock lock (state->listenerLock);
    state->listeners.addIfNotAlreadyThere (listener);
}

void PluginVersionChecker::removeListener (juce::AsyncUpdater* listener)
{
    const juce::ScopedLock lock (state->listenerLock);
    state->listeners.removeAllInstancesOf (listener);
}

juce::String PluginVersionChecker::getLatestVersion() const
{
    return state->latestVersion.get();
}

juce::String PluginVersionChecker::getInstalledVersion() const
{
    return state->installedVersion.get();
}

juce::String PluginVersionChecker::getLastUpdateSummary() const
{
    return state->lastUpdateSummary.get();
}

juce::String PluginVersionChecker::getChangelogContent() const
{
    return state->changelogContent.get();
}

int PluginVersionChecker::computeUpdateState (const juce::String& installedVersion, const juce::String& latestVersion)
{
    if (latestVersion.isEmpty())
        return noVersionKnown;

    const auto c = installedVersion.compareNatural (latestVersion, false);
    return c == 0 ? upToDate : c < 0 ? updateAvailable : betaVersion;
}

int PluginVersionChecker::getUpdateState() const
{
    return computeUpdateState (getInstalledVersion(), getLatestVersion());
}
