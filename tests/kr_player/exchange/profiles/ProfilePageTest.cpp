// The profile page: which controls the own page and another user's page show for each monetization state, the
// layout in and out of edit mode, and editing in place through the fake service (what is sent, as the service
// parses the multipart form, and what the page shows afterwards), the dashboard link and the creator sign-up
// hand-over. Skipped without a display.

#include "ProfileFixture.h"

#include "exchange/markup/MarkupLinkOpener.h"
#include "exchange/profiles/UserProfileComponent.h"

namespace
{
using namespace kestrune::test;
using State = VexmoorMonetizationState;

// Builds profile pages for the signed-in user or for somebody else, works their buttons and edits,
// and compares what the page shows with what the fake service received. The name in the record
// decides whose page it is. An edit goes through setEditMode, then type() or pictureChosen, then a
// save or a discard; replies are scripted before the save, and settle() runs before results are
// read. Service, manager, exchange view and alerts are shared by the rows of a test, so a row
// closes its alert before the next begins.
struct ProfilePage : ProfileFixture
{
    void SetUp() override
    {
        ProfileFixture::SetUp();
        if (shown == nullptr)
            return;
        // Fixes the scale, so that expected bounds are plain design pixels unless a test sets
        // another factor.
        exchange->mScaleFactor = 1.0;
    }

    UserProfileComponent& page (VexmoorUserInfo info)
    {
        return place<UserProfileComponent> ({ 0, 0, 600, 200 }, std::move (info), *exchange, *manager);
    }

    // The fixture signs in as "Ann", which makes this her own page. With the defaults neither a
    // monetization state nor the dashboard flag is set, so no monetization control appears.
    UserProfileComponent& ownPage (std::optional<State> state = {}, bool showDashboard = false)
    {
        auto info = user ("Ann");
        info.mAccumulationStatus = state;
        info.mShowDashboard = showDashboard;
        return page (info);
    }

    /** A picture file of that size in the scratch folder, filled by the painter. */
    juce::File pictureFile (const std::string& name, int w, int h, std::function<void (juce::Graphics&)> painter)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        {
            // The painter works inside a scope of its own, so the drawing has ended before the
            // pixels are encoded.
            juce::Graphics g (image);
            painter (g);
        }
        const auto file = data.folder.getChildFile (name);
        // An output stream would otherwise continue at the end of an older file of that name, and
        // the old picture would be read back.
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        return file;
    }

    // Square by default, so cropping to the centred square leaves the picture whole.
    juce::File plainPicture (const std::string& name, juce::Colour colour, int w = 64, int h = 64)
    {
        return pictureFile (name, w, h, [colour] (juce::Graphics& g) { g.fillAll (colour); });
    }

    /** The parts of the last profile update, but the always-present empty "placeholder". */
    std::vector<MultipartPart> lastUpdateParts() const
    {
        std::vector<MultipartPart> parts;
        for (const auto& request : service.requests())
            if (request.method == "POST" && request.path == "/v1/user_info")
            {
                // A later update replaces the parts of an earlier one, so the last wins. If no
                // update was sent, the list stays empty.
                parts.clear();
                for (const auto& part : request.parts)
                    if (part.name != "placeholder")
                        parts.push_back (part);
            }
        return parts;
    }

    /** The bio typed: the text set with its change message, which the editor delivers asynchronously. */
    void type (UserProfileComponent& view, const juce::String& text)
    {
        view.mBioEditor.setText (text, true);
        shown->pump (30);
    }

    static juce::Image decode (const std::string& bytes)
    {
        // Bytes that cannot be decoded give an invalid image, so callers check isValid() before
        // they read pixels.
        return juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
    }

    /** The colour at the centre of the picture the page shows. */
    static juce::Colour shownCentre (const UserProfileComponent& view)
    {
        const auto* image = view.getLoadedImage();
        // With no picture the result is the default transparent colour, which equals none of the
        // opaque colours the tests paint with.
        if (image == nullptr || ! image->isValid())
            return {};
        return image->getPixelAt (image->getWidth() / 2, image->getHeight() / 2);
    }
};

