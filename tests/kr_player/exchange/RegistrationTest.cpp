// The register dialog the gate offers when the account has no exchange user: its layout in a real window, the
// register request over the wire with each of its failures, a success, and the keys. Skipped without a display.

#include "ManagerFixture.h"

#include <functional>
#include <string>

namespace
{
using namespace kestrune::test;

// Brings up the register dialog by letting the sign-in gate run into a 404, then works it as a
// user would, with keys sent through the window's peer and with button clicks. offerRegistration
// comes first in a test, since it creates the dialog that the other helpers act on. The outcome is
// read from the gate's mRegisterAlert and mRegisterWindow, the notice shown, the requests the fake
// service recorded and the shared sign-in records. A chain that has ended leaves mRegisterAlert
// null, and actionRuns tells whether the gate went on to the action it was given.
struct Registration : ManagerFixture
{
    /** Runs the gate into a 404 so the dialog comes up, and returns it. */
    RegisterWindow& offerRegistration (VexmoorManager& gate)
    {
        // The 404 is what leads the gate to the dialog, so it has to be scripted before the gate
        // runs.
        service.answerOn ("POST", "/v1/login", { 404, "{}" });
        gate.ensureUserIsLogged (
            *row, [this] { ++actionRuns; }, true);
        waitForJobs();
        EXPECT_NE (gate.mRegisterWindow, nullptr);
        // The gate owns the window, so the reference dangles once the dialog has ended; later
        // checks go through the gate or a SafePointer.
        return *gate.mRegisterWindow;
    }

    /** Keys as the user types them, through the window's peer to whatever has the focus. */
    void press (const juce::KeyPress& key)
    {
        shown->editor->getPeer()->handleKeyPress (key);
        shown->pump (20);
    }

    void type (const juce::String& text)
    {
        // Sends one press per character, without modifiers. An empty text sends nothing, which is
        // how the empty name row leaves the box untouched.
        for (auto character : text)
            press (juce::KeyPress ((int) character, 0, character));
    }

    void click (juce::Button& button)
    {
        // triggerClick posts the click as a message instead of running the handler at once, so
        // without the pump the caller would look too early.
        button.triggerClick();
        shown->pump (30);
    }

    bool dialogShown (const VexmoorManager& gate) const
    {
        // isCurrentlyModal looks at the foremost modal component, so a dialog that exists but lies
        // beneath a modal notice does not count as shown.
        return gate.mRegisterAlert != nullptr && gate.mRegisterAlert->isShowing()
               && gate.mRegisterAlert->isCurrentlyModal();
    }

    int actionRuns = 0;
};

TEST_F (Registration, TheDialogIsLaidOutAsDesignedAt350By340)
{
    auto& dialog = offerRegistration (*manager);
    EXPECT_EQ (dialog.getBounds().getWidth(), 350);
    EXPECT_EQ (dialog.getBounds().getHeight(), 340);

    // Positions are relative to the dialog. The wide column runs from 20 to 329 of the 350 pixels
    // and the buttons from 79 to 270, so both are centred to within a pixel.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &dialog.mTitleLabel, { 20, 5, 309, 13 } },     { &dialog.mSubtitleLabel, { 20, 28, 309, 40 } },
        { &dialog.mHintLabel, { 20, 101, 309, 13 } },    { &dialog.mUserNameEditor, { 20, 116, 309, 40 } },
        { &dialog.mNoteLabel, { 20, 158, 309, 13 } },    { &dialog.mSaveButton, { 79, 215, 191, 40 } },
        { &dialog.mCancelButton, { 79, 263, 191, 40 } },
    };
    for (const auto& [component, bounds] : expected)
    {
        SCOPED_TRACE (component->getName());
        EXPECT_EQ (component->getBounds(), bounds);
        EXPECT_TRUE (component->isShowing());
    }

