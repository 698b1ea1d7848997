// What follows a registration: the profile fetched from the fake exchange service on 127.0.0.1 and completed in
// the "Save" / "Skip" dialog, then the creator sign-up (offer, terms read to the end, enable request, closing
// message, browser), with each failure on the wire, the parent going mid-way, and the whole chain from the sign-in
// gate to the action the user first asked for. Real windows over the plug-in's editor while audio runs; buttons
// clicked with the X pointer. Skipped without a display.

#include "ManagerFixture.h"
#include "XDisplayAccess.h"

#include "api/VexmoorUserInfo.h"
#include "exchange/markup/MarkupLinkOpener.h"
#include "exchange/monetization/MonetizationSignupPopup.h"
#include "exchange/monetization/MonetizationTermsPopup.h"
#include "exchange/profiles/UserProfileEditor.h"
#include "pictures/PictureFixture.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace kestrune::test;

// A refused connection and a timeout share this text. Tests put "Error / " or the enabling prefix
// in front of it.
constexpr auto connectionText = "An error has occurred while trying to connect to the Discover server.\nPlease "
                                "check your internet connection and try again.";
// In a raw string \n stays a backslash and an n, which the JSON parser turns into a line break.
// The eighteen clauses make the terms long enough to need scrolling, which the tests depend on:
// the accept button must still be hidden when the popup opens.
constexpr auto termsReply =
    R"({"id":"4","name":"ce_artist_agreement","contents":"# Agreement\n)"
    R"(1. **Pay**: monthly.\n2. Clause.\n3. Clause.\n4. Clause.\n5. Clause.\n6. Clause.\n)"
    R"(7. Clause.\n8. Clause.\n9. Clause.\n10. Clause.\n11. Clause.\n12. Clause.\n)"
    R"(13. Clause.\n14. Clause.\n15. Clause.\n16. Clause.\n17. Clause.\n18. Last clause.","version":2})";

// Searches depth first, the component itself before its children, and returns the first match in
// child order or null. It does not ask whether the match is visible.
template <typename Wanted>
Wanted* findIn (juce::Component& component)
{
    if (auto* found = dynamic_cast<Wanted*> (&component))
        return found;
    for (auto* child : component.getChildren())
        if (auto* found = findIn<Wanted> (*child))
            return found;
    return nullptr;
}

// Puts a signed-in user and real pointer and key input on top of PictureFixture. Tests that loop
// call markRequests() at the start of a row, so that newRequests() and the helpers built on it see
// that row's traffic alone.
struct SignUpChain : PictureFixture
{
    void SetUp() override
    {
        PictureFixture::SetUp();
        // A skip or a failed assertion in the base SetUp leaves only that function, so this body
        // still runs. Without a window there is nothing to sign in for.
        if (shown != nullptr)
            signIn();
    }

