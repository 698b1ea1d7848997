#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

/**
    The user's account: who is signed in, the account's access token, and notice when someone signs in or
    out. The exchange accepts the account's access token only at its sign-in endpoints, which hand out the
    exchange's own token.

    Every operation may be called from any thread. The service must outlive everything that holds a pointer
    to it (exchange managers, the automatic sign-in).
*/
class AccountService
{
public:
    enum class Notification
    {
        signedIn,
        signedOut
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called on a thread of the service's choosing, never under the service's own locks. */
        virtual void accountNotification (Notification kind) = 0;
    };

    virtual ~AccountService() = default;

    /** The signed-in account's identifier; empty when nobody is signed in. */
    virtual juce::String getAccountIdentifier() = 0;

    /** The current access token: three dot-separated parts, the middle one a Base64-encoded JSON object with
        an integer "exp" (seconds since 1970). Empty when none is held. */
    virtual juce::String getAccessToken() = 0;

    /** Obtains a fresh access token for the signed-in account; blocks until done. Returns empty on success
        (getAccessToken then yields the new token), else a text for the user. */
    virtual juce::String obtainAccessToken() = 0;

    /** Adding a listener that is already registered changes nothing. */
    void addListener (Listener* listener);

    /** A listener removed while a notification to it is under way on another thread still receives that
        one call. */
    void removeListener (Listener* listener);

protected:
    /** Tells each registered listener, on the calling thread, in the order they were added. */
    void notifyListeners (Notification kind);

private:
    bool isRegistered (Listener* listener);

    std::mutex listenersLock;
    std::vector<Listener*> listeners;
};
