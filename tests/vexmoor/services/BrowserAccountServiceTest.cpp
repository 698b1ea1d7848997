// The product's account service against a loopback fake of the account server. The browser is played by
// the test: it follows the authorization address with an HTTP client, the fake answers with the redirect
// the case calls for, and the client follows that to the service's loopback listener.

#include "services/BrowserAccountService.h"
#include "ExchangeTokens.h"
#include "FakeExchangeService.h"
#include "ProxyThrough.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <openssl/sha.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using kestrune::test::FakeExchangeService;
using kestrune::test::makeExchangeToken;
using kestrune::test::makeTokenWithPayload;
using kestrune::test::ProxyThrough;
using kestrune::test::ScriptedReply;
using Kind = AccountService::Notification;

struct RecordingListener final : AccountService::Listener
{
    void accountNotification (Kind kind) override
    {
        kinds.push_back (kind);
    }
    std::vector<Kind> kinds;
};

/** What the user does in the browser. */
enum class Consent
{
    approve,
    deny,
    approveWithAnotherState,
    closeTheBrowser
};

/** The parameters of a URL's query, unescaped. */
juce::StringPairArray queryOf (const juce::String& url)
{
    juce::StringPairArray parameters;
    const juce::URL parsed (url);
    for (int i = 0; i < parsed.getParameterNames().size(); ++i)
        parameters.set (parsed.getParameterNames()[i], parsed.getParameterValues()[i]);
    return parameters;
}

// The S256 transformation of PKCE: the hash of the text's bytes in the URL alphabet of Base64,
// without padding. A digest of 32 bytes gives 44 characters, the last of them "=", so 43 remain.
juce::String base64UrlSha256 (const juce::String& text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256 (reinterpret_cast<const unsigned char*> (text.toRawUTF8()), text.getNumBytesAsUTF8(), digest);
    return juce::Base64::toBase64 (digest, sizeof (digest))
        .replaceCharacter ('+', '-')
        .replaceCharacter ('/', '_')
        .trimCharactersAtEnd ("=");
}

/** A refresh token that the run's output check also looks for. */
juce::String makeRefreshToken (const char* name)
{
    // The random part makes each token different, so finding one in a file or an output cannot be
    // a chance match with fixed text.
    const auto token =
        juce::String ("rt-") + name + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    kestrune::test::IssuedTokens::add (token);
    return token;
}

// Joins the three parties of a sign-in: the service under test, the fake account server and a
// thread that plays the browser. The service opens the "browser" through its options, the thread
// follows the server's redirect to the service's listener, and the service then asks the server
// for tokens. Tests choose the consent and script the token reply before they call signIn.
struct AccountSignIn : ::testing::Test
{
    AccountSignIn()
    {
        dataFolder.createDirectory();
    }

    ~AccountSignIn() override
    {
        // The thread uses this object, and destroying a thread that is still joinable ends the
        // whole process. This covers tests that leave early through a failed assertion.
        if (browserThread.joinable())
            browserThread.join();
        dataFolder.getParentDirectory().deleteRecursively();
    }

    BrowserAccountService::Options options (int redirectWaitMs = 20000)
    {
        BrowserAccountService::Options o;
        o.serverUrl = server.baseUrl();
        o.dataFolder = dataFolder;
        o.redirectWaitMs = redirectWaitMs;
        // The callback keeps a pointer to the fixture, so a service made from these options must
        // not outlive it.
        o.openBrowser = [this] (const juce::URL& address) { return openBrowser (address); };
        return o;
    }

