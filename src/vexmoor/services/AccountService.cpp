#include "AccountService.h"

#include <algorithm>

void AccountService::addListener (Listener* listener)
{
    const std::scoped_lock guard (listenersLock);
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void AccountService::removeListener (Listener* listener)
{
    const std::scoped_lock guard (listenersLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

bool AccountService::isRegistered (Listener* listener)
{
    const std::scoped_lock guard (listenersLock);
    return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
}

void AccountService::notifyListeners (Notification kind)
{
    // Called without the lock: a listener may add or remove listeners, or take locks of its own that another
    // thread holds while it removes itself.
    std::vector<Listener*> snapshot;
    {
        const std::scoped_lock guard (listenersLock);
        snapshot = listeners;
    }

    for (auto* listener : snapshot)
        if (isRegistered (listener))
            listener->accountNotification (kind);
}
