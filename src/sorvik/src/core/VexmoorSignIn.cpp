/*
 * Keeps two pairs of user id and name in process-wide storage, one for the signed-in account and
 * one for the anonymous session, each behind its own mutex. The id is read from the signed-in pair
 * alone, while the name is looked for in the anonymous pair first.
 */
#include "VexmoorSignIn.h"

#include <mutex>

namespace
{
struct Session
{
    std::string userId;
    std::string userName;
    mutable std::mutex lock;

    void set (const std::string& id, const std::string& name)
    {
        const std::scoped_lock guard (lock);
        userId = id;
        userName = name;
    }

    std::string getUserId() const
    {
        // The copy is made while the lock is held; a reference would let a concurrent set() change
        // the string under the reader.
        const std::scoped_lock guard (lock);
        return userId;
    }

    std::string getUserName() const
    {
        const std::scoped_lock guard (lock);
        return userName;
    }
};

Session& signedInSession()
{
    static Session session;
    return session;
}

Session& anonymousSession()
{
    static Session session;
    return session;
}

bool hasNoHash (const std::string& name)
{
    return name.find ('#') == std::string::npos;
}
} // namespace

std::string VexmoorSignIn::currentUserId()
{
    return signedInSession().getUserId();
}

std::string VexmoorSignIn::currentUserName()
{
    if (auto name = anonymousSession().getUserName(); hasNoHash (name))
        return name;

    if (auto name = signedInSession().getUserName(); hasNoHash (name))
        return name;

    return {};
}

void VexmoorSignIn::setSignedInSession (const std::string& userId, const std::string& userName)
{
    signedInSession().set (userId, userName);
}

void VexmoorSignIn::setAnonymousSession (const std::string& userId, const std::string& userName)
{
    anonymousSession().set (userId, userName);
}

void VexmoorSignIn::clearSessions()
{
    // The two locks are taken one after the other, so a reader in between can find one session
    // empty and the other still filled.
    signedInSession().set ({}, {});
    anonymousSession().set ({}, {});
}