    void signIn()
    {
        // A failed assertion here ends signIn() only; the calling test goes on.
        ASSERT_EQ (VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "annie_01"), "");
    }

    // Takes the manager as an argument so that a test can use one with a dead address or short
    // limits, while the parent stays the same exchange view.
    void startProfile (VexmoorManager& on)
    {
        on.requestUserInfoEditForSignUp (*exchange, [this] { ++actionRuns; });
    }

    // Finds the form as soon as it is in the editor, shown or not, so waits also ask for
    // isShowing() before they use it.
    UserProfileEditor* form() const
    {
        return findIn<UserProfileEditor> (*shown->editor);
    }

    // Unlike form(), treats a popup that exists but is not showing as absent. A wait on it
    // therefore ends when there is something to click.
    template <typename Popup>
    Popup* popup() const
    {
        auto* found = findIn<Popup> (*shown->editor);
        return found != nullptr && found->isShowing() ? found : nullptr;
    }

    // Looks only among the direct children of the current modal component, so a button of a window
    // underneath is not found. Null means either no modal component or no button with that text.
    juce::TextButton* alertButton (const juce::String& text) const
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        if (modal == nullptr)
            return nullptr;
        for (auto* child : modal->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child);
                button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    }

    // Moves the real pointer to the centre of the component on the screen, so it has to be showing
    // and uncovered. The pump lets the click arrive; it may delete the component, as with a
    // dialog's own button, so nothing touches it afterwards.
    void click (juce::Component& component)
    {
        const auto centre = component.getScreenBounds().getCentre();
        ASSERT_TRUE (XDisplayAccess::clickPointer (centre.x, centre.y));
        shown->pump (60);
    }

    // Enters at the editor's peer, and JUCE then routes the key by focus and modal state as it
    // would a real one. The receiver is therefore whatever has the focus at that moment.
    void press (const juce::KeyPress& key)
    {
        shown->editor->getPeer()->handleKeyPress (key);
        shown->pump (30);
    }

    // One key press per character, with the character as both key code and text, since a text
    // editor inserts the text character.
    void type (const juce::String& text)
    {
        for (auto character : text)
            press (juce::KeyPress ((int) character, 0, character));
    }

    /** From here on, requests count as new. */
    void markRequests()
    {
        firstNewRequest = service.requests().size();
    }

    // With five requests recorded and a mark of 3, the last two come back. The min keeps the start
    // inside the list, so a mark beyond the end gives an empty result instead of an invalid range.
    std::vector<RecordedRequest> newRequests() const
    {
        auto all = service.requests();
        return { all.begin() + (std::ptrdiff_t) std::min (firstNewRequest, all.size()), all.end() };
    }

    // Compares the path, so the query string, which is looked for in the target, does not matter.
    int newRequestsTo (const std::string& path) const
    {
        int count = 0;
        for (const auto& request : newRequests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    /** The fields of the profile updates sent since the mark, placeholder aside. */
    std::vector<MultipartPart> updatedParts() const
    {
        // Joins the parts of all matching updates in the order they were sent, so a second update
        // would show up as extra names. The GET on the same path is the fetch and is left out.
        std::vector<MultipartPart> parts;
        for (const auto& request : newRequests())
            if (request.method == "POST" && request.path == "/v1/user_info")
                for (const auto& part : request.parts)
                    if (part.name != "placeholder")
                        parts.push_back (part);
        return parts;
    }

    // Draws a red picture with a blue square in its centre, as large as the shorter side allows.
    // For 1000 x 600 the square starts at x = 200, y = 0 and is 600 wide, so a centred crop is
    // blue throughout while a squeezed picture keeps red edges.
    juce::File picture (int w, int h)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        {
            // The Graphics object lives in a block of its own, so that drawing has ended before
            // the image is encoded.
            juce::Graphics g (image);
            g.fillAll (juce::Colours::red);
            g.setColour (juce::Colour (0xff2040d0));
            g.fillRect ((w - juce::jmin (w, h)) / 2, (h - juce::jmin (w, h)) / 2, juce::jmin (w, h), juce::jmin (w, h));
        }
        const auto file = data.folder.getChildFile ("chosen.png");
        // A FileOutputStream appends to a file that already exists, so an earlier picture has to
        // go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        // The stream is flushed when it goes out of scope at the return, so the caller gets a
        // complete file.
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        return file;
    }

    /** A manager whose one request goes to a port nobody listens on. */
    VexmoorManager& refusedOn (VexmoorServiceUrl which, RefusingPort& refusing)
    {
        // Only the chosen address changes. Earlier steps of the chain still reach the fake
        // service: the terms load, for example, and just the enable request is refused. The
        // RefusingPort belongs to the caller and must outlive the requests.
        auto changed = endpoints;
        auto& url = changed.serviceUrls[(size_t) which];
        url = url.replace (juce::String (service.port()), juce::String (refusing.port()));
        return extraManager (changed);
    }

    // With these limits a stalled reply is given up in well under a second and reported as a
    // connection failure.
    VexmoorManager& slowManager()
    {
        auto slow = endpoints;
        slow.connectionTimeoutMs = 300;
        slow.requestDeadlineMs = 600;
        return extraManager (slow);
    }

    // An empty status stands for a user the service named no state for, which is different from
    // each of the states.
    static VexmoorUserInfo userWith (std::optional<VexmoorMonetizationState> status)
    {
        VexmoorUserInfo user;
        user.mName = "annie_01";
        user.mAccumulationStatus = status;
        return user;
    }

    // Index into the service's request list; what lies before it belongs to an earlier row.
    std::size_t firstNewRequest = 0;
    int actionRuns = 0;
    // Counts the callback of the creator sign-up when a test starts that part directly, while
    // actionRuns counts the action given to the profile step or the gate.
    int doneRuns = 0;
    // Addresses that would have gone to the browser. Declared before the override, so it is
    // destroyed after it and the lambda never writes to a dead vector.
    std::vector<juce::String> opened;
    // Takes the place of the real browser for as long as the fixture lives.
    MarkupLinkOpener::ScopedOverride opener { [this] (const juce::String& address) { opened.push_back (address); } };
};

