#pragma once

#include "InteractiveAccountService.h"
#include "SealedUserFile.h"

#include <functional>
#include <mutex>

/**
    The product's account service: OAuth 2.0 authorization code with PKCE for a native app (RFC 8252,
    RFC 7636). Signing in opens the system browser at the account server's authorization address, takes the
    redirect once on a loopback port, checks its state and exchanges the code at the token address. The
    account identifier is the subject ("sub") of the ID token, else of the token reply. Fresh access tokens
    come from the refresh token, which is kept enciphered in the user's data folder (SealedUserFile) so a
    restart stays signed in; no token is ever logged or part of an error text.

    Notifications go out on the thread that signed in or out (or whose renewal found the session ended).
*/
class BrowserAccountService final : public InteractiveAccountService
{
public:
    static constexpr const char* clientId = "kestrune";
    static constexpr const char* refreshTokenFileName = ".vxaccount";

    struct Options
    {
        /** The account server's base URL, without a trailing slash. */
        juce::String serverUrl;
        /** Where the refresh token is kept. */
        juce::File dataFolder;
        int connectionTimeoutMs = 10000;
        /** Bounds a token request as a whole (see `ServiceEndpoints::requestDeadlineMs`). */
        int requestDeadlineMs = 30000;
        /** How long a sign-in waits for the browser to come back. */
        int redirectWaitMs = 5 * 60 * 1000;
        /** Opens the address in the user's browser; the system browser when empty. */
        std::function<bool (const juce::URL&)> openBrowser;
    };

    /** Restores a kept sign-in from the data folder; no network. */
    explicit BrowserAccountService (Options options);

    juce::String getAccountIdentifier() override;
    juce::String getAccessToken() override;
    juce::String obtainAccessToken() override;

    /** The whole interactive sign-in; blocks up to the redirect wait plus one request, so call it off the
        message thread. Returns empty on success, else a text for the user. Notifies "signed in". */
    juce::String signIn() override;

    /** Forgets the account and its tokens and removes the kept file; notifies "signed out" when someone was
        signed in. */
    void signOut() override;

private:
    struct TokenReply
    {
        juce::String accessToken;
        juce::String refreshToken;
        juce::String subject;
    };

    /** POSTs the form to the token address; the reply's tokens, or the text for the user in error (and
        refused set when the server turned the grant down). */
    std::optional<TokenReply> requestTokens (const juce::StringPairArray& form, juce::String& error,
                                             bool& refused) const;
    void keep (const juce::String& account, const juce::String& refreshToken);
    void endSession();

    Options options;
    SealedUserFile tokenFile;

    std::mutex stateLock;
    juce::String account;
    juce::String accessToken;
    juce::String refreshToken;

    /** One renewal at a time: a rotated refresh token must not be spent twice. */
    std::mutex renewalLock;
};
