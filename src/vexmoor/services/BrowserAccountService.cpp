/*
 * Signs the user in to an account through the web browser, using OAuth's authorization code flow
 * with PKCE, and keeps the session renewable. signIn sends the browser to the server, waits on a
 * loopback port for the redirect and trades the code for tokens; obtainAccessToken later trades
 * the refresh token for a new access token. Both go through requestTokens. The account, access
 * token and refresh token are shared under stateLock, while the token file holds only the account
 * and refresh token for the next start. Listeners are told after stateLock is released, because
 * they read the state back.
 */
#include "BrowserAccountService.h"

#include "LoopbackRedirectListener.h"
#include "api/VexmoorClient.h"
#include "api/VexmoorRedirectRule.h"
#include "api/VexmoorTransfer.h"
#include "core/codecs/JsonNestingLimit.h"
#include "core/exchange/VexmoorSignIn.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <optional>

namespace
{
// The URL alphabet without padding: the bytes FB FF encode as "+/8=" and come out as "-_8".
juce::String base64Url (const void* data, std::size_t size)
{
    return juce::Base64::toBase64 (data, size)
        .replaceCharacter ('+', '-')
        .replaceCharacter ('/', '_')
        .trimCharactersAtEnd ("=");
}

/** Unguessable text for the PKCE verifier and the state: 32 random bytes, base64url (43 characters). */
juce::String randomText()
{
    unsigned char bytes[32];
    if (RAND_bytes (bytes, (int) sizeof (bytes)) != 1)
        return {};
    return base64Url (bytes, sizeof (bytes));
}

// Hashes the verifier's text, not the 32 bytes behind it, because the server repeats the hash on
// the code_verifier text it receives.
juce::String challengeFor (const juce::String& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256 (reinterpret_cast<const unsigned char*> (verifier.toRawUTF8()), verifier.getNumBytesAsUTF8(), digest);
    return base64Url (digest, sizeof (digest));
}

juce::String subjectOf (const juce::String& idToken)
{
    const auto payload = decodeJwtPayload (idToken);
    return payload.getDynamicObject() != nullptr ? payload["sub"].toString() : juce::String();
}

// The message goes into the HTML unescaped, so pass fixed text, never anything taken from the
// redirect.
juce::String pageSaying (const juce::String& message)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>ORV Kestrune</title></head><body>"
           "<p>"
           + message + "</p></body></html>";
}

const char* const signInAgain = "Your account session has ended. Please sign in again.";
const char* const notPrivate = "The account server's address must begin with https://.";

/** The code, the verifier and the refresh token are credentials: they go over https, or to this computer. */
bool mayReceiveCredentials (const juce::String& address)
{
    return VexmoorRedirectRule::mayCarryCredentials (address, address);
}
} // namespace

// tokenFile reads the options member, not the moved-from parameter, so options must stay declared
// before it.
BrowserAccountService::BrowserAccountService (Options optionsToUse)
    : options (std::move (optionsToUse))
    , tokenFile (options.dataFolder.getChildFile (refreshTokenFileName))
{
    if (const auto kept = tokenFile.read())
    {
        const auto json = Sorvik::JsonNestingLimit::parse (juce::String::fromUTF8 (kept->data(), (int) kept->size()));
        // Both members must be strings or neither is restored. The access token is not in the
        // file, so it stays empty until obtainAccessToken fetches one.
        if (json.getDynamicObject() != nullptr && json["account"].isString() && json["refresh_token"].isString())
        {
            account = json["account"].toString();
            refreshToken = json["refresh_token"].toString();
        }
    }
}

juce::String BrowserAccountService::getAccountIdentifier()
{
    const std::scoped_lock guard (stateLock);
    return account;
}

juce::String BrowserAccountService::getAccessToken()
{
    const std::scoped_lock guard (stateLock);
    return accessToken;
}