    // Stands in for opening the real browser. It scripts the server's redirect, starts the browser
    // thread and returns at once, because the service has to go on to receive the redirect that
    // the thread brings.
    bool openBrowser (const juce::URL& address)
    {
        authorizationAddress = address.toString (true);
        const auto query = queryOf (authorizationAddress);
        // Taken from the address the service built, so the redirect goes to whatever port its
        // listener got.
        const auto redirect = query["redirect_uri"];

        juce::String location;
        switch (consent)
        {
            case Consent::approve:
                // The state was unescaped when the query was read and has to be escaped again to
                // come back unchanged.
                location = redirect + "?code=c0de-1&state=" + juce::URL::addEscapeChars (query["state"], true);
                break;
            case Consent::deny:
                location = redirect + "?error=access_denied&state=" + juce::URL::addEscapeChars (query["state"], true);
                break;
            case Consent::approveWithAnotherState:
                // The code is the same as in an approval, so the wrong state is the only reason to
                // refuse this redirect.
                location = redirect + "?code=c0de-1&state=forged";
                break;
            case Consent::closeTheBrowser:
                // Reports an opened browser but starts no thread, so after this nothing arrives
                // and there is nothing to join.
                return true;
        }

        server.answerOn ("GET", "/oauth/authorize", { 302, "", "text/html", false, location.toStdString() });
        // Keeps the path and query only, as the client is already bound to the server's host and
        // port. It is copied into the thread, which then need not read the shared address.
        const auto target = authorizationAddress.fromFirstOccurrenceOf (server.baseUrl(), false, false).toStdString();

        const auto listenerPort = juce::URL (redirect).getPort();
        // A thread must not be assigned over one that is still joinable, as that ends the process.
        // A test that signs in more than once therefore joins the thread between the sign-ins.
        browserThread = std::thread (
            [this, target, listenerPort]
            {
                // A browser asks the page's origin for its icon too; that is not the redirect.
                httplib::Client icon ("127.0.0.1", listenerPort);
                // This request completes before the real redirect is sent, so the listener has to
                // answer it and keep waiting rather than take it for the reply.
                if (auto result = icon.Get ("/favicon.ico"))
                    faviconStatus = result->status;

                httplib::Client browser ("127.0.0.1", server.port());
                // The first answer is the server's 302. Following it leads to the service's
                // listener, so the status and page recorded below are what the user would finally
                // see.
                browser.set_follow_location (true);
                if (auto result = browser.Get (target))
                {
                    browserStatus = result->status;
                    browserPage = result->body;
                }
            });
        return true;
    }

    // Scripts one token reply. An empty refresh token leaves that field out, and a null subject
    // leaves out the id_token, so the reply then names no account.
    void answerTokens (const juce::String& access, const juce::String& refresh, const char* subject = "ann@example.com")
    {
        // The object stays open here, so that optional fields can be added, and is closed when the
        // reply is scripted.
        auto body = R"({"token_type":"Bearer","expires_in":3600,"access_token":")" + access.toStdString() + "\"";
        if (refresh.isNotEmpty())
            body += R"(,"refresh_token":")" + refresh.toStdString() + "\"";
        if (subject != nullptr)
            body +=
                R"(,"id_token":")"
                + makeTokenWithPayload (std::string (R"({"sub":")") + subject + R"(","exp":4102444800})").toStdString()
                + "\"";
        server.answerOn ("POST", "/oauth/token", { 200, body + "}" });
    }

    // The server records the authorization request as well, so the list is narrowed to the token
    // address, in the order of arrival.
    std::vector<kestrune::test::RecordedRequest> tokenRequests() const
    {
        std::vector<kestrune::test::RecordedRequest> found;
        for (const auto& request : server.requests())
            if (request.path == "/oauth/token")
                found.push_back (request);
        return found;
    }

    juce::File tokenFile() const
    {
        return dataFolder.getChildFile (BrowserAccountService::refreshTokenFileName);
    }

    FakeExchangeService server;
    juce::File dataFolder = juce::File::createTempFile ("account").getChildFile ("ORV/Kestrune");
    Consent consent = Consent::approve;
    juce::String authorizationAddress;
    std::thread browserThread;
    // Written by the browser thread without a lock, so these results may be read only after it is
    // joined. Zero means that no answer came.
    int browserStatus = 0;
    int faviconStatus = 0;
    std::string browserPage;
    const juce::String accessToken = makeExchangeToken ("ann", 4102444800);
    const juce::String refreshToken = makeRefreshToken ("first");
};