//==============================================================================
TEST_F (SignUpChain, TheProfileDialogSendsOnlyWhatWasEditedThenRunsTheAction)
{
    struct Row
    {
        const char* what;
        std::function<void (SignUpChain&, UserProfileEditor&)> edit;
        /** "Save" or "Skip" clicked with the pointer, or "Return" / "Escape" pressed with the focus off the bio. */
        const char* answer;
        // Names of the fields that must go out, in order; empty means that no field is sent.
        std::vector<std::string> sent;
    };
    // Skip and Escape drop what was edited, while Save and Return send it. With no change even
    // Save sends no field, and the action still runs in each row.
    const Row rows[] = {
        { "Skip", [] (SignUpChain&, UserProfileEditor&) {}, "Skip", {} },
        { "Escape", [] (SignUpChain&, UserProfileEditor& f) { f.mBioEditor.setText ("Unsent", true); }, "Escape", {} },
        { "Save with no change", [] (SignUpChain&, UserProfileEditor&) {}, "Save", {} },
        { "Return with no change", [] (SignUpChain&, UserProfileEditor&) {}, "Return", {} },
        { "bio only, typed with a new line",
          [] (SignUpChain& t, UserProfileEditor& f)
          {
              // The click gives the bio the focus, and selecting the text makes the first typed
              // letter replace "Old bio". The result is "Tape", a line break and "tubes".
              t.click (f.mBioEditor);
              f.mBioEditor.selectAll();
              t.type ("Tape");
              t.press (juce::KeyPress (juce::KeyPress::returnKey));
              t.type ("tubes");
              EXPECT_TRUE (f.isShowing()) << "Return inside the bio is a new line";
          },
          "Save",
          { "bio" } },
        { "picture only, 1000 x 600",
          [] (SignUpChain& t, UserProfileEditor& f) { f.pictureChosen (t.picture (1000, 600)); },
          "Return",
          { "profile_pic" } },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        markRequests();
        actionRuns = 0;
        service.answerOn ("GET", "/v1/user_info", { 200, R"({"name":"annie_01","bio":"Old bio"})" });
        service.answerOn ("POST", "/v1/user_info", { 200, "{}" });
        startProfile (*manager);
        // The form exists before its dialog is up, so the wait also asks for it to be showing and
        // for the modal window to have its buttons.
        shown->pumpUntil ([this]
                          { return form() != nullptr && form()->isShowing() && alertButton ("Skip") != nullptr; });
        // Valid only while the dialog is open; nothing below uses it once the answer has been
        // given.
        auto& f = *form();
        EXPECT_EQ (f.mBioEditor.getText(), "Old bio");
        r.edit (*this, f);

        const juce::String answer (r.answer);
        if (answer == "Return" || answer == "Escape")
        {
            // The keys reach the dialog, not the bio (where Return is a new line).
            juce::Component::getCurrentlyModalComponent()->grabKeyboardFocus();
            EXPECT_FALSE (f.mBioEditor.hasKeyboardFocus (true));
            press (juce::KeyPress (answer == "Return" ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        }
        else
        {
            ASSERT_NE (alertButton (answer), nullptr);
            click (*alertButton (answer));
        }
        // Ends at the first run. Waiting for the jobs after it gives a second run or a late
        // request time to show before they are counted.
        shown->pumpUntil ([this] { return actionRuns > 0; });
        waitForJobs();

        EXPECT_EQ (actionRuns, 1);
        EXPECT_EQ (form(), nullptr) << "the form goes with its dialog";
        std::vector<std::string> names;
        // Checks the content on the way and gathers the names for the comparison below. A part not
        // named "bio" is taken for the picture.
        for (const auto& part : updatedParts())
        {
            names.push_back (part.name);
            if (part.name == "bio")
                EXPECT_EQ (part.content, "Tape\ntubes");
            else
            {
                // The false means the stream reads the part's bytes in place without copying them.
                juce::MemoryInputStream bytes (part.content.data(), part.content.size(), false);
                // The chosen file was a PNG; what goes out must be a JPEG.
                EXPECT_TRUE (juce::JPEGImageFormat().canUnderstand (bytes));
                const auto image = juce::ImageFileFormat::loadFrom (part.content.data(), part.content.size());
                EXPECT_EQ (image.getWidth(), 180);
                EXPECT_EQ (image.getHeight(), 180);
                // The 600 x 600 centre square becomes 180 x 180, so pixel 2 comes from about 7
                // pixels inside the blue. Had the whole width been squeezed in, it would come from
                // about x = 11, which is red. The blue drawn has 208 blue and 32 red, so the
                // limits 150 and 90 leave room for JPEG loss.
                EXPECT_GT (image.getPixelAt (2, 2).getBlue(), 150) << "the centred square only";
                EXPECT_LT (image.getPixelAt (2, 2).getRed(), 90);
            }
        }
        EXPECT_EQ (names, r.sent);
        EXPECT_EQ (shownAlert(), "");
    }
}

TEST_F (SignUpChain, EveryFailedFetchShowsTheErrorAndEndsTheChain)
{
    RefusingPort refusing;
    ScriptedReply stalled { 200, "{}" };
    stalled.stall = true;
    // Ten bytes over the limit. Spaces are no JSON object either, yet the text expected is the one
    // for size, so the size has to be noticed before the content is parsed.
    const std::string huge (VexmoorClient::maxReplyBytes + 10, ' ');

    // A case without a reply is one whose request never reaches the fake service. Each error ends
    // the chain, but only the 401 also signs the user out.
    const struct
    {
        const char* name;
        VexmoorManager* on;
        std::optional<ScriptedReply> reply;
        std::string text;
        bool signsOut;
    } cases[] = {
        { "refused", &refusedOn (VexmoorServiceUrl::userInfo, refusing), std::nullopt, connectionText, false },
        { "no answer in time", &slowManager(), stalled, connectionText, false },
        { "401", manager.get(), ScriptedReply { 401, R"({"detail":"Signed out."})" }, "Signed out.", true },
        { "404", manager.get(), ScriptedReply { 404, R"({"detail":"No such user."})" }, "No such user.", false },
        { "409", manager.get(), ScriptedReply { 409, "{}" }, "Unexpected response from server", false },
        { "500", manager.get(), ScriptedReply { 500, "{}" }, "Unexpected server error. Please try again later.",
          false },
        { "not JSON", manager.get(), ScriptedReply { 200, "<html>oops" }, "Invalid response", false },
        { "a list", manager.get(), ScriptedReply { 200, R"([{"name":"x"}])" }, "Invalid response", false },
        { "huge", manager.get(), ScriptedReply { 200, huge }, manager->getClient().replyTooLargeText().toStdString(),
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The 401 case clears the sign-in, and the case after it must start signed in again.
        signIn();
        actionRuns = 0;
        // Scripting a reply for the refused case would leave it waiting in the service for the
        // following one.
        if (c.reply.has_value())
            service.answerOn ("GET", "/v1/user_info", *c.reply);

        startProfile (*c.on);
        shown->pumpUntil ([this] { return alert ("Error") != nullptr; });
        EXPECT_EQ (shownAlert(), "Error / " + c.text);
        ASSERT_NE (alertButton ("Close"), nullptr);
        click (*alertButton ("Close"));
        // The checks below are about what does not happen, so the background work has to be over
        // first: no form, no creator offer, no action and no second alert.
        waitForProgressThreads();

        EXPECT_EQ (form(), nullptr);
        EXPECT_EQ (popup<MonetizationSignupPopup>(), nullptr);
        EXPECT_EQ (actionRuns, 0);
        // True on both sides for the 401 only; after the other errors the user stays signed in.
        EXPECT_EQ (VexmoorSignIn::userSignIn.snapshot().mToken.isEmpty(), c.signsOut);
        EXPECT_EQ (shownAlert(), "");
    }
    // Lets the service finish the reply it still holds for the slow manager.
    service.releaseStalled();
}

TEST_F (SignUpChain, ThePictureWaitIsBoundedAndNoPictureMeansNoWait)
{
    ScriptedReply neverArrives { 200, "" };
    neverArrives.stall = true;
    // Scripted once for both cases, since only the second profile has a picture address.
    service.answerOn ("GET", "/pictures/ann.jpg", neverArrives);
    const auto pictureUrl = service.baseUrl() + "/pictures/ann.jpg";

    const struct
    {
        const char* name;
        std::string reply;
        int waitLimitMs;
    } cases[] = {
        // The bound is far beyond the run's watchdog: a wait here would fail the run.
        { "no picture", R"({"name":"annie_01"})", 1000000 },
        { "a picture that never arrives", R"({"name":"annie_01","image":"ann","image_url":")" + pictureUrl + "\"}",
          300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Sets the longest time the form may wait for its picture. In the second case 300 ms pass
        // and the form opens without it; in the first no picture is named, so the limit must not
        // matter.
        manager->mProfilePictureWaitMs = c.waitLimitMs;
        service.answerOn ("GET", "/v1/user_info", { 200, c.reply });
        startProfile (*manager);
        shown->pumpUntil ([this]
                          { return form() != nullptr && form()->isShowing() && alertButton ("Skip") != nullptr; });
        EXPECT_EQ (form()->getLoadedImage(), nullptr) << "opened without the picture";
        ASSERT_NE (alertButton ("Skip"), nullptr);
        click (*alertButton ("Skip"));
        waitForProgressThreads();
    }
    service.releaseStalled();
}

TEST_F (SignUpChain, AParentClosedWhileLoadingShowsNothing)
{
    ScriptedReply stalled { 200, R"({"name":"annie_01"})" };
    stalled.stall = true;
    service.answerOn ("GET", "/v1/user_info", stalled);
    startProfile (*manager);
    // The request has arrived and is held, so the parent closes while the fetch is truly under
    // way.
    shown->pumpUntil ([this] { return requestsTo ("/v1/user_info") == 1; });
    EXPECT_NE (EditorWithAudio::findAlert (*exchange, "Loading"), nullptr);

    row.reset();
    exchange.reset();
    // Released after the parent has gone, so the rest of the chain has to notice that it has
    // nowhere to show anything.
    service.releaseStalled();
    waitForProgressThreads();
    // Runs messages the ended job may have posted, so that a window wrongly shown would be there
    // for the checks.
    shown->pump (60);

    EXPECT_EQ (form(), nullptr) << "the form made meanwhile is deleted, never shown";
    EXPECT_EQ (shownAlert(), "");
    EXPECT_EQ (actionRuns, 0);
}

TEST_F (SignUpChain, AParentClosedWhileTheFormWaitsForItsPictureDeletesTheForm)
{
    // The form is made during "Loading" and waits there for its picture, which lands after the parent has closed
    // (dripped in over seconds, so a slow run still sees "Loading"). The sanitizer run's leak check sees a form that
    // is never deleted.
    juce::Image noise (juce::Image::RGB, 96, 96, false);
    // A fixed seed gives the same picture on each run. Noise compresses badly, which keeps the
    // JPEG large enough to take a while when dripped.
    juce::Random random (7);
    for (int y = 0; y < noise.getHeight(); ++y)
        for (int x = 0; x < noise.getWidth(); ++x)
            noise.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    juce::MemoryOutputStream jpeg;
    ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (noise, jpeg));
    // The size is passed along because JPEG data contains zero bytes, at which a plain C string
    // would end.
    ScriptedReply slow { 200, std::string (static_cast<const char*> (jpeg.getData()), jpeg.getDataSize()),
                         "image/jpeg" };
    slow.drip = true;
    service.answerOn ("GET", "/pictures/ann.jpg", slow);
    // Far beyond what the test may take, so the arrival of the picture is what ends the wait and
    // not this limit.
    manager->mProfilePictureWaitMs = 1000000;
    service.answerOn (
        "GET", "/v1/user_info",
        { 200, R"({"name":"annie_01","image":"ann","image_url":")" + service.baseUrl() + "/pictures/ann.jpg\"}" });
    startProfile (*manager);
    // Once the picture has been asked for, the profile is in and the form is waiting, which is the
    // moment the parent has to close.
    shown->pumpUntil ([this] { return requestsTo ("/pictures/ann.jpg") == 1; });
    EXPECT_NE (EditorWithAudio::findAlert (*exchange, "Loading"), nullptr);

    row.reset();
    exchange.reset();
    waitForProgressThreads();
    shown->pump (60);

    // Had the picture not ended the wait, the wait above would have outlasted the run's watchdog.
    shown->pumpUntil ([this] { return cache->getNumPendingDownloads() == 0; });
    EXPECT_EQ (form(), nullptr);
    EXPECT_EQ (shownAlert(), "");
    EXPECT_EQ (actionRuns, 0);
}

//==============================================================================
TEST_F (SignUpChain, UsersWhoAreNotEligibleGoOnAtOnce)
{
    using State = VexmoorMonetizationState;
    // With none of these, a missing state included, may the offer appear; the eligible state has
    // tests of its own.
    const std::optional<State> statuses[] = { std::nullopt, State::nonEligible, State::requestPending, State::enabled,
                                              State::manualSuspend };
    for (const auto& status : statuses)
    {
        // Shows -1 in the trace for a missing state.
        SCOPED_TRACE (status.has_value() ? (int) *status : -1);
        doneRuns = 0;
        manager->showMonetizationSignupIfEligible (*exchange, userWith (status), [this] { ++doneRuns; });
        EXPECT_EQ (doneRuns, 1) << "before the call returned";
        // An empty callback has to be accepted and must not be called. The count checked below
        // stays at 1 from the first call.
        manager->showMonetizationSignupIfEligible (*exchange, userWith (status), {});
        shown->pump (60);
        EXPECT_EQ (popup<MonetizationSignupPopup>(), nullptr);
        EXPECT_EQ (doneRuns, 1);
    }
}

TEST_F (SignUpChain, EachWayThroughTheCreatorSignUp)
{
    RefusingPort refusing;
    ScriptedReply stalled { 200, "{}" };
    stalled.stall = true;
    const std::string huge (VexmoorClient::maxReplyBytes + 10, ' ');
    // Builds the whole alert as shownAlert() gives it: "Invalid response" becomes "Error / Failed
    // to enable monetization. Invalid response".
    const auto enableFailed = [] (std::string text) { return "Error / Failed to enable monetization. " + text; };

    struct Row
    {
        const char* name;
        VexmoorManager* on;
        /** "No thanks", "Escape", "close" (the terms' close button) or "accept". */
        const char* way;
        // Empty where the user leaves at the offer and the terms are never asked for.
        std::optional<ScriptedReply> terms;
        // Empty where no enable request reaches the fake service. That includes the refused row,
        // whose request goes to another port, so its expected count is 0 too.
        std::optional<ScriptedReply> enable;
        std::string alertShown;
        std::vector<juce::String> opens;
        // Whether the callback runs in the end. Turning down the offer and each error end without
        // it, while closing the terms goes on to it.
        bool done;
    };
    // Also shown when the reply holds no address that may be opened; only the browser step differs
    // then.
    const std::string success =
        "Success / Monetization is enabled! A secure web browser\nwindow will open to complete setup. Follow the steps "
        "to activate your account and start earning.";
    // Only the https address is opened. A plain http address, a shell command or none at all still
    // counts as enabled and runs the callback, but nothing reaches the opener. The command row
    // needs the ~ delimiter, because its text contains a closing bracket followed by a quote,
    // which would end an ordinary raw string.
    const Row rows[] = {
        { "No thanks", manager.get(), "No thanks", std::nullopt, std::nullopt, "", {}, false },
        { "Escape on the offer", manager.get(), "Escape", std::nullopt, std::nullopt, "", {}, false },
        { "terms fail with 500",
          manager.get(),
          "accept",
          ScriptedReply { 500, "{}" },
          std::nullopt,
          "Error / Failed to load Terms of Service. Unexpected server error. Please try again later.",
          {},
          false },
        { "terms closed", manager.get(), "close", ScriptedReply { 200, termsReply }, std::nullopt, "", {}, true },
        { "https address",
          manager.get(),
          "accept",
          ScriptedReply { 200, termsReply },
          ScriptedReply { 200, R"({"url":"https://pay.example.com/onboard?a=1"})" },
          success,
          { "https://pay.example.com/onboard?a=1" },
          true },
        { "no address",
          manager.get(),
          "accept",
          ScriptedReply { 200, termsReply },
          ScriptedReply { 200, "{}" },
          success,
          {},
          true },
        { "plain http address",
          manager.get(),
          "accept",
          ScriptedReply { 200, termsReply },
          ScriptedReply { 200, R"({"url":"http://pay.example.com/"})" },
          success,
          {},
          true },
        { "a command for an address",
          manager.get(),
          "accept",
          ScriptedReply { 200, termsReply },
          ScriptedReply { 200, R"~({"url":"$(touch /tmp/x)"})~" },
          success,
          {},
          true },
        { "an array",
          manager.get(),
          "accept",
          ScriptedReply { 200, termsReply },
          ScriptedReply { 200, R"([{"url":"https://a.example/"}])" },
          enableFailed ("Invalid response"),
          {},
          false },
        { "malformed",
          manager.get(),
          "accept",
          ScriptedReply { 200, termsReply },
          ScriptedReply { 200, "{\"url\":" },
          enableFailed ("Invalid response"),
          {},
          false },
        { "401",
          manager.get(),
          "accept",
          ScriptedReply { 200, termsReply },
          ScriptedReply { 401, R"({"detail":"Signed out."})" },
          enableFailed ("Signed out."),
          {},
          false },
        { "huge",
          manager.get(),
          "accept",
          ScriptedReply { 200, termsReply },
          ScriptedReply { 200, huge },
          enableFailed (manager->getClient().replyTooLargeText().toStdString()),
          {},
          false },
        { "refused",
          &refusedOn (VexmoorServiceUrl::enableMonetization, refusing),
          "accept",
          ScriptedReply { 200, termsReply },
          std::nullopt,
          enableFailed (connectionText),
          {},
          false },
        { "no answer in time",
          &slowManager(),
          "accept",
          ScriptedReply { 200, termsReply },
          stalled,
          enableFailed (connectionText),
          {},
          false },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        // Each row starts signed in, whatever the reply in the row before did to the record.
        signIn();
        markRequests();
        doneRuns = 0;
        opened.clear();
        if (r.terms.has_value())
            service.answerOn ("GET", "/v1/eula", *r.terms);
        if (r.enable.has_value())
            service.answerOn ("POST", "/v1/users/enable_monetization", *r.enable);

        r.on->showMonetizationSignupIfEligible (*exchange, userWith (VexmoorMonetizationState::eligible),
                                                [this] { ++doneRuns; });
        EXPECT_EQ (popup<MonetizationSignupPopup>(), nullptr) << "the offer comes after the call";
        shown->pumpUntil ([this] { return popup<MonetizationSignupPopup>() != nullptr; });
        // Valid until the offer is answered; the code after the click looks windows up again.
        auto& offer = *popup<MonetizationSignupPopup>();

        const std::string way (r.way);
        if (way == "Escape")
            press (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            click (way == "No thanks" ? offer.declineButton : offer.startButton);

        if (way == "close" || way == "accept")
        {
            // Waits for either outcome, because in the row where the terms fail an error comes and
            // the popup never does.
            shown->pumpUntil ([&] { return popup<MonetizationTermsPopup>() != nullptr || alert ("Error") != nullptr; });
            if (auto* terms = popup<MonetizationTermsPopup>())
            {
                // The terms request is the latest one at this point, and it has to ask for the
                // agreement by name.
                EXPECT_NE (newRequests().back().target.find ("name=ce_artist_agreement"), std::string::npos);
                EXPECT_FALSE (terms->acceptButton.isVisible()) << "hidden until read to the end";
                if (way == "close")
                    click (*terms->closeButton);
                else
                {
                    // One click goes to the end of the text, which is what makes the accept button
                    // visible.
                    click (terms->scrollButton);
                    EXPECT_TRUE (terms->acceptButton.isVisible());
                    click (terms->acceptButton);
                }
            }
        }

        if (! r.alertShown.empty())
            shown->pumpUntil ([this] { return alert ("Error") != nullptr || alert ("Success") != nullptr; });
        // Rows that expect no alert had nothing to wait for, so this gives an unwanted one time to
        // appear.
        shown->pump (60);
        EXPECT_EQ (shownAlert(), r.alertShown);
        if (! r.alertShown.empty())
        {
            EXPECT_EQ (doneRuns, 0) << "nothing runs while an alert is up";
            // The button differs by alert: "Proceed" when the text starts with "Success", "OK"
            // when it mentions the Terms, which only the failed terms do, and "Close" for the
            // enabling errors.
            const auto* button = r.alertShown.rfind ("Success", 0) == 0             ? "Proceed"
                                 : r.alertShown.find ("Terms") != std::string::npos ? "OK"
                                                                                    : "Close";
            ASSERT_NE (alertButton (button), nullptr);
            // The callback and the browser wait for this click, so both are checked after it.
            click (*alertButton (button));
        }
        waitForProgressThreads();

        EXPECT_EQ (opened, r.opens);
        EXPECT_EQ (doneRuns, r.done ? 1 : 0);
        // A stalled request counts as well, since it did reach the service before the client gave
        // up.
        EXPECT_EQ (newRequestsTo ("/v1/users/enable_monetization"), r.enable.has_value() ? 1 : 0);
        EXPECT_EQ (shownAlert(), "");
    }
    service.releaseStalled();
}

TEST_F (SignUpChain, AParentClosedWhileEnablingShowsNothing)
{
    ScriptedReply stalled { 200, R"({"url":"https://pay.example.com/"})" };
    stalled.stall = true;
    service.answerOn ("GET", "/v1/eula", { 200, termsReply });
    service.answerOn ("POST", "/v1/users/enable_monetization", stalled);

    manager->showMonetizationSignupIfEligible (*exchange, userWith (VexmoorMonetizationState::eligible),
                                               [this] { ++doneRuns; });
    shown->pumpUntil ([this] { return popup<MonetizationSignupPopup>() != nullptr; });
    // Each popup is looked up again for its click, since the one before may be deleted by then.
    click (popup<MonetizationSignupPopup>()->startButton);
    shown->pumpUntil ([this] { return popup<MonetizationTermsPopup>() != nullptr; });
    click (popup<MonetizationTermsPopup>()->scrollButton);
    click (popup<MonetizationTermsPopup>()->acceptButton);
    // The parent must not close before the enable request has arrived, or the test would cover an
    // earlier step.
    shown->pumpUntil ([this] { return requestsTo ("/v1/users/enable_monetization") == 1; });
    EXPECT_NE (EditorWithAudio::findAlert (*exchange, "Enabling monetization..."), nullptr);

    row.reset();
    exchange.reset();
    service.releaseStalled();
    waitForProgressThreads();
    shown->pump (60);
    EXPECT_EQ (shownAlert(), "");
    // Neither the browser nor the callback may follow once the parent has gone, although the
    // scripted reply names an https address.
    EXPECT_TRUE (opened.empty());
    EXPECT_EQ (doneRuns, 0);
}

//==============================================================================
TEST_F (SignUpChain, FromTheGateToTheFirstActionWithEveryDialogShown)
{
    // SetUp signed the user in, and the gate would run the action at once. With the record empty
    // it asks the service, gets the 404 and offers the registration.
    VexmoorSignIn::userSignIn.clear();
    service.answerOn ("POST", "/v1/login", { 404, "{}" });
    // Answers as a login does: the token in the header and the user name in the body.
    service.answerOn ("POST", "/v1/register",
                      signInReply ("authorization", "Bearer " + userToken, R"({"username":"annie_01"})"));
    // The eligible status is what makes the creator offer follow the profile dialog. There is no
    // picture address, so the form does not wait.
    service.answerOn ("GET", "/v1/user_info",
                      { 200, R"({"name":"annie_01","bio":"","accumulation_status":"eligible"})" });
    service.answerOn ("GET", "/v1/eula", { 200, termsReply });
    service.answerOn ("POST", "/v1/users/enable_monetization", { 200, R"({"url":"https://pay.example.com/go"})" });

    manager->ensureUserIsLogged (
        *row, [this] { ++actionRuns; }, true);
    waitForJobs();
    ASSERT_NE (manager->mRegisterWindow, nullptr);
    click (manager->mRegisterWindow->mUserNameEditor);
    type ("annie_01");
    click (manager->mRegisterWindow->mSaveButton);

    // Pumps before the picture is taken, so that the window has been laid out and painted.
    const auto shoot = [this] (const juce::String& name)
    {
        shown->pump (60);
        saveScreenshot (*shown->editor, "sign-up-" + name + ".png");
    };

    shown->pumpUntil ([this] { return form() != nullptr && form()->isShowing() && alertButton ("Skip") != nullptr; });
    EXPECT_EQ (actionRuns, 0);
    // The exchange view fills the editor at each size, the dialog centred over it as when it opened there.
    for (const auto scale : { 0.5, 0.75, 1.0 })
    {
        // From 800 x 476 through 1200 x 714 to 1600 x 952. The full size comes last, so the clicks
        // that follow work on the normal layout.
        shown->editor->setSize ((int) (1600 * scale), (int) (952 * scale));
        exchange->setBounds (shown->editor->getLocalBounds());
        // The centre is given in the exchange view's own coordinates. The dialog does not follow
        // the new size by itself here, so it is placed again at each step.
        juce::Component::getCurrentlyModalComponent()->setCentrePosition (exchange->getLocalBounds().getCentre());
        shoot ("profile-" + juce::String (scale));
    }
    click (*alertButton ("Skip"));

    shown->pumpUntil ([this] { return popup<MonetizationSignupPopup>() != nullptr; });
    EXPECT_EQ (actionRuns, 0);
    shoot ("offer");
    click (popup<MonetizationSignupPopup>()->startButton);

    shown->pumpUntil ([this] { return popup<MonetizationTermsPopup>() != nullptr; });
    shoot ("terms-before-scrolling");
    click (popup<MonetizationTermsPopup>()->scrollButton);
    shoot ("terms-after-scrolling");
    click (popup<MonetizationTermsPopup>()->acceptButton);

    shown->pumpUntil ([this] { return alert ("Success") != nullptr; });
    shoot ("success");
    // The first action is held back through each dialog and is still waiting while the success
    // message is up.
    EXPECT_EQ (actionRuns, 0);
    click (*alertButton ("Proceed"));
    waitForProgressThreads();

    EXPECT_EQ (actionRuns, 1);
    EXPECT_EQ (opened, std::vector<juce::String> { "https://pay.example.com/go" });
    // Once each: no step of the chain was repeated on the way to the action.
    EXPECT_EQ (requestsTo ("/v1/register"), 1);
    EXPECT_EQ (requestsTo ("/v1/user_info"), 1);
    EXPECT_EQ (requestsTo ("/v1/users/enable_monetization"), 1);
    EXPECT_EQ (shownAlert(), "");
}
} // namespace