TEST_F (ProfilePage, EachMonetizationStateShowsItsControlOnTheOwnPageOnly)
{
    struct Row
    {
        const char* what;
        std::optional<State> state;
        bool showDashboard;
        const char* shows; // "dashboard", "monetize", "status", "my dashboard" or ""
        const char* status;
        const char* statusTip;
    };
    // The dashboard flag counts only while the state is absent or non_eligible. Eligible with the
    // flag still gives "monetize", and a number outside the enum gives no control even with the
    // flag set.
    const Row rows[] = {
        { "absent, no dashboard", std::nullopt, false, "", "", "" },
        { "absent, dashboard", std::nullopt, true, "dashboard", "", "" },
        { "non_eligible, dashboard", State::nonEligible, true, "dashboard", "", "" },
        { "non_eligible", State::nonEligible, false, "", "", "" },
        { "eligible", State::eligible, false, "monetize", "", "" },
        { "eligible, dashboard", State::eligible, true, "monetize", "", "" },
        { "request_pending", State::requestPending, true, "status", "Pending", "Your request is pending approval" },
        { "enabled", State::enabled, false, "my dashboard", "", "" },
        { "manual_suspend", State::manualSuspend, false, "status", "Suspended",
          "Your account has been suspended, contact support for more information" },
        { "unknown 7", (State) 7, true, "", "", "" },
    };

    for (const auto& r : rows)
    {
        for (const auto own : { true, false })
        {
            // The same state and flag go into both records and just the name differs, so a control
            // that appears for "Cara" would mean that ownership was not checked.
            auto info = user (own ? "Ann" : "Cara");
            info.mAccumulationStatus = r.state;
            info.mShowDashboard = r.showDashboard;
            auto& view = page (info);
            const auto tag = std::string (r.what) + (own ? " own" : " other");

            EXPECT_EQ (view.isOwnProfile(), own) << tag;
            // isShowing() also needs the parents to be visible, so a true result proves that the
            // button can be seen on the page; isVisible() below asks for the component's own flag
            // alone.
            EXPECT_EQ (view.mEditButton.isShowing(), own) << tag;
            EXPECT_EQ (view.mFollowButton.isShowing(), ! own) << tag;
            for (auto* hidden : { &view.mSaveButton, &view.mDiscardButton, &view.mChangeButton })
                EXPECT_FALSE (hidden->isVisible()) << tag;
            const auto expected = own ? std::string (r.shows) : std::string();
            EXPECT_EQ (view.mDashboardButton.isShowing(), expected == "dashboard") << tag;
            EXPECT_EQ (view.mMonetizationButton.isShowing(), expected == "monetize") << tag;
            EXPECT_EQ (view.statusLabel.isShowing(), expected == "status") << tag;
            EXPECT_EQ (view.mMyDashboardButton.isShowing(), expected == "my dashboard") << tag;
            for (auto* bases : std::initializer_list<juce::Component*> { &view.mNameLabel, &view.mFollowersButton,
                                                                         &view.mFollowingButton, &view.mBioEditor })
                EXPECT_TRUE (bases->isShowing()) << tag;
            if (expected == "status")
            {
                EXPECT_EQ (view.statusLabel.getText(), r.status) << tag;
                EXPECT_EQ (view.statusLabel.getTooltip(), r.statusTip) << tag;
                EXPECT_FALSE (view.statusLabel.isEnabled());
            }
            if (expected == "monetize")
            {
                EXPECT_EQ (view.mMonetizationButton.getTooltip(), UserProfileComponent::eligibleTooltip);
            }
            EXPECT_EQ (view.mBioEditor.getText(), "Mixing engineer.");
            // The bio is locked on the own page too, until edit mode opens it.
            EXPECT_TRUE (view.mBioEditor.isReadOnly());
        }
    }
}