juce::String BrowserAccountService::obtainAccessToken()
{
    // Held for the whole renewal, so a second caller waits and then reads the refresh token the
    // first one stored, instead of sending the same one again. It is taken before stateLock, which
    // is not held during the network request.
    const std::scoped_lock renewal (renewalLock);

    juce::String heldRefreshToken;
    {
        const std::scoped_lock guard (stateLock);
        if (account.isEmpty())
            return "Please sign in to your account first.";
        heldRefreshToken = refreshToken;
    }

    // Without a refresh token the session cannot be renewed: it ends here.
    if (heldRefreshToken.isEmpty())
    {
        // Listeners are notified with renewalLock still held; AutoLoginManager detaches itself
        // around this call so that the notification does not re-enter its login.
        endSession();
        return signInAgain;
    }

    juce::StringPairArray form;
    form.set ("grant_type", "refresh_token");
    form.set ("refresh_token", heldRefreshToken);
    form.set ("client_id", clientId);

    juce::String error;
    bool refused = false;
    const auto reply = requestTokens (form, error, refused);
    if (! reply.has_value())
    {
        // Only a refused grant ends the session. An unreachable server or a 503 returns the error
        // and keeps the refresh token for another try.
        if (refused)
        {
            endSession();
            return signInAgain;
        }
        return error;
    }

    juce::String keptAccount;
    {
        const std::scoped_lock guard (stateLock);
        accessToken = reply->accessToken;
        // A server may omit the refresh token when it is unchanged; the held one then stays in use
        // and the file needs no rewrite.
        if (reply->refreshToken.isNotEmpty())
            refreshToken = reply->refreshToken;
        keptAccount = account;
        heldRefreshToken = refreshToken;
    }

    if (reply->refreshToken.isNotEmpty())
        keep (keptAccount, heldRefreshToken);

    return {};
}

juce::String BrowserAccountService::signIn()
{
    // requestTokens makes the same test, but failing here spares the user a browser sign-in whose
    // code could not be exchanged.
    if (! mayReceiveCredentials (options.serverUrl + "/oauth/token"))
        return notPrivate;

    // Created before the address is built, since the redirect URI comes from it, and kept alive
    // until the redirect arrives.
    LoopbackRedirectListener listener;
    const auto verifier = randomText();
    const auto state = randomText();
    if (! listener.isListening() || verifier.isEmpty() || state.isEmpty())
        return "The sign-in could not be started on this computer.";

    const auto redirectUri = listener.getRedirectUri();
    const auto address = juce::URL (options.serverUrl + "/oauth/authorize")
                             .withParameter ("response_type", "code")
                             .withParameter ("client_id", clientId)
                             .withParameter ("redirect_uri", redirectUri)
                             .withParameter ("scope", "openid offline_access")
                             .withParameter ("state", state)
                             .withParameter ("code_challenge", challengeFor (verifier))
                             .withParameter ("code_challenge_method", "S256");

    const bool opened = options.openBrowser ? options.openBrowser (address) : address.launchInDefaultBrowser();
    if (! opened)
        return "The web browser could not be opened for the sign-in.";

    // The callback only picks the page shown in the browser; the checks below decide whether the
    // sign-in succeeds.
    const auto parameters =
        listener.waitForRedirect (options.redirectWaitMs,
                                  [&state] (const juce::StringPairArray& reply)
                                  {
                                      if (reply["state"] == state && reply["code"].isNotEmpty())
                                          return pageSaying ("You are signed in. You can close this window and "
                                                             "return to ORV Kestrune.");
                                      return pageSaying ("The sign-in did not complete. You can close this window.");
                                  });

    if (! parameters.has_value())
        return "The sign-in was not completed in the browser. Please try again.";

    // Only the redirect of this very sign-in may complete it: another page posting to the port cannot.
    if ((*parameters)["state"] != state)
        return "The sign-in reply did not belong to this sign-in. Please try again.";

    if ((*parameters)["error"] == "access_denied")
        return "The sign-in was cancelled in the browser.";

    const auto code = (*parameters)["code"];
    if ((*parameters)["error"].isNotEmpty() || code.isEmpty())
        return "The account server refused the sign-in. Please try again.";

    juce::StringPairArray form;
    form.set ("grant_type", "authorization_code");
    // The redirect URI must equal the one sent to the authorize page, and the verifier must match
    // its challenge, or the server refuses the code.
    form.set ("code", code);
    form.set ("redirect_uri", redirectUri);
    form.set ("client_id", clientId);
    form.set ("code_verifier", verifier);

    juce::String error;
    bool refused = false;
    const auto reply = requestTokens (form, error, refused);
    if (! reply.has_value())
        return error;

    // An empty account means signed out everywhere in this class, so a reply without a subject is
    // rejected before any state changes.
    if (reply->subject.isEmpty())
        return "The account server did not say which account signed in.";

    {
        const std::scoped_lock guard (stateLock);
        account = reply->subject;
        accessToken = reply->accessToken;
        refreshToken = reply->refreshToken;
    }

    // Without a new refresh token the old file has to go, or the next start would restore the
    // previous session.
    if (reply->refreshToken.isNotEmpty())
        keep (reply->subject, reply->refreshToken);
    else
        tokenFile.remove();

    notifyListeners (Notification::signedIn);
    return {};
}

