#pragma once

#include "extensions/juce/PluginProperties.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <optional>

/**
    Asks the maker's version service for the latest release and its changelog, on a thread of its own, and
    tells its listeners (the update view and the sidebar's badge) when a refresh ends; they read the results
    on the message thread.

    One instance per process while some view holds it. A refresh's requests and results live in state that
    the refresh job shares, so releasing the last holder never waits for a request in flight: the request is
    cancelled, and the job's thread is joined by a thread of its own once the job has returned. A late reply
    therefore reaches only listeners still registered.
*/
class PluginVersionChecker
{
public:
    static constexpr const char* versionPath = "/license_service/api/version/3";
    static constexpr const char* changelogPath = "/license_service/api/version/3/changelog";
    static constexpr const char* changelogErrorText =
        "There was an error getting the changelog from the update server.";
    static constexpr int connectionTimeoutMs = 5000;
    static constexpr int maxRedirects = 5;
    /** A larger reply counts as a failed request. */
    static constexpr int maxReplyBytes = 1024 * 1024;

    enum UpdateState
    {
        upToDate = 0,
        updateAvailable = 1,
        betaVersion = 2,
        noVersionKnown = 3
    };

    ~PluginVersionChecker();

    /** The live instance, or a new one whose first refresh is queued at once. */
    static std::shared_ptr<PluginVersionChecker> getInstance();

    /** Where instances made from now on reach the service; without a value, the plug-in's own endpoints.
        Tests and tools point it at a loopback service, or give an empty base URL: no service at all. */
    static void setEndpointsForNewInstances (std::optional<Sorvik::ServiceEndpoints> endpoints);

    /** Queues a refresh unless one is queued or running. */
    void asyncRefresh();
    bool isRefreshing() const noexcept;

    /** Each listener is notified once per refresh that ends while it is registered; added at most once. */
    void addListener (juce::AsyncUpdater* listener);
    void removeListener (juce::AsyncUpdater* listener);

    juce::String getLatestVersion() const;
    juce::String getInstalledVersion() const;
    juce::String getLastUpdateSummary() const;
    juce::String getChangelogContent() const;
    const Sorvik::ServiceEndpoints& getEndpoints() const noexcept
    {
        return endpoints;
    }

    /** 3 without a latest version; otherwise by natural comparison of installed with latest: 0 equal,
        1 older (an update exists), 2 newer (a beta). */
    static int computeUpdateState (const juce::String& installedVersion, const juce::String& latestVersion);
    int getUpdateState() const;

private:
    struct State;
    class MakeSharedEnabler;

    PluginVersionChecker (const Sorvik::ServiceEndpoints& endpoints, const juce::String& installedVersion);

    const Sorvik::ServiceEndpoints endpoints;
    const std::shared_ptr<State> state;
    std::unique_ptr<juce::ThreadPool> pool;
};