TEST_F (AccountSignIn, AWholeSignInWithPkceKeepsTheSessionForTheNextStart)
{
    BrowserAccountService service (options());
    RecordingListener listener;
    service.addListener (&listener);
    answerTokens (accessToken, refreshToken);

    // Returns once the redirect has arrived and the code has been exchanged. An empty text means
    // success.
    ASSERT_EQ (service.signIn(), "");
    // The service may return while the browser is still receiving its page, so the page and the
    // statuses are read after the join.
    browserThread.join();

    EXPECT_EQ (service.getAccountIdentifier(), "ann@example.com");
    EXPECT_EQ (service.getAccessToken(), accessToken);
    // One entry, so the sign-in is announced once and the code exchange causes no further
    // notification.
    EXPECT_EQ (listener.kinds, std::vector<Kind> { Kind::signedIn });
    EXPECT_EQ (browserStatus, 200);
    EXPECT_EQ (faviconStatus, 404);
    EXPECT_NE (browserPage.find ("You are signed in"), std::string::npos);

    // The authorization address: a code request with an S256 challenge, for a loopback redirect.
    const auto authorization = queryOf (authorizationAddress);
    EXPECT_TRUE (authorizationAddress.startsWith (server.baseUrl() + "/oauth/authorize?"));
    EXPECT_EQ (authorization["response_type"], "code");
    EXPECT_EQ (authorization["client_id"], "kestrune");
    EXPECT_EQ (authorization["code_challenge_method"], "S256");
    EXPECT_EQ (authorization["scope"], "openid offline_access");
    EXPECT_TRUE (authorization["redirect_uri"].startsWith ("http://127.0.0.1:"));
    EXPECT_TRUE (authorization["redirect_uri"].endsWith ("/callback"));
    EXPECT_GE (authorization["state"].length(), 43);

    // The code exchange proves the verifier behind that challenge and names the same redirect.
    const auto requests = tokenRequests();
    // An assertion, because the checks below read the first request.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].headerValues ("Content-Type"),
               std::vector<std::string> { "application/x-www-form-urlencoded" });
    // The dummy address turns the form body into a query that the same helper can take apart.
    const auto form = queryOf ("http://x/?" + juce::String (requests[0].body));
    EXPECT_EQ (form["grant_type"], "authorization_code");
    EXPECT_EQ (form["code"], "c0de-1");
    EXPECT_EQ (form["client_id"], "kestrune");
    // OAuth requires the code exchange to repeat the redirect address of the authorization
    // request, port included.
    EXPECT_EQ (form["redirect_uri"], authorization["redirect_uri"]);
    // 43 characters is the shortest verifier that PKCE allows.
    EXPECT_GE (form["code_verifier"].length(), 43);
    // The server sees the challenge first and the verifier later. Hashing the verifier here the
    // way a server would shows that the two belong together.
    EXPECT_EQ (base64UrlSha256 (form["code_verifier"]), authorization["code_challenge"]);

    // Kept for the next start, private and not in the clear.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (tokenFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    // The token's plain text must not appear in the file, whatever form it is kept in.
    EXPECT_FALSE (tokenFile().loadFileAsString().contains (refreshToken));

    // A second service on the same folder plays the next start. It knows the account before
    // sending any request, so the name comes from the file.
    BrowserAccountService restarted (options());
    EXPECT_EQ (restarted.getAccountIdentifier(), "ann@example.com");
    EXPECT_EQ (restarted.getAccessToken(), "") << "access tokens are not kept";

    // Renewal spends the refresh token and keeps the rotated one.
    const auto renewed = makeExchangeToken ("ann", 4102444900);
    const auto rotated = makeRefreshToken ("rotated");
    // This reply names no account, so the identifier checked after the renewal has to come from
    // the kept session.
    answerTokens (renewed, rotated, nullptr);
    ASSERT_EQ (restarted.obtainAccessToken(), "");
    EXPECT_EQ (restarted.getAccessToken(), renewed);
    EXPECT_EQ (restarted.getAccountIdentifier(), "ann@example.com");

    const auto renewal = queryOf ("http://x/?" + juce::String (tokenRequests().back().body));
    EXPECT_EQ (renewal["grant_type"], "refresh_token");
    EXPECT_EQ (renewal["refresh_token"], refreshToken);
    EXPECT_EQ (renewal["client_id"], "kestrune");

    answerTokens (accessToken, {}, nullptr);
    // A further start reads the file again. Its renewal must send the rotated token, which proves
    // that the rotation reached the disk and not just the second service's memory.
    BrowserAccountService third (options());
    ASSERT_EQ (third.obtainAccessToken(), "");
    EXPECT_EQ (queryOf ("http://x/?" + juce::String (tokenRequests().back().body))["refresh_token"], rotated);
}