void BrowserAccountService::signOut()
{
    endSession();
}

// Clears the state and the file on every call, but notifies only if an account was held, so a
// repeated call sends no second signedOut.
void BrowserAccountService::endSession()
{
    bool wasSignedIn = false;
    {
        const std::scoped_lock guard (stateLock);
        wasSignedIn = account.isNotEmpty();
        account.clear();
        accessToken.clear();
        refreshToken.clear();
    }

    tokenFile.remove();

    if (wasSignedIn)
        notifyListeners (Notification::signedOut);
}

void BrowserAccountService::keep (const juce::String& accountToKeep, const juce::String& refreshTokenToKeep)
{
    auto* object = new juce::DynamicObject();
    // The var takes the reference that frees the object.
    const juce::var holder (object);
    object->setProperty ("account", accountToKeep);
    object->setProperty ("refresh_token", refreshTokenToKeep);

    // A session that cannot be kept still works until the host closes; there is no one to tell.
    tokenFile.write (juce::JSON::toString (holder, true).toStdString());
}

// On failure the result is empty and error holds text for the user; refused is true only when the
// grant itself is finished, which tells obtainAccessToken to end the session.
std::optional<BrowserAccountService::TokenReply>
BrowserAccountService::requestTokens (const juce::StringPairArray& form, juce::String& error, bool& refused) const
{
    refused = false;
    if (! mayReceiveCredentials (options.serverUrl + "/oauth/token"))
    {
        error = notPrivate;
        return std::nullopt;
    }

    auto url = juce::URL (options.serverUrl + "/oauth/token");
    for (const auto& name : form.getAllKeys())
        url = url.withParameter (name, form[name]);

    int status = 0;
    // The form travels in the POST body. With no redirects followed, a 302 stays a 302 and falls
    // into the error branch below, so the credentials are not sent on to another address.
    const auto transfer =
        VexmoorTransfer::send (url,
                               juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                   .withExtraHeaders ("Accept: application/json")
                                   .withConnectionTimeoutMs (options.connectionTimeoutMs)
                                   .withNumRedirectsToFollow (0)
                                   .withStatusCode (&status),
                               options.requestDeadlineMs, VexmoorClient::maxReplyBytes);
    if (transfer.outcome == VexmoorTransfer::Outcome::noReply)
    {
        error = "The account server could not be reached. Please check your internet connection and try again.";
        return std::nullopt;
    }

    if (transfer.outcome == VexmoorTransfer::Outcome::tooLarge)
    {
        error = "The reply from the account server was too large.";
        return std::nullopt;
    }

    // Parsed before the status is judged, because an error reply names its reason in the JSON too.
    const auto json = Sorvik::JsonNestingLimit::parse (transfer.body.toString());

    if (status < 200 || status > 299)
    {
        // RFC 6749: a spent, expired or revoked grant is "invalid_grant" (400); the session is over.
        refused = (status == 400 || status == 401) && json["error"].toString() == "invalid_grant";
        error = "The account server refused the request. Please try again later.";
        return std::nullopt;
    }

    TokenReply reply;
    reply.accessToken = json["access_token"].toString();
    reply.refreshToken = json["refresh_token"].toString();
    reply.subject = subjectOf (json["id_token"].toString());
    // The ID token's subject comes first, then a plain "sub" member. Both may be missing: signIn
    // insists on a subject, while a renewal ignores it.
    if (reply.subject.isEmpty())
        reply.subject = json["sub"].toString();

    // Only the access token is required here; a missing refresh token stays empty for the callers
    // to handle.
    if (json.getDynamicObject() == nullptr || reply.accessToken.isEmpty())
    {
        error = "The account server sent an unexpected reply. Please try again later.";
        return std::nullopt;
    }

    return reply;
}