    EXPECT_EQ (dialog.mTitleLabel.getText(), "Join the community");
    EXPECT_EQ (dialog.mSubtitleLabel.getText(), "Create a username for your profile");
    EXPECT_EQ (dialog.mHintLabel.getText(), "Use between 6-30 characters.");
    EXPECT_EQ (dialog.mNoteLabel.getText(), "This appears in your Discover profile.");
    EXPECT_EQ (dialog.mUserNameEditor.getTextToShowWhenEmpty(), "Create username");
    // The expected height is about 13.04, and the tolerance of 0.01 is tight enough to tell it
    // from a plain 13.
    EXPECT_NEAR (dialog.mTitleLabel.getFont().getHeight(), 13.0f * 340.0f * 0.9587379f / 325.0f, 0.01f);
    EXPECT_FLOAT_EQ (dialog.mSubtitleLabel.getFont().getHeight(), 22.0f);

    // The buttons' text follows their height through the proportion they carry, past the alerts' cap of 14.
    auto& look = dialog.mSaveButton.getLookAndFeel();
    // At a height of 40 this gives 0.622 * 0.6 * 40 = 14.93. That is above 14, so the check fails
    // if the cap is applied to this button.
    EXPECT_NEAR (look.getTextButtonFont (dialog.mSaveButton, 40).getHeight(), 0.622f * 0.6f * 40.0f, 0.01f);
    juce::TextButton plain ("OK");
    EXPECT_FLOAT_EQ (look.getTextButtonFont (plain, 40).getHeight(), 14.0f);
    plain.getProperties().set ("TextButtonFontProportion", 2);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (plain, 40).getHeight(), 14.0f) << "an integer is no proportion";

    // The overlay sits inside the exchange view, over everything in it.
    auto* overlay = manager->mRegisterAlert.get();
    EXPECT_EQ (overlay->getParentComponent(), exchange.get());
    EXPECT_TRUE (exchange->getLocalBounds().contains (overlay->getBounds()));
    // The dialog's bounds are shifted by the overlay's position, so that both rectangles are in
    // the exchange view's coordinates.
    EXPECT_TRUE (overlay->getBounds().contains (dialog.getBounds() + overlay->getPosition()));
    saveScreenshot (*shown->editor, "register-window.png");
}