TEST_F (AccountSignIn, RefusesARedirectThatDoesNotCompleteThisSignIn)
{
    struct Case
    {
        Consent consent;
        const char* expectedText;
    };

    // The forged case carries a code and the denied one an error with the right state, so each row
    // is refused for one reason.
    const Case cases[] = {
        { Consent::approveWithAnotherState, "The sign-in reply did not belong to this sign-in. Please try again." },
        { Consent::deny, "The sign-in was cancelled in the browser." },
    };

    for (const auto& c : cases)
    {
        consent = c.consent;
        BrowserAccountService service (options());
        RecordingListener listener;
        service.addListener (&listener);

        EXPECT_EQ (service.signIn(), c.expectedText);
        // Needed before the page is read, and also before the next round starts another browser
        // thread.
        browserThread.join();
        EXPECT_EQ (service.getAccountIdentifier(), "");
        EXPECT_TRUE (listener.kinds.empty());
        EXPECT_NE (browserPage.find ("did not complete"), std::string::npos);
    }

    // The forged redirect did bring a code, so an empty list shows that the state is checked
    // before the code is used.
    EXPECT_TRUE (tokenRequests().empty()) << "no code was exchanged";
    EXPECT_FALSE (tokenFile().exists());
}

TEST_F (AccountSignIn, AnAbandonedSignInClosesItsListenerAfterTheWait)
{
    consent = Consent::closeTheBrowser;
    // A wait of 200 ms instead of the default 20000 keeps the test short, since here the full wait
    // has to run out.
    BrowserAccountService service (options (200));

    EXPECT_EQ (service.signIn(), "The sign-in was not completed in the browser. Please try again.");

    const auto redirect = queryOf (authorizationAddress)["redirect_uri"];
    const auto port = juce::URL (redirect).getPort();
    // Without a real port the failed connection below would prove nothing.
    ASSERT_GT (port, 0);
    juce::StreamingSocket late;
    EXPECT_FALSE (late.connect ("127.0.0.1", port, 1000)) << "nothing listens any more";
    EXPECT_EQ (service.getAccountIdentifier(), "");

    BrowserAccountService::Options noBrowser = options();
    // A browser that does not open is reported with its own text, not as a sign-in left
    // unfinished.
    noBrowser.openBrowser = [] (const juce::URL&) { return false; };
    EXPECT_EQ (BrowserAccountService (noBrowser).signIn(), "The web browser could not be opened for the sign-in.");
}

TEST_F (AccountSignIn, AnExpiredRefreshTokenSignsOut)
{
    BrowserAccountService service (options());
    answerTokens (accessToken, refreshToken);
    ASSERT_EQ (service.signIn(), "");
    browserThread.join();

    // Added after the sign-in, so it records just what the renewals cause.
    RecordingListener listener;
    service.addListener (&listener);

    // A server failure is no verdict on the session: still signed in, still kept.
    server.answerOn ("POST", "/oauth/token", { 500, R"({"error":"server_error"})" });
    EXPECT_EQ (service.obtainAccessToken(), "The account server refused the request. Please try again later.");
    EXPECT_EQ (service.getAccountIdentifier(), "ann@example.com");
    EXPECT_TRUE (tokenFile().existsAsFile());
    EXPECT_TRUE (listener.kinds.empty());

    // In OAuth, invalid_grant says that the refresh token itself is no longer accepted. Unlike the
    // 500 above, this ends the session: identifier, access token and file all go, with one
    // notification.
    server.answerOn ("POST", "/oauth/token", { 400, R"({"error":"invalid_grant","error_description":"expired"})" });
    EXPECT_EQ (service.obtainAccessToken(), "Your account session has ended. Please sign in again.");
    EXPECT_EQ (service.getAccountIdentifier(), "");
    EXPECT_EQ (service.getAccessToken(), "");
    EXPECT_FALSE (tokenFile().exists());
    EXPECT_EQ (listener.kinds, std::vector<Kind> { Kind::signedOut });

    // With no session left the text changes from an ended session to a missing one, and the
    // listener is not told a second time.
    EXPECT_EQ (service.obtainAccessToken(), "Please sign in to your account first.");
    EXPECT_EQ (listener.kinds.size(), 1u);
}

