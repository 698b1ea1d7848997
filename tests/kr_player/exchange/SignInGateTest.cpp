// The sign-in gate over the wire, row by row: what the user sees, whether the action ran, and the user record
// afterwards; the margin of a held sign-in; a closed view and a deleted overlay parent. Skipped without a
// display (scripts/run-tests.sh provides one).

#include "ManagerFixture.h"

#include <functional>
#include <string>

namespace
{
using namespace kestrune::test;

// Tests start the gate through startGate and then read what it left behind: the alert on the
// editor, actionRuns and VexmoorSignIn::userSignIn. That record is reached without an instance and
// outlives a gate run, so a row that needs a signed-out user has to clear it first.
struct SignInGate : ManagerFixture
{
    /** Starts the gate from the row and counts the action's runs. */
    void startGate (VexmoorManager& gate, bool offerRegistration)
    {
        // The action captures the fixture itself, so a run that comes late, from a finished job,
        // still lands on the same counter.
        gate.ensureUserIsLogged (
            *row, [this] { ++actionRuns; }, offerRegistration);
    }

    /** A register overlay inside the exchange view: its alert window, or null. */
    juce::AlertWindow* registerOverlay() const
    {
        // Looks at direct children of the exchange view and takes an alert window only if its
        // single custom component is a RegisterWindow. A plain alert or a progress window in the
        // same place is therefore not mistaken for the overlay.
        for (auto* child : exchange->getChildren())
            if (auto* overlay = dynamic_cast<juce::AlertWindow*> (child))
                if (overlay->getNumCustomComponents() == 1
                    && dynamic_cast<RegisterWindow*> (overlay->getCustomComponent (0)) != nullptr)
                    return overlay;
        return nullptr;
    }

