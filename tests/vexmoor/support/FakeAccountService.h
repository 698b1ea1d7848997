#pragma once

#include "services/InteractiveAccountService.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrune::test
{
/**
    An account service the test drives: the identifier and token are what the test set, obtaining a token
    answers from the test's script (success by default) and can be held until the test releases it, and
    notify fires the listeners on whichever thread calls it. An interactive sign-in answers from its own script
    (held, like obtaining, until released when the test asks), and signing out forgets the identifier. Every
    operation is counted.
*/
class FakeAccountService final : public InteractiveAccountService
{
public:
    struct ObtainResult
    {
        /** Empty for success. */
        juce::String error;
        /** Becomes the current token on success, when not empty. */
        juce::String freshToken;
    };

    juce::String getAccountIdentifier() override;
    juce::String getAccessToken() override;
    juce::String obtainAccessToken() override;
    juce::String signIn() override;
    void signOut() override;

    void setAccountIdentifier (const juce::String& identifier);
    void setAccessToken (const juce::String& token);

    /** The next obtainAccessToken answers with this; once the script runs out it succeeds unchanged. */
    void scriptObtain (ObtainResult result);

    /** From now on obtainAccessToken waits until releaseObtain; callers in the wait are counted. */
    void holdObtain();
    void releaseObtain();
    int obtainsWaiting() const;

    /** Runs inside every obtainAccessToken, before it answers (to look at what the caller did first). */
    std::function<void()> duringObtain;

    struct SignInResult
    {
        /** Empty for success. */
        juce::String error;
        /** Who is signed in afterwards, on success. */
        juce::String identifier;
    };

    /** The next signIn answers with this; once the script runs out it fails with "no sign-in scripted". A
        success sets the identifier and tells the listeners "signed in" on the signing thread. */
    void scriptSignIn (SignInResult result);

    /** From now on signIn waits until releaseSignIn; callers in the wait are counted. */
    void holdSignIn();
    void releaseSignIn();
    int signInsWaiting() const;

    /** Tells the listeners on the calling thread. */
    void notify (Notification kind);

    int identifierCalls() const;
    int tokenCalls() const;
    int obtainCalls() const;
    int signInCalls() const;
    int signOutCalls() const;
    /** The thread of the last signIn or signOut. */
    std::thread::id lastAccountActionThread() const;

private:
    mutable std::mutex lock;
    std::condition_variable released;
    juce::String identifier;
    juce::String token;
    std::deque<ObtainResult> script;
    bool holding = false;
    int waiting = 0;
    std::deque<SignInResult> signInScript;
    bool holdingSignIn = false;
    int signInWaiting = 0;
    std::thread::id actionThread;
    std::atomic<int> identifierCount { 0 }, tokenCount { 0 }, obtainCount { 0 }, signInCount { 0 }, signOutCount { 0 };
};
} // namespace kestrune::test
