// What every background request pays for calling AutoLoginManager::login (false) first when nothing needs
// doing, beside its floor: one uncontended mutex lock and one clock read in the same run.

#include "core/exchange/VexmoorSignIn.h"
#include "services/AutoLoginManager.h"
#include "services/ServiceClock.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace
{
/** An account that stays signed in and never needs a new token. */
class SignedInAccount final : public AccountService
{
public:
    juce::String getAccountIdentifier() override
    {
        return "ann@example.com";
    }
    juce::String getAccessToken() override
    {
        return {};
    }
    juce::String obtainAccessToken() override
    {
        return "not in this benchmark";
    }
};

class Plugin final : public VexmoorPluginInterface
{
public:
    Sorvik::ServiceEndpoints getServiceEndpoints() override
    {
        Sorvik::ServiceEndpoints endpoints;
        endpoints.productType = "kestrune";
        endpoints.productVersion = "3.1.1 2025.12";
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

    SignedInAccount account;
};

/** A token for "member-3" valid until 2100, made as the service makes them (base64url payload). */
juce::String validToken()
{
    const std::string payload = R"({"sub":"member-3","exp":4102444800})";
    auto encoded = juce::Base64::toBase64 (payload.data(), payload.size())
                       .replaceCharacter ('+', '-')
                       .replaceCharacter ('/', '_')
                       .trimCharactersAtEnd ("=");
    return "eyJhbGciOiJIUzI1NiJ9." + encoded + ".c2ln";
}

void loginWithNothingToDo (benchmark::State& state)
{
    juce::MessageManager::getInstance();
    Plugin plugin;
    VexmoorSignIn::accountSignIn.setFromToken (validToken(), "ann@example.com", "Ann");
    VexmoorSignIn::accountSignIn.setIdentity ("3.1.1 2025.12");
    const auto manager = AutoLoginManager::getInstance (&plugin);

    for (auto _ : state)
        manager->login (false);

    VexmoorSignIn::accountSignIn.clear();
}
BENCHMARK (loginWithNothingToDo);

void mutexLockAndClockRead (benchmark::State& state)
{
    std::mutex lock;
    for (auto _ : state)
    {
        const std::scoped_lock guard (lock);
        benchmark::DoNotOptimize (ServiceClock::wallMs());
    }
}
BENCHMARK (mutexLockAndClockRead);
} // namespace
