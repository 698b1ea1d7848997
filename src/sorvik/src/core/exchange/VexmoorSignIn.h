#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

/**
    The payload of an exchange token (three dot-separated parts: header, payload, signature) as parsed JSON,
    or a void var when the token is not of that shape or its payload is not base64url-encoded JSON. The
    payload may be written with or without "=" padding, in the URL-safe or the standard alphabet. A token
    holding anything but printable ASCII (spaces and line breaks included) is refused: it travels in a header
    line.

    When whyNot is given and the result is void, it receives a reason fit for a diagnostic. The reason never
    quotes the token.
*/
juce::var decodeJwtPayload (const juce::String& token, juce::String* whyNot = nullptr);

/**
    One exchange sign-in record: the bearer token the service issued and what came with it. Two records exist
    per process: accountSignIn, set for every signed-in account (anonymous on the exchange or not), and
    userSignIn, set only while that account is a registered exchange user.

    Every field is read and written under the record's own recursive lock, and readers get copies, never
    references into the record. No operation holds both records' locks at once, and nothing talks to the
    network under a lock: a request copies the token, releases the lock, then connects.
*/
class VexmoorSignIn
{
public:
    VexmoorSignIn() = default;
    VexmoorSignIn (const VexmoorSignIn&) = delete;
    VexmoorSignIn& operator= (const VexmoorSignIn&) = delete;

    /** Authorises account-level and background requests. */
    static VexmoorSignIn accountSignIn;

    /** Authorises every action done in the registered user's name. */
    static VexmoorSignIn userSignIn;

    /** The record's fields; a snapshot is a copy of all of them taken under the lock. */
    struct Snapshot
    {
        juce::String mToken;
        juce::String mUserId;
        juce::String mAccountName;
        juce::String mUserName;
        juce::String mIdentity;
        std::int64_t mExpiryMs = 0;
    };

    /**
        Replaces the sign-in with the given token. Token and user id are emptied and the expiry zeroed first;
        they are set (with the two names) only when the payload is a JSON object with a text "sub" and an
        integer "exp" (seconds). Account name, user name and identity keep their values when the token is
        refused, and the record then counts as signed out.

        Returns empty on success, else why the token was refused (never quoting it).
    */
    juce::String setFromToken (const juce::String& token, const juce::String& accountName,
                               const juce::String& userName);

    /** The product version under which the token was obtained. */
    void setIdentity (const juce::String& identity);

    /** Signs out: every text emptied, expiry 0. */
    void clear();

    /** True when token, user id and account name are all set. */
    bool hasLogin() const;

    /** True when the token expires after the given time (ms since 1970). */
    bool expiresAfter (std::int64_t timeMs) const;

    Snapshot snapshot() const;
    juce::String getToken() const;
    juce::String getUserId() const;
    juce::String getAccountName() const;
    juce::String getUserName() const;
    juce::String getIdentity() const;
    std::int64_t getExpiryMs() const;

    /** The account record's user id, as UTF-8; empty when nobody is signed in. New programs are stamped
        with it. */
    static std::string currentUserId();

    /** The name to show for the signed-in user: the registered user's name when set and free of '#', else
        the account record's name on the same terms, else empty. */
    static std::string currentUserName();

private:
    template <typename Field>
    Field read (Field Snapshot::*field) const
    {
        const juce::ScopedLock guard (mLock);
        return mFields.*field;
    }

    Snapshot mFields;
    juce::CriticalSection mLock;
};