TEST_F (Registration, EachAnswerOfTheServiceEndsTheChainOrReturnsToTheDialog)
{
    RefusingPort refusing;
    auto unreachable = endpoints;
    auto& registration = unreachable.serviceUrls[(size_t) VexmoorServiceUrl::registration];
    // Only the registration address moves to the refusing port. The login still reaches the fake
    // service, whose 404 is needed to bring the dialog up.
    registration = registration.replace (juce::String (service.port()), juce::String (refusing.port()));

    struct Row
    {
        const char* name;
        juce::String typed;
        std::function<void (Registration&)> arrange;
        bool unreachable;
        std::string seen;
        /** The dialog comes back with the typed text after the notice. */
        bool again;
        // Requests expected at /v1/register for this row alone. It is 0 for the empty name, and
        // also for the refused connection, which never reaches the fake service.
        int requests;
    };

    const auto reply = [] (int status, std::string body) {
        return [status, body] (Registration& t) { t.service.answerOn ("POST", "/v1/register", { status, body }); };
    };

    // The empty name, the 400 and both 409 answers lead back to the dialog, while the refused
    // connection, the 500, the 201 with an unusable header and the 200 end the chain. The last row
    // has to send annie_01, because the checks after the loop read the last request.
    const Row rows[] = {
        { "an empty name", "", [] (Registration&) {}, false, "Error / Please enter user name", true, 0 },
        { "no connection", "annie_01", [] (Registration&) {}, true,
          "Error / An error has occurred while trying to connect to the Discover server.\nPlease check your "
          "internet connection and try again.",
          false, 0 },
        { "500", "annie_01", reply (500, R"({"detail":"boom"})"), false,
          "Error / Unexpected server error. Please try again later.", false, 1 },
        { "201 with \"bearer \" in lower case", "annie_01",
          [] (Registration& t)
          { t.service.answerOn ("POST", "/v1/register", t.signInReply ("authorization", "bearer " + t.userToken)); },
          false, "Error / Couldn't parse authorization header.", false, 1 },
        { "400 with its detail", "ann", reply (400, R"({"detail":"Username must be 6-30 characters."})"), false,
          "Error / Username must be 6-30 characters.", true, 1 },
        { "409 for blanks, sent as typed", "   ", reply (409, R"({"detail":"Username already taken."})"), false,
          "Error / Username already taken.", true, 1 },
        { "409 without a detail", "annie_01", reply (409, "not json"), false, "Error / Unexpected response from server",
          true, 1 },
        { "200 is no success", "annie_01", reply (200, R"({"detail":"Accepted for review."})"), false,
          "Error / Accepted for review.", false, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& gate = row.unreachable ? extraManager (unreachable) : *manager;
        auto& dialog = offerRegistration (gate);
        const auto before = requestsTo ("/v1/register");
        row.arrange (*this);

        type (row.typed);
        // The keys go to whatever has the focus, so this also shows that the name box took it
        // without a click.
        EXPECT_EQ (dialog.mUserNameEditor.getText(), row.typed);
        // Becomes null when the dialog is deleted, so it can be checked after the chain has ended,
        // where the plain reference would dangle.
        juce::Component::SafePointer<RegisterWindow> kept (&dialog);
        click (dialog.mSaveButton);
        shown->pumpUntil ([&] { return shownAlert() != ""; });

        EXPECT_EQ (shownAlert(), row.seen);
        EXPECT_EQ (requestsTo ("/v1/register") - before, row.requests);
        // A missing overlay and a hidden one both pass, since only some of the rows bring the
        // dialog back afterwards.
        EXPECT_FALSE (gate.mRegisterAlert != nullptr && gate.mRegisterAlert->isVisible())
            << "the dialog is hidden under the notice";
        // The name is a const char*, and without the std::string the comparison would be between
        // addresses, not texts.
        if (std::string (row.name) == "400 with its detail")
            saveScreenshot (*shown->editor, "register-window-error.png");

        press (juce::KeyPress (juce::KeyPress::returnKey));
        shown->pumpUntil ([&] { return shownAlert() == ""; });
        shown->pump (30);

        EXPECT_EQ (dialogShown (gate), row.again);
        if (row.again)
        {
            EXPECT_EQ (kept, gate.mRegisterWindow.get()) << "the same dialog";
            EXPECT_EQ (gate.mRegisterWindow->mUserNameEditor.getText(), row.typed);
            // A row that came back to the dialog still has its chain open. Escape ends it, so the
            // checks below hold for both kinds of row and the next row starts without a dialog.
            press (juce::KeyPress (juce::KeyPress::escapeKey));
        }
        shown->pump (30);
        EXPECT_EQ (gate.mRegisterAlert, nullptr);
        EXPECT_EQ (kept, nullptr);
        EXPECT_EQ (actionRuns, 0);
        EXPECT_FALSE (VexmoorSignIn::userSignIn.hasLogin());
    }

    const auto sent = service.requests().back();
    EXPECT_EQ (sent.path, "/v1/register");
    const auto body = juce::JSON::parse (juce::String (sent.body));
    ASSERT_NE (body.getDynamicObject(), nullptr);
    EXPECT_EQ (body.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ (body["username"], juce::var ("annie_01"));
    EXPECT_EQ (sent.headerValues ("content-type"), std::vector<std::string> { "application/x-www-form-urlencoded" });
    EXPECT_TRUE (sent.headerValues ("authorization")
                 == std::vector<std::string> { "Bearer " + accessToken.toStdString() })
        << "the account's access token";
}

TEST_F (Registration, ASuccessSignsTheUserInEverywhereAndRunsTheAction)
{
    offerRegistration (*manager);

    // The automatic sign-in had signed the account in, anonymous on the exchange. It waits meanwhile, so nothing
    // in the background signs in again while the outcome is read.
    const std::scoped_lock heldBack (manager->mAutoLoginManager->mLoginLock);
    // The state the registration has to replace: account-7 and anon-7 here, member-3 and annie_01
    // in both records at the end.
    ASSERT_EQ (VexmoorSignIn::accountSignIn.setFromToken (makeExchangeToken ("account-7", 4102444800),
                                                          "ann@example.com", "anon-7"),
               "");
    VexmoorSignIn::accountSignIn.setIdentity (endpoints.productVersion);

    service.answerOn ("POST", "/v1/register",
                      signInReply ("authorization", "Bearer " + userToken, R"({"username":"annie_01"})"));
    // Counted after the sign-in set up above, so that a message from that step is not taken for
    // one from the registration.
    const auto changesBefore = messages.count ("USER_ID_CHANGED");

    service.answerOn ("GET", "/v1/user_info", { 200, R"({"name":"annie_01"})" });
    type ("annie_01");
    press (juce::KeyPress (juce::KeyPress::returnKey)); // Return in the name box saves
    shown->pump (40);

    // The profile completion comes next; skipping it runs the action (the user cannot earn yet).
    EXPECT_EQ (actionRuns, 0);
    // Searches the direct children of the foremost modal component and gives null until one of
    // them is a Skip button, so the wait below can poll it.
    const auto skipButton = []() -> juce::Button*
    {
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            for (auto* child : modal->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child);
                    button != nullptr && button->getButtonText() == "Skip")
                    return button;
        return nullptr;
    };
    shown->pumpUntil ([&] { return skipButton() != nullptr; });
    click (*skipButton());
    EXPECT_EQ (actionRuns, 1);
    EXPECT_EQ (shownAlert(), "");
    EXPECT_EQ (manager->mRegisterAlert, nullptr);
    EXPECT_EQ (manager->mRegisterWindow, nullptr);
    for (auto* record : { &VexmoorSignIn::userSignIn, &VexmoorSignIn::accountSignIn })
    {
        const auto held = record->snapshot();
        EXPECT_TRUE (held.mToken == userToken) << "the registered user's token";
        EXPECT_EQ (held.mUserId, "member-3");
        EXPECT_EQ (held.mAccountName, "ann@example.com");
        EXPECT_EQ (held.mUserName, "annie_01");
    }

    // The sign-in is kept for the next start, as a registered user's.
    const auto saved = SealedUserFile (data.file (".vx")).read().value_or ("<none>");
    EXPECT_TRUE (saved
                 == userToken.toStdString() + "|ann@example.com|" + endpoints.productVersion.toStdString()
                        + "|annie_01|false")
        << "the saved sign-in";
    // One message for the whole registration, although two sign-in records changed.
    EXPECT_EQ (messages.count ("USER_ID_CHANGED") - changesBefore, 1);
}

TEST_F (Registration, EscapeAndCancelEndTheChainWithoutARequest)
{
    // Both passes use the same manager, so the second also shows that the gate offers the dialog
    // again after a cancelled chain.
    for (const auto* way : { "Escape", "Cancel" })
    {
        SCOPED_TRACE (way);
        auto& dialog = offerRegistration (*manager);
        // A name is typed first, because an empty one sends no request either and the count of 0
        // below would then prove nothing about the way out.
        type ("annie_01");
        if (std::string (way) == "Escape")
            press (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            click (dialog.mCancelButton);
        shown->pump (30);

        EXPECT_EQ (manager->mRegisterAlert, nullptr);
        EXPECT_EQ (shownAlert(), "");
        EXPECT_EQ (actionRuns, 0);
        EXPECT_EQ (requestsTo ("/v1/register"), 0);
    }
}
} // namespace
