#pragma once

#include "services/AccountService.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kestrune::test
{
/**
    An account service the test drives: the identifier and token are what the test set, obtaining a token
    answers from the test's script (success by default) and can be held until the test releases it, and
    notify fires the listeners on whichever thread calls it. Every operation is counted.
*/
class FakeAccountService final : public AccountService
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

    /** Tells the listeners on the calling thread. */
    void notify (Notification kind);

    int identifierCalls() const;
    int tokenCalls() const;
    int obtainCalls() const;

private:
    mutable std::mutex lock;
    std::condition_variable released;
    juce::String identifier;
    juce::String token;
    std::deque<ObtainResult> script;
    bool holding = false;
    int waiting = 0;
    std::atomic<int> identifierCount { 0 }, tokenCount { 0 }, obtainCount { 0 };
};
} // namespace kestrune::test