TEST_F (ProfilePage, EditModeMovesTheCountsAndWidensDiscard)
{
    struct Row
    {
        double scale;
        bool editing;
        juce::Rectangle<int> discard, followers, following, dashboard;
    };
    // Edit mode widens Discard by 9, from 56 to 65, and the counts move by the same 9 (322 to 331,
    // 442 to 451), which keeps the gap of 4. The dashboard button moves too and stays in line with
    // the Following button.
    const Row rows[] = {
        { 1.0, false, { 262, 166, 56, 27 }, { 322, 166, 115, 27 }, { 442, 166, 115, 27 }, { 442, 44, 115, 27 } },
        { 1.0, true, { 262, 166, 65, 27 }, { 331, 166, 115, 27 }, { 451, 166, 115, 27 }, { 451, 44, 115, 27 } },
        // 0.5: left and top floored, right and bottom ceiled.
        { 0.5, true, { 131, 83, 33, 14 }, { 165, 83, 58, 14 }, { 225, 83, 58, 14 }, { 225, 22, 58, 14 } },
    };

    for (const auto& r : rows)
    {
        // Set before the page is made and sized, because the layout is worked out from it.
        exchange->mScaleFactor = r.scale;
        // The dashboard flag without a state puts the dashboard button on the page, so that its
        // bounds can be checked as well.
        auto& view = ownPage ({}, true);
        view.setBounds (0, 0, (int) (600 * r.scale), (int) (200 * r.scale));
        view.setEditMode (r.editing, false);
        EXPECT_EQ (view.mDiscardButton.getBounds(), r.discard) << r.scale << r.editing;
        // At 0.5 the edit-mode span 331 to 446 becomes 165.5 to 223. The left edge goes down to
        // 165 and the right stays at 223, which makes the width 58 and not 57.
        EXPECT_EQ (view.mFollowersButton.getBounds(), r.followers) << r.scale << r.editing;
        EXPECT_EQ (view.mFollowingButton.getBounds(), r.following) << r.scale << r.editing;
        EXPECT_EQ (view.mDashboardButton.getBounds(), r.dashboard) << r.scale << r.editing;
        EXPECT_EQ (view.mEditButton.isVisible(), ! r.editing);
        for (auto* shownInEdit : { &view.mSaveButton, &view.mDiscardButton, &view.mChangeButton })
            EXPECT_EQ (shownInEdit->isVisible(), r.editing);
        EXPECT_EQ (view.mBioEditor.isReadOnly(), ! r.editing);
        // Outside edit mode the outline is fully transparent, so the bio looks like plain text and
        // not like a field.
        EXPECT_EQ (view.mBioEditor.findColour (juce::TextEditor::outlineColourId),
                   juce::Colour (r.editing ? 0xff292929 : 0x00000000));
    }
}

TEST_F (ProfilePage, SaveWithoutEditsSendsNothingAndLeavesEditMode)
{
    auto& view = ownPage();
    view.setEditMode (true, false);
    // Calling onClick directly runs the handler at once, without mouse events to wait for.
    view.mSaveButton.onClick();
    settle();
    EXPECT_FALSE (view.editMode);
    EXPECT_EQ (requestsTo ("/v1/user_info"), 0);
    EXPECT_EQ (alert ("Uploading"), nullptr);
}