    // Adds up across gate runs, so a looping test sets it back to 0 for each row.
    int actionRuns = 0;
};

TEST_F (SignInGate, EachReplyOfTheServiceShowsItsOutcome)
{
    struct Row
    {
        const char* name;
        std::function<void (SignInGate&)> arrange;
        bool offerRegistration;
        // Title and text joined by " / ", as shownAlert() gives them; empty means that no alert
        // may be up.
        std::string seen;
        bool overlay;
        int actionRuns;
        /** The user record's user name afterwards, or "<signed out>". */
        std::string userAfter;
        // Login requests this row alone adds. It is 0 where the account gives no token, because
        // the gate then stops before it sends anything.
        int logins;
    };

    const Row rows[] = {
        { "the account cannot give a token",
          [] (SignInGate& t) {
              // The text is the account's own error and has to reach the user unchanged; the
              // second member, the token, stays empty.
              t.account.scriptObtain ({ "The account server could not be reached.", {} });
          },
          true, "Error / The account server could not be reached.", false, 0, "<signed out>", 0 },
        { "401",
          [] (SignInGate& t) {
              t.service.answerOn ("POST", "/v1/login", { 401, "{}" });
          },
          true, "Error / Login failed", false, 0, "<signed out>", 1 },
        { "500",
          [] (SignInGate& t) {
              t.service.answerOn ("POST", "/v1/login", { 500, "{}" });
          },
          true, "Error / Unexpected error occurred.", false, 0, "<signed out>", 1 },
        { "404 without the offer",
          [] (SignInGate& t) {
              // The same 404 as in the next row. Without the offer it ends silently, with neither
              // alert nor overlay; with the offer it opens the overlay.
              t.service.answerOn ("POST", "/v1/login", { 404, "{}" });
          },
          false, "", false, 0, "<signed out>", 1 },
        { "404 with the offer",
          [] (SignInGate& t) {
              t.service.answerOn ("POST", "/v1/login", { 404, "{}" });
          },
          true, "", true, 0, "<signed out>", 1 },
        { "201 without the header",
          [] (SignInGate& t) {
              t.service.answerOn ("POST", "/v1/login", { 201, "{}" });
          },
          true, "Error / Couldn't parse authorization header.", false, 0, "<signed out>", 1 },
        { "201 with \"bearer \" in lower case",
          [] (SignInGate& t)
          { t.service.answerOn ("POST", "/v1/login", t.signInReply ("authorization", "bearer " + t.userToken)); },
          true, "Error / Couldn't parse authorization header.", false, 0, "<signed out>", 1 },
        { "201 with \"Authorization\" and \"Bearer \"",
          [] (SignInGate& t)
          { t.service.answerOn ("POST", "/v1/login", t.signInReply ("Authorization", "Bearer " + t.userToken)); },
          true, "", false, 1, "Ann", 1 },
        { "201 whose body is not an object",
          [] (SignInGate& t) {
              // The token comes from the header, so a body that is no object still signs the user
              // in and runs the action. Only the user name, which the body would have given, ends
              // up empty.
              t.service.answerOn ("POST", "/v1/login", t.signInReply ("authorization", "Bearer " + t.userToken, "[1]"));
          },
          true, "", false, 1, "", 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A row that succeeded leaves a valid sign-in behind, and the gate would then run the
        // action at once without asking the service.
        VexmoorSignIn::userSignIn.clear();
        actionRuns = 0;
        // The count covers the whole test, so each row compares a difference.
        const auto loginsBefore = requestsTo ("/v1/login");
        row.arrange (*this);

        startGate (*manager, row.offerRegistration);
        // Checked before the message loop runs again: the progress window is already up when the
        // gate returns, and the action has not run inside the call.
        EXPECT_NE (alert ("Authenticating"), nullptr);
        EXPECT_EQ (actionRuns, 0);
        waitForJobs();

        EXPECT_EQ (shownAlert(), row.seen);
        EXPECT_EQ (registerOverlay() != nullptr, row.overlay);
        EXPECT_EQ (actionRuns, row.actionRuns);
        const auto user = VexmoorSignIn::userSignIn.snapshot();
        // The token decides, not the name, since the last row is signed in with an empty name and
        // must not read as signed out.
        EXPECT_EQ (user.mToken.isNotEmpty() ? user.mUserName.toStdString() : "<signed out>", row.userAfter);
        if (user.mToken.isNotEmpty())
        {
            EXPECT_EQ (user.mAccountName, "ann@example.com");
            EXPECT_EQ (user.mUserId, "member-3");
        }
        EXPECT_TRUE (VexmoorSignIn::accountSignIn.getToken().isEmpty()) << "the gate fills the user record only";
        EXPECT_EQ (requestsTo ("/v1/login") - loginsBefore, row.logins);

        if (std::string (row.name) == "401")
            saveScreenshot (*shown->editor, "sign-in-gate-error.png");
        if (row.overlay)
            saveScreenshot (*shown->editor, "sign-in-gate-register-overlay.png");
        // The next row reads the same editor, so this row's alert has to go first.
        dismissAlert();
    }

    // What the login request carries: an empty form POST with the account's access token and no JSON.
    const auto login = service.requests().back();
    EXPECT_EQ (login.method, "POST");
    EXPECT_EQ (login.body, "");
    const auto authorization = login.headerValues ("authorization");
    // An assertion, because the next check reads element 0.
    ASSERT_EQ (authorization.size(), 1u);
    // Comparing inside EXPECT_TRUE keeps the token itself out of the failure output, where
    // EXPECT_EQ would print both sides.
    EXPECT_TRUE (authorization[0] == "Bearer " + accessToken.toStdString()) << "the account's access token";
    // The test for an empty list comes first, so element 0 is read only when the header was sent.
    EXPECT_TRUE (login.headerValues ("content-type").empty()
                 || login.headerValues ("content-type")[0] != "application/json");
    EXPECT_GT (shown->blocks(), 0) << "audio ran throughout";
}

TEST_F (SignInGate, AHeldSignInRunsTheActionAtOnceOnlyWithMoreThanTheMarginLeft)
{
    // Taken as the expiry inside userToken, in milliseconds. The LL suffix keeps the product in 64
    // bits.
    const std::int64_t expiryMs = 4102444800LL * 1000;
    struct Row
    {
        const char* name;
        std::int64_t leftMs;
        const char* accountName;
        bool atOnce;
    };
    // The limit is exclusive: 180001 ms is enough and 180000 ms is not. The third row has a full
    // hour left, so its empty account name is what sends it back to the service.
    const Row rows[] = {
        { "180001 ms left", 180001, "ann@example.com", true },
        { "180000 ms left", 180000, "ann@example.com", false },
        { "an empty account name", 3600000, "", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // setFromToken returns an error text, and empty means the record was filled.
        ASSERT_EQ (VexmoorSignIn::userSignIn.setFromToken (userToken, row.accountName, "Ann"), "");
        // With 180001 ms left the clock reads 4102444619999; one millisecond later the held
        // sign-in no longer counts.
        clockMs = expiryMs - row.leftMs;
        service.answerOn ("POST", "/v1/login", signInReply ("authorization", "Bearer " + userToken));
        actionRuns = 0;
        const auto loginsBefore = requestsTo ("/v1/login");

        startGate (*manager, true);
        // Looked at before waitForJobs(), which is what tells a direct run from one after a login.
        // Afterwards both kinds of row must have run the action exactly once.
        EXPECT_EQ (actionRuns, row.atOnce ? 1 : 0) << "before the gate returned";
        EXPECT_EQ (alert ("Authenticating") == nullptr, row.atOnce);
        waitForJobs();
        EXPECT_EQ (actionRuns, 1);
        EXPECT_EQ (requestsTo ("/v1/login") - loginsBefore, row.atOnce ? 0 : 1);
        EXPECT_EQ (shownAlert(), "");
    }

    // An empty action with a valid sign-in does nothing at all.
    clockMs = now;
    // An empty action has to be recognised before it is called, and it must not start a login
    // either.
    manager->ensureUserIsLogged (*row, {}, true);
    EXPECT_EQ (alert ("Authenticating"), nullptr);
}

TEST_F (SignInGate, WithoutAnAccountTheUserIsSentToTheAccountSectionAndNothingIsSent)
{
    account.setAccountIdentifier ({});
    startGate (*manager, true);

    EXPECT_EQ (alert ("Authenticating"), nullptr) << "no progress window, not even briefly";
    // Lets the message loop run, so that an alert that was posted has arrived before it is looked
    // for.
    shown->pump (40);
    EXPECT_EQ (shownAlert(), "Error / Please log-in through the account section first.");
    EXPECT_EQ (actionRuns, 0);
    EXPECT_EQ (account.obtainCalls(), 0);
    EXPECT_EQ (requestsTo ("/v1/login"), 0);

    auto* shownWindow = alert ("Error");
    ASSERT_NE (shownWindow, nullptr);
    EXPECT_EQ (shownWindow->getParentComponent(), shown->editor.get()) << "alerts sit on the plug-in editor";
    EXPECT_EQ (shownWindow->getNumButtons(), 1);
}

TEST_F (SignInGate, NoConnectionAndATimeoutShowTheConnectionText)
{
    RefusingPort refusing;
    // A copy in which each address keeps its path and only the port changes, so nothing but the
    // connection fails.
    auto refused = endpoints;
    for (auto& url : refused.serviceUrls)
        url = url.replace (juce::String (service.port()), juce::String (refusing.port()));

    // Short limits, so that the stalled reply is given up within the test instead of after the
    // usual wait.
    auto slow = endpoints;
    slow.connectionTimeoutMs = 300;
    slow.requestDeadlineMs = 600;
    ScriptedReply stalled { 201, "{}" };
    stalled.stall = true;

    const std::string connectionText = "Error / An error has occurred while trying to connect to the Discover "
                                       "server.\nPlease check your internet connection and try again.";

    // Both managers exist before the first pass, so the reference to the first has to stay valid
    // when the second is added. The refused one never reaches the fake service and leaves the
    // scripted reply unused.
    for (auto* gate : { &extraManager (refused), &extraManager (slow) })
    {
        service.answerOn ("POST", "/v1/login", stalled);
        startGate (*gate, true);
        waitForJobs();
        EXPECT_EQ (shownAlert(), connectionText);
        EXPECT_EQ (actionRuns, 0);
        EXPECT_FALSE (VexmoorSignIn::userSignIn.hasLogin());
        dismissAlert();
    }
    service.releaseStalled();
}

TEST_F (SignInGate, ASecondRegistrationOfferReplacesTheFirstOverlay)
{
    service.answerOn ("POST", "/v1/login", { 404, "{}" });
    startGate (*manager, true);
    waitForJobs();
    // A SafePointer turns null when its component is deleted, so the later check needs no access
    // to a freed window.
    juce::Component::SafePointer<juce::AlertWindow> first (registerOverlay());
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isCurrentlyModal());

    service.answerOn ("POST", "/v1/login", { 404, "{}" });
    startGate (*manager, true);
    waitForJobs();

    EXPECT_EQ (first, nullptr) << "the first overlay is gone";
    auto* second = registerOverlay();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second, manager->mRegisterAlert.get());
    EXPECT_TRUE (second->isCurrentlyModal()) << "the first one's ending left the second alone";
    // Counts alert windows of any kind, so a progress window left in the view would fail this as
    // well.
    int overlays = 0;
    for (auto* child : exchange->getChildren())
        overlays += dynamic_cast<juce::AlertWindow*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (overlays, 1);
}

TEST_F (SignInGate, ClosingTheViewWhileAuthenticatingShowsAndRunsNothing)
{
    ScriptedReply stalled = signInReply ("authorization", "Bearer " + userToken);
    stalled.stall = true;
    service.answerOn ("POST", "/v1/login", stalled);

    startGate (*manager, true);
    // Waits for the request to arrive, so that the view closes in the middle of a login and not
    // before it.
    shown->pumpUntil ([&] { return requestsTo ("/v1/login") == 1; });
    shown->pump (100);
    EXPECT_NE (alert ("Authenticating"), nullptr);
    saveScreenshot (*shown->editor, "sign-in-gate-authenticating.png");

    row.reset();
    exchange.reset();
    EXPECT_EQ (alert ("Authenticating"), nullptr) << "the window closed with the view";

    // The job still ends (the service answers 504) and posts its alert, which finds no view to go to.
    service.releaseStalled();
    waitForProgressThreads();
    EXPECT_EQ (shownAlert(), "");
    EXPECT_EQ (actionRuns, 0);
}

TEST_F (SignInGate, DeletingTheOverlaysParentDeletesTheOverlay)
{
    service.answerOn ("POST", "/v1/login", { 404, "{}" });
    startGate (*manager, true);
    waitForJobs();
    ASSERT_NE (manager->mRegisterAlert, nullptr);
    // The manager's own pointer being null would show only that it let go; this one shows that the
    // dialog was really deleted.
    juce::Component::SafePointer<RegisterWindow> dialog (manager->mRegisterWindow.get());

    row.reset();
    exchange.reset();
    EXPECT_EQ (manager->mRegisterAlert, nullptr);
    EXPECT_EQ (manager->mRegisterWindow, nullptr);
    EXPECT_EQ (dialog, nullptr);

    shown->pump (60);
    // A deleted overlay must not leave a modal state behind, which would block input to the rest
    // of the plug-in.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (requestsTo ("/v1/register"), 0);
}
} // namespace
