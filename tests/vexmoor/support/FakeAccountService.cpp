/*
 * Plays an account service from two queues of prepared answers, one for obtaining a token and one
 * for signing in. Both calls wait on the same condition variable until the test lifts their hold,
 * then take the front of their queue under the lock and apply a success to the stored token or
 * identifier. One mutex guards that state, while the call counts are atomics raised before it is
 * taken, so a count includes calls still held. Listeners are told only once the lock has been let
 * go.
 */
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

    // Runs before the lock is taken, so the hook can call this object's own getters without
    // deadlocking.
    if (duringObtain)
        duringObtain();

    std::unique_lock guard (lock);
    // Raised under the lock that the wait gives up, so a test that sees a caller counted here
    // knows it is already waiting.
    ++waiting;
    released.wait (guard, [this] { return ! holding; });
    --waiting;

    // Read after the wait, so an answer scripted while the call is held is still used.
    if (script.empty())
        return {};

    const auto result = script.front();
    script.pop_front();

    if (result.error.isEmpty() && result.freshToken.isNotEmpty())
        token = result.freshToken;

    return result.error;
}

juce::String FakeAccountService::signIn()
{
    ++signInCount;
    std::unique_lock guard (lock);
    actionThread = std::this_thread::get_id();
    ++signInWaiting;
    released.wait (guard, [this] { return ! holdingSignIn; });
    --signInWaiting;

    if (signInScript.empty())
        return "no sign-in scripted";

    const auto result = signInScript.front();
    signInScript.pop_front();

    if (result.error.isNotEmpty())
        return result.error;

    identifier = result.identifier;
    // The mutex is not recursive: a listener asking for the identifier would deadlock if it were
    // still held. The identifier is set first, so that listener reads the new one.
    guard.unlock();
    notifyListeners (Notification::signedIn);
    return {};
}

void FakeAccountService::signOut()
{
    ++signOutCount;
    bool wasSignedIn = false;
    {
        const std::scoped_lock guard (lock);
        actionThread = std::this_thread::get_id();
        wasSignedIn = identifier.isNotEmpty();
        identifier.clear();
        token.clear();
    }

    // A second sign-out in a row finds no identifier and tells nobody, though it is still counted.
    if (wasSignedIn)
        notifyListeners (Notification::signedOut);
}

void FakeAccountService::scriptSignIn (SignInResult result)
{
    const std::scoped_lock guard (lock);
    signInScript.push_back (std::move (result));
}

void FakeAccountService::holdSignIn()
{
    const std::scoped_lock guard (lock);
    holdingSignIn = true;
}

void FakeAccountService::releaseSignIn()
{
    {
        const std::scoped_lock guard (lock);
        holdingSignIn = false;
    }
    // Both kinds of call wait on this variable, so waking a single waiter could pick one whose own
    // hold is still on.
    released.notify_all();
}

int FakeAccountService::signInsWaiting() const
{
    const std::scoped_lock guard (lock);
    return signInWaiting;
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

int FakeAccountService::signInCalls() const
{
    return signInCount.load();
}

int FakeAccountService::signOutCalls() const
{
    return signOutCount.load();
}

std::thread::id FakeAccountService::lastAccountActionThread() const
{
    const std::scoped_lock guard (lock);
    return actionThread;
}
} // namespace kestrune::test
