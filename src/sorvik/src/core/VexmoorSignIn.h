#pragma once

#include <string>

/**
    The process-wide record of who is signed in to the exchange: the signed-in account's session and the
    anonymous session. New programs are stamped with it. Both sessions are empty until the exchange
    client fills them; each is guarded by its own lock, as the exchange may write from its own threads.
*/
class VexmoorSignIn
{
public:
    /** The signed-in session's user id; empty when nobody is signed in. */
    static std::string currentUserId();

    /** The exchange user name: the anonymous session's name when it holds no '#', else the signed-in
        session's name when that holds none, else empty. */
    static std::string currentUserName();

    static void setSignedInSession (const std::string& userId, const std::string& userName);
    static void setAnonymousSession (const std::string& userId, const std::string& userName);
    static void clearSessions();
};