TEST_F (ProfilePage, ABioOrAPictureAloneSendsOnlyItsField)
{
    // Bio only.
    auto& view = ownPage();
    view.setEditMode (true, false);
    type (view, "Tape and tubes.");
    service.answerOn ("POST", "/v1/user_info", { 200, "{}" });
    view.saveChanges();
    settle();
    auto parts = lastUpdateParts();
    // Asserted and not merely expected, because the next lines index into the list.
    ASSERT_EQ (parts.size(), 1u);
    EXPECT_EQ (parts[0].name, "bio");
    EXPECT_EQ (parts[0].content, "Tape and tubes.");
    EXPECT_FALSE (view.editMode);
    EXPECT_EQ (view.mBioEditor.getText(), "Tape and tubes.");
    // The page's record takes the saved bio as well; a later discard has to come back to this text
    // and not to the one the page opened with.
    EXPECT_EQ (view.mUser.mBio, "Tape and tubes.");

    // Picture only: a 300 x 200 picture, its centred square, sent as a 220 x 220 JPEG.
    view.setEditMode (true, false);
    // The centred square of 300 x 200 begins at (300 - 200) / 2 = 50 and is 200 wide, which is
    // just the green area. The red strips on both sides must be cut off.
    view.pictureChosen (pictureFile ("wide.png", 300, 200,
                                     [] (juce::Graphics& g)
                                     {
                                         g.fillAll (juce::Colours::red);
                                         g.setColour (juce::Colour (0xff20c040));
                                         g.fillRect (50, 0, 200, 200);
                                     }));
    ASSERT_NE (view.getLoadedImage(), nullptr);
    EXPECT_EQ (view.getLoadedImage()->getBounds(), juce::Rectangle<int> (0, 0, 200, 200));
    EXPECT_EQ (view.getLoadedImage()->getPixelAt (0, 0), juce::Colour (0xff20c040)) << "no red from the sides";
    EXPECT_EQ (view.getLoadedImage()->getPixelAt (199, 199), juce::Colour (0xff20c040));
    service.answerOn ("POST", "/v1/user_info", { 200, "{}" });
    view.saveChanges();
    settle();
    parts = lastUpdateParts();
    // This is the second save on the same page, so a single part also proves that the first save
    // cleared the mark on the bio.
    ASSERT_EQ (parts.size(), 1u);
    EXPECT_EQ (parts[0].name, "profile_pic");
    EXPECT_EQ (parts[0].fileName, "profile_pic");
    EXPECT_EQ (parts[0].contentType, "application/octet-stream");
    ASSERT_GE (parts[0].content.size(), 3u);
    // Plain char may be signed, and 0xff would then compare as -1; the cast keeps the byte value.
    EXPECT_EQ ((unsigned char) parts[0].content[0], 0xff);
    EXPECT_EQ ((unsigned char) parts[0].content[1], 0xd8) << "a JPEG";
    const auto sent = decode (parts[0].content);
    ASSERT_TRUE (sent.isValid());
    EXPECT_EQ (sent.getWidth(), 220);
    EXPECT_EQ (sent.getHeight(), 220);
    // The points lie 2 pixels in from the edges of the 220-pixel picture (219 - 2 = 217), where
    // red from a wrong crop would show first. The limits leave room for JPEG loss around red 32
    // and green 192.
    for (const auto& point : { juce::Point<int> (2, 2), { 217, 110 }, { 110, 217 } })
    {
        const auto pixel = sent.getPixelAt (point.x, point.y);
        EXPECT_LT (pixel.getRed(), 80) << point.toString();
        EXPECT_GT (pixel.getGreen(), 150) << point.toString();
    }
    EXPECT_FALSE (view.editMode);
    EXPECT_EQ (shownCentre (view), juce::Colour (0xff20c040)) << "the saved picture stays";
}

TEST_F (ProfilePage, TwoPicturesThenDiscardShowThePictureFromBeforeEditing)
{
    auto& view = ownPage();
    view.pictureChosen (plainPicture ("before.png", juce::Colours::blue));
    // Choosing a picture marks it as an edit. Clearing the mark makes the blue one count as the
    // picture the page already had, without a request.
    view.pictureChanged = false;
    ASSERT_EQ (shownCentre (view), juce::Colours::blue);

    view.setEditMode (true, false);
    view.pictureChosen (plainPicture ("first.png", juce::Colours::yellow));
    // The second choice must not replace the remembered picture with the first: going back has to
    // give blue, not yellow.
    view.pictureChosen (plainPicture ("second.png", juce::Colours::orange));
    EXPECT_EQ (shownCentre (view), juce::Colours::orange);
    type (view, "scratch");
    view.mDiscardButton.onClick();
    EXPECT_EQ (shownCentre (view), juce::Colours::blue);
    EXPECT_EQ (view.mBioEditor.getText(), "Mixing engineer.");
    // Both marks are cleared as well, or a later save would send edits that were thrown away.
    EXPECT_FALSE (view.pictureChanged);
    EXPECT_FALSE (view.bioChanged);
    EXPECT_EQ (requestsTo ("/v1/user_info"), 0);
}

TEST_F (ProfilePage, ChosenFilesThatAreNoPicturesChangeNothing)
{
    auto& view = ownPage();
    view.setEditMode (true, false);
    // The name ends in .png but the content is text, so the extension alone must not be enough.
    const auto text = data.folder.getChildFile ("notes.png");
    text.replaceWithText ("not a picture");
    const auto empty = data.folder.getChildFile ("empty.jpg");
    empty.create();
    // No file at all, a missing one, a folder, text and a file of zero length go to the same page
    // in turn, so a picture taken from one of them would stay visible in the checks after it.
    for (const auto& file : { juce::File(), data.folder.getChildFile ("missing.png"), data.folder, text, empty })
    {
        view.pictureChosen (file);
        EXPECT_FALSE (view.pictureChanged) << file.getFullPathName();
        EXPECT_EQ (view.getLoadedImage(), nullptr);
    }
    EXPECT_EQ (shownAlert(), "") << "ignored without a message";
}