TEST_F (AccountSignIn, TheRefreshTokenGoesToTheAccountServerAloneAndNeverOverPlainHttp)
{
    BrowserAccountService service (options());
    answerTokens (accessToken, refreshToken);
    ASSERT_EQ (service.signIn(), "");
    browserThread.join();

    // A redirect of the token request is never followed, to the same origin or another: the form carries the
    // refresh token.
    FakeExchangeService elsewhere;
    // One target lies on the same server and one on another. A 307 asks the client to repeat the
    // method and the body, so following it would send the refresh token along.
    for (const auto& to : { server.baseUrl() + "/oauth/token2", elsewhere.baseUrl() + "/oauth/token" })
    {
        SCOPED_TRACE (to);
        const auto before = tokenRequests().size();
        server.answerOn ("POST", "/oauth/token", { 307, "", "text/html", false, to });
        EXPECT_EQ (service.obtainAccessToken(), "The account server refused the request. Please try again later.");
        // Exactly one more request: the redirected one, neither retried nor followed.
        EXPECT_EQ (tokenRequests().size(), before + 1);
        // The one extra is the authorization request. The browser's icon request went to the
        // service's listener and is not counted here.
        EXPECT_EQ (server.requests().size(), tokenRequests().size() + 1) << "only the authorization and the tokens";
    }
    EXPECT_TRUE (elsewhere.requests().empty());

    // An account server on another computer over plain http gets no request at all, and no sign-in starts.
    FakeExchangeService proxy;
    // Routes plain HTTP for other hosts to the proxy, where a request that slipped out would be
    // recorded. It has to stay in place until both calls below are done.
    const ProxyThrough proxied (proxy);
    auto remote = options();
    // The other tests use plain http too, but to the loopback address, which is accepted. This
    // host is not loopback.
    remote.serverUrl = "http://accounts.vexmoor.example";
    BrowserAccountService overHttp (remote);
    // The same data folder supplies a session with a refresh token, so the refusals below are due
    // to the address and not to being signed out.
    ASSERT_EQ (overHttp.getAccountIdentifier(), "ann@example.com") << "the kept session";
    EXPECT_EQ (overHttp.obtainAccessToken(), "The account server's address must begin with https://.");
    EXPECT_EQ (overHttp.signIn(), "The account server's address must begin with https://.");
    EXPECT_TRUE (proxy.requests().empty());
}

TEST_F (AccountSignIn, ATokenReplyWithoutARefreshTokenLastsUntilItsFirstRenewal)
{
    BrowserAccountService service (options());
    RecordingListener listener;
    service.addListener (&listener);
    // The reply names the account but brings no refresh token, so the sign-in succeeds and there
    // is nothing to renew it with later.
    answerTokens (accessToken, {});

    ASSERT_EQ (service.signIn(), "");
    browserThread.join();
    EXPECT_EQ (service.getAccountIdentifier(), "ann@example.com");
    EXPECT_EQ (service.getAccessToken(), accessToken);
    EXPECT_FALSE (tokenFile().exists()) << "nothing to keep";

    // Without a refresh token the service ends the session by itself, with the same text as when
    // the server rejects one.
    EXPECT_EQ (service.obtainAccessToken(), "Your account session has ended. Please sign in again.");
    EXPECT_EQ (service.getAccountIdentifier(), "");
    EXPECT_EQ (listener.kinds, (std::vector<Kind> { Kind::signedIn, Kind::signedOut }));
    // The single request is the code exchange of the sign-in.
    EXPECT_EQ (tokenRequests().size(), 1u) << "no renewal was attempted";
}

TEST_F (AccountSignIn, ATokenReplyWithoutAnAccountOrTokenIsRefused)
{
    struct Case
    {
        const char* what;
        ScriptedReply reply;
        const char* expectedText;
    };

    // The first row has an access token but neither a subject nor an id_token, the second a
    // subject but no token. The last row sends the same invalid_grant that ends a session during a
    // renewal, but here it rejects a code, so the general refusal text is expected.
    const Case cases[] = {
        { "no subject",
          { 200, R"({"access_token":"a.b.c"})" },
          "The account server did not say which account signed in." },
        { "no access token",
          { 200, R"({"sub":"ann"})" },
          "The account server sent an unexpected reply. Please try again later." },
        { "an HTML page",
          { 200, "<html>login</html>", "text/html" },
          "The account server sent an unexpected reply. Please try again later." },
        { "a refused code",
          { 400, R"({"error":"invalid_grant"})" },
          "The account server refused the request. Please try again later." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BrowserAccountService service (options());
        // Scripted before signIn, because the code exchange follows within that call.
        server.answerOn ("POST", "/oauth/token", c.reply);
        EXPECT_EQ (service.signIn(), c.expectedText);
        browserThread.join();
        EXPECT_EQ (service.getAccountIdentifier(), "");
        // A refused reply must leave nothing for the next start, and each row makes a new service
        // on the same folder, so a file left behind would show up in the next row as well.
        EXPECT_FALSE (tokenFile().exists());
    }
}
} // namespace
