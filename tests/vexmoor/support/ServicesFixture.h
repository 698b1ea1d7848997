#pragma once

#include "ExchangeFixture.h"
#include "FakeAccountService.h"

#include "services/AutoLoginManager.h"
#include "services/ServiceClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::test
{
/** The adapter the services copy their configuration from: the fake service's endpoints, a scratch data
    folder for the sign-in file and the fake account. */
class TestPluginInterface final : public VexmoorPluginInterface
{
public:
    TestPluginInterface (Sorvik::ServiceEndpoints endpointsToUse, AccountService& accountToUse)
        : endpoints (std::move (endpointsToUse))
        , account (accountToUse)
    {
    }

    Sorvik::ServiceEndpoints getServiceEndpoints() override
    {
        ++endpointCalls;
        return endpoints;
    }

    AccountService* getAccountService() override
    {
        return &account;
    }

    std::vector<std::string> getExtraSyncedNamespaces() override
    {
        return {};
    }

    std::vector<std::string> getExtraLocalNamespaces() override
    {
        return {};
    }

    Sorvik::ServiceEndpoints endpoints;
    AccountService& account;
    int endpointCalls = 0;
};

/** Counts the action messages a broadcaster delivers, by text. */
struct MessageCounter final : juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override
    {
        messages.add (message);
    }

    int count (const juce::String& text) const
    {
        int n = 0;
        for (const auto& message : messages)
            n += message == text ? 1 : 0;
        return n;
    }

    juce::StringArray messages;
};

/** Delivers what the message thread has queued (this thread is the message thread). */
inline void deliverMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

inline Sorvik::ServiceEndpoints withDataFolder (Sorvik::ServiceEndpoints endpoints, const juce::File& folder)
{
    endpoints.sharedDataFile = folder.getChildFile (".vx").getFullPathName();
    endpoints.databaseFile = folder.getChildFile (".dbvx").getFullPathName();
    return endpoints;
}

/** The fake service and account, a scratch data folder and a clock the test sets; the records start empty. */
struct ServicesFixture : ::testing::Test
{
    ServicesFixture()
    {
        juce::MessageManager::getInstance();
        dataFolder.createDirectory();
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
    }

    ~ServicesFixture() override
    {
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
        dataFolder.getParentDirectory().deleteRecursively();
    }

    /** A manager made through the holder while nobody is signed in to the account, so it sends nothing. */
    std::shared_ptr<AutoLoginManager> makeQuietManager()
    {
        const auto identifier = account.getAccountIdentifier();
        account.setAccountIdentifier ({});
        auto manager = AutoLoginManager::getInstance (&plugin);
        account.setAccountIdentifier (identifier);
        manager->addActionListener (&messages);
        return manager;
    }

    std::vector<RecordedRequest> requestsTo (const std::string& path) const
    {
        std::vector<RecordedRequest> found;
        for (const auto& request : service.requests())
            if (request.path == path)
                found.push_back (request);
        return found;
    }

    SealedUserFile signInFile() const
    {
        return SealedUserFile (juce::File (endpoints.sharedDataFile));
    }

    std::string signInFileText() const
    {
        return signInFile().read().value_or ("<none>");
    }

    static constexpr std::int64_t now = 1900000000000;
    std::int64_t clockMs = now;
    ServiceClock::ScopedOverride clock { [this] { return clockMs; } };

    FakeExchangeService service;
    FakeAccountService account;
    juce::File dataFolder = juce::File::createTempFile ("services").getChildFile ("ORV/Kestrune");
    Sorvik::ServiceEndpoints endpoints = withDataFolder (endpointsFor (service.baseUrl()), dataFolder);
    TestPluginInterface plugin { endpoints, account };
    MessageCounter messages;
};
/** The services pointed at a loopback port that refuses every connection, with an account signed in. */
struct RefusedServices
{
    RefusedServices()
    {
        juce::MessageManager::getInstance();
        account.setAccountIdentifier ("ann@example.com");
        manager = AutoLoginManager::getInstance (&plugin);
        VexmoorSignIn::accountSignIn.setFromToken (makeExchangeToken ("account-7", 4102444800), "ann@example.com",
                                                   "Ann");
        VexmoorSignIn::accountSignIn.setIdentity (plugin.endpoints.productVersion);
    }

    ~RefusedServices()
    {
        manager.reset();
        VexmoorSignIn::accountSignIn.clear();
        folder.deleteRecursively();
    }

    const RefusingPort nobody;
    FakeAccountService account;
    const juce::File folder = juce::File::createTempFile ("refused");
    TestPluginInterface plugin {
        withDataFolder (endpointsFor ("http://127.0.0.1:" + std::to_string (nobody.port())), folder), account
    };
    std::shared_ptr<AutoLoginManager> manager;
};
} // namespace kestrune::test