TEST_F (ProfilePage, EditSaveEditDiscardShowsTheSavedBio)
{
    auto& view = ownPage();
    view.mEditButton.onClick();
    type (view, "Saved words.");
    service.answerOn ("POST", "/v1/user_info", { 200, "{}" });
    view.mSaveButton.onClick();
    settle();
    ASSERT_FALSE (view.editMode);
    view.mEditButton.onClick();
    type (view, "Unsaved words.");
    view.mDiscardButton.onClick();
    // Discard goes back to the last saved words, not to "Mixing engineer." from when the page was
    // built.
    EXPECT_EQ (view.mBioEditor.getText(), "Saved words.");
    // The one request is the save; the discard adds none.
    EXPECT_EQ (requestsTo ("/v1/user_info"), 1);
}

TEST_F (ProfilePage, AFailedUploadShowsTheErrorAndRestoresThePage)
{
    struct Row
    {
        const char* what;
        ScriptedReply reply;
        const char* text;
    };
    const Row rows[] = {
        { "500", { 500, "{}" }, "Error / Unexpected server error. Please try again later." },
        { "409", { 409, R"({"detail":"Bio too long"})" }, "Error / Bio too long" },
        { "404", { 404, "<html>", "text/html" }, "" },
    };

    for (const auto& r : rows)
    {
        auto& view = ownPage();
        // The blue picture is made the starting state by clearing its mark, so that there is
        // something other than an empty picture to restore.
        view.pictureChosen (plainPicture ("before.png", juce::Colours::blue));
        view.pictureChanged = false;
        view.setEditMode (true, false);
        type (view, "New words.");
        // Bio and picture are both changed, so the failure has to undo both.
        view.pictureChosen (plainPicture ("new.png", juce::Colours::yellow));
        service.answerOn ("POST", "/v1/user_info", r.reply);
        view.saveChanges();
        settle();

        const auto text = shownAlert();
        // An empty text in the row leaves the wording open: any alert that begins with "Error / "
        // passes.
        if (std::string (r.text).empty())
            EXPECT_EQ (text.rfind ("Error / ", 0), 0u) << r.what << ": " << text;
        else
            EXPECT_EQ (text, r.text) << r.what;
        auto* error = alert ("Error");
        ASSERT_NE (error, nullptr);
        // The alert hangs on the plug-in editor and not on the page.
        EXPECT_EQ (error->getParentComponent(), shown->editor.get());
        EXPECT_EQ (error->getNumButtons(), 1);
        EXPECT_NE (buttonIn (*error, "Close"), nullptr);
        dismissAlert();
        EXPECT_FALSE (view.editMode) << r.what;
        EXPECT_EQ (view.mBioEditor.getText(), "Mixing engineer.") << r.what;
        EXPECT_EQ (shownCentre (view), juce::Colours::blue) << r.what;
        // The record keeps the old bio, since the new one was not accepted.
        EXPECT_EQ (view.mUser.mBio, "Mixing engineer.");
    }
}

TEST_F (ProfilePage, ARefusedSignInKeepsEditModeAndSendsNothing)
{
    // Signing out makes the save pass the sign-in first, and the reply scripted below refuses it.
    VexmoorSignIn::userSignIn.clear();
    service.answerOn ("POST", "/v1/login", { 401, R"({"detail":"Not allowed"})" });
    auto& view = ownPage();
    view.setEditMode (true, false);
    type (view, "Typed.");
    view.saveChanges();
    // settle() waits for progress threads, so other jobs have to be waited for separately before
    // it.
    waitForJobs();
    settle();
    EXPECT_NE (shownAlert(), "") << "the gate says why";
    dismissAlert();
    // Unlike after a failed upload, the page stays in edit mode with the typed text, so the user
    // can sign in and save again.
    EXPECT_TRUE (view.editMode);
    EXPECT_EQ (view.mBioEditor.getText(), "Typed.");
    EXPECT_EQ (requestsTo ("/v1/user_info"), 0);
}

