#include "FakeAccountService.h"

namespace kestrune::test
{
juce::String FakeAccountService::getAccountIdentifier()
{
    ++identifierCount;
    const std::scoped_lock guard (lock);
    return identifier;
}

juce::String FakeAccountService::getAccessToken()
{
    ++tokenCount;
    const std::scoped_lock guard (lock);
    return token;
}

juce::String FakeAccountService::obtainAccessToken()
{
    ++obtainCount;

    if (duringObtain)
        duringObtain();

    std::unique_lock guard (lock);
    ++waiting;
    released.wait (guard, [this] { return ! holding; });
    --waiting;

    if (script.empty())
        return {};

    const auto result = script.front();
    script.pop_front();

    if (result.error.isEmpty() && result.freshToken.isNotEmpty())
        token = result.freshToken;

    return result.error;
}

void FakeAccountService::setAccountIdentifier (const juce::String& newIdentifier)
{
    const std::scoped_lock guard (lock);
    identifier = newIdentifier;
}

void FakeAccountService::setAccessToken (const juce::String& newToken)
{
    const std::scoped_lock guard (lock);
    token = newToken;
}

void FakeAccountService::scriptObtain (ObtainResult result)
{
    const std::scoped_lock guard (lock);
    script.push_back (std::move (result));
}

void FakeAccountService::holdObtain()
{
    const std::scoped_lock guard (lock);
    holding = true;
}

void FakeAccountService::releaseObtain()
{
    {
        const std::scoped_lock guard (lock);
        holding = false;
    }
    released.notify_all();
}

int FakeAccountService::obtainsWaiting() const
{
    const std::scoped_lock guard (lock);
    return waiting;
}

void FakeAccountService::notify (Notification kind)
{
    notifyListeners (kind);
}

int FakeAccountService::identifierCalls() const
{
    return identifierCount.load();
}

int FakeAccountService::tokenCalls() const
{
    return tokenCount.load();
}

int FakeAccountService::obtainCalls() const
{
    return obtainCount.load();
}
} // namespace kestrune::test