TEST_F (ProfilePage, TheDashboardOpensOnlyHttpsAddresses)
{
    std::vector<juce::String> opened;
    // Addresses are collected here instead of being opened. The list is declared first, so it
    // outlives the opener that writes to it.
    MarkupLinkOpener::ScopedOverride opener ([&] (const juce::String& address) { opened.push_back (address); });

    struct Row
    {
        const char* what;
        ScriptedReply reply;
        const char* opens;
        const char* alertText;
    };
    // An address is opened only if it begins with https; other addresses, the empty one included,
    // end in the same message. The script row needs the delimiter x, because its text contains the
    // sequence that would end a plain raw string.
    const Row rows[] = {
        { "https", { 200, R"({"url":"https://dash.example.com/t/1"})" }, "https://dash.example.com/t/1", "" },
        { "http",
          { 200, R"({"url":"http://dash.example.com/t/1"})" },
          "",
          "Error / The dashboard link is not available." },
        { "empty", { 200, R"({"url":""})" }, "", "Error / The dashboard link is not available." },
        { "script", { 200, R"x({"url":"javascript:alert(1)"})x" }, "", "Error / The dashboard link is not available." },
        { "401", { 401, R"({"detail":"Not authenticated"})" }, "", "Error / Not authenticated" },
        { "500", { 500, "{}" }, "", "Error / Unexpected server error. Please try again later." },
    };

    for (const auto& r : rows)
    {
        // The list is shared by the rows, so an address from the row before would otherwise be
        // counted again.
        opened.clear();
        // The enabled state is the one that puts the "my dashboard" button on the page.
        auto& view = ownPage (State::enabled);
        service.answerOn ("POST", "/v1/magic_link", r.reply);
        view.mMyDashboardButton.onClick();
        settle();
        EXPECT_EQ (service.requests().back().path, "/v1/magic_link") << r.what;
        if (std::string (r.opens).empty())
            EXPECT_TRUE (opened.empty()) << r.what;
        else
            EXPECT_EQ (opened, std::vector<juce::String> { r.opens }) << r.what;
        EXPECT_EQ (shownAlert(), r.alertText) << r.what;
        dismissAlert();
    }
}

TEST_F (ProfilePage, TheMonetizationButtonHandsTheRecordOverAndItsEndReopensTheOwnProfile)
{
    std::vector<VexmoorUserInfo> handed;
    std::function<void()> done;
    // The handler stands in for the sign-up flow: it copies the record and keeps the closing
    // callback, so the test decides when the flow ends.
    manager->mMonetizationSignupHandler =
        [&] (juce::Component& main, const VexmoorUserInfo& info, std::function<void()> onDone)
    {
        EXPECT_EQ (&main, exchange.get());
        handed.push_back (info);
        done = std::move (onDone);
    };

    auto& view = ownPage (State::eligible);
    view.mMonetizationButton.onClick();
    // The handler is called within the click itself, so there is nothing to pump for first.
    ASSERT_EQ (handed.size(), 1u);
    EXPECT_EQ (handed[0].mName, "Ann");
    EXPECT_EQ (handed[0].mAccumulationStatus, std::optional<State> (State::eligible));
    ASSERT_TRUE (done);
    done();
    // The loop runs before the check, so that a switch of view that is posted can take effect.
    shown->pump (60);
    EXPECT_EQ (exchange->mCurrentView, VexmoorMainComponent::myProfile);

    // A page that has gone when the flow ends asks for nothing.
    view.mMonetizationButton.onClick();
    // Moves away from the own profile first; otherwise an unwanted reopening would leave the same
    // view and go unnoticed.
    exchange->switchToView (VexmoorMainComponent::landingPage, false);
    // Destroys the page while its callback is still held, so the call below must notice that the
    // page has gone and leave the view alone.
    views.clear();
    done();
    shown->pump (60);
    EXPECT_EQ (exchange->mCurrentView, VexmoorMainComponent::landingPage);
    // The handler refers to locals of this test, while the manager belongs to the fixture and
    // lives longer, so it is taken off before they go.
    manager->mMonetizationSignupHandler = nullptr;
}
} // namespace
