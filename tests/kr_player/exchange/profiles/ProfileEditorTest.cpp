// The sign-up profile editor: its form, what "Save" sends through the fake service (nothing without edits, the
// bio alone, the picture alone as a 180 x 180 JPEG of the centred square, an emptied bio), the bio's hint, and
// the keys of the "Save" / "Skip" alert it is shown in. Skipped without a display.

#include "ProfileFixture.h"

#include "exchange/ExchangeAlerts.h"
#include "exchange/profiles/UserProfileEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"

namespace
{
using namespace kestrune::test;

// Edits a sign-up form, saves it and compares the multipart request that reaches the fake service
// with the edits made. Tests build the form with form() or place(), type a bio or hand over a file
// through pictureChosen, and call saveChanges. The upload runs on its own thread, so settle() has
// to come before any look at requests or alerts; updateParts then picks one update by its
// position. The last test hosts the form in a real alert window instead and answers it by key.
struct ProfileEditor : ProfileFixture
{
    // The fixture's list owns the form, so the reference is good until views.clear(). Forms from
    // earlier rows of a test stay alive beside the newest.
    UserProfileEditor& form (VexmoorUserInfo info)
    {
        return place<UserProfileEditor> ({ 0, 0, 350, 285 }, std::move (info), *manager);
    }

    // Writes a PNG whose centred square, as wide as the shorter side, is blue and whose remainder
    // is red. For 1000 x 400 the blue runs from x = 300 to 699, so a crop that is off centre
    // brings red in.
    juce::File picture (const std::string& name, int w, int h)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        {
            // The inner scope ends the drawing context before the image is encoded, so the file
            // gets the finished pixels.
            juce::Graphics g (image);
            g.fillAll (juce::Colours::red);
            g.setColour (juce::Colour (0xff2040d0));
            g.fillRect ((w - juce::jmin (w, h)) / 2, (h - juce::jmin (w, h)) / 2, juce::jmin (w, h), juce::jmin (w, h));
        }
        const auto file = data.folder.getChildFile (name);
        // FileOutputStream appends to a file that exists, so a leftover of the same name would
        // keep its old bytes in front of the new PNG.
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        return file;
    }

    std::vector<MultipartPart> updateParts (int index) const
    {
        std::vector<MultipartPart> parts;
        // The count goes up only once method and path have matched, so other requests do not shift
        // the index. An index past the last update gives an empty list.
        int seen = 0;
        for (const auto& request : service.requests())
            if (request.method == "POST" && request.path == "/v1/user_info" && seen++ == index)
                for (const auto& part : request.parts)
                    if (part.name != "placeholder")
                        parts.push_back (part);
        return parts;
    }
};

TEST_F (ProfileEditor, TheFormAsBuilt)
{
    auto& editor = form (user ("Ann"));
    EXPECT_EQ (editor.getBounds().getWidth(), 350);
    EXPECT_EQ (editor.getHeight(), 285);
    EXPECT_EQ (editor.mTitleLabel.getText(), "Join the community");
    EXPECT_EQ (editor.mHeadingLabel.getText(), "Complete your profile");
    EXPECT_EQ (editor.mUploadButton.getButtonText(), "Upload");
    EXPECT_EQ (editor.mUploadButton.getTooltip(), "Upload Profile Image");
    EXPECT_EQ (editor.mTitleLabel.getBounds(), juce::Rectangle<int> (20, 5, 309, 13));
    // Button, heading and bio share the centre line of the 350-pixel form: 135 + 40, 75 + 100 and
    // 5 + 170 all give 175.
    EXPECT_EQ (editor.mUploadButton.getBounds(), juce::Rectangle<int> (135, 174, 80, 32));
    EXPECT_EQ (editor.mHeadingLabel.getBounds(), juce::Rectangle<int> (75, 28, 200, 40));
    EXPECT_EQ (editor.mBioEditor.getBounds(), juce::Rectangle<int> (5, 221, 340, 55));
    EXPECT_EQ (editor.mBioEditor.getText(), "Mixing engineer.");
    EXPECT_TRUE (editor.mBioEditor.isMultiLine());
    EXPECT_TRUE (editor.mBioEditor.getReturnKeyStartsNewLine());
    EXPECT_FALSE (editor.mBioChanged) << "filling the bio is no edit";
    EXPECT_TRUE (editor.isSettled()) << "no picture to wait for";
    // Measured with the label's own font, since text wider than its label would be squeezed or
    // cut.
    for (auto* label : { &editor.mTitleLabel, &editor.mHeadingLabel })
        EXPECT_LE (label->getFont().getStringWidthFloat (label->getText()), (float) label->getWidth());
}

TEST_F (ProfileEditor, SaveWithoutEditsSendsNothingAndShowsNoProgress)
{
    auto& editor = form (user ("Ann"));
    editor.saveChanges();
    // Looked for before settle(), which itself waits for an "Uploading" alert to go and would hide
    // that one had been shown.
    EXPECT_EQ (alert ("Uploading"), nullptr);
    settle();
    EXPECT_EQ (requestsTo ("/v1/user_info"), 0);
}

TEST_F (ProfileEditor, SaveSendsOnlyWhatWasEdited)
{
    struct Row
    {
        const char* what;
        const char* bio;        // typed, or null
        int pictureW, pictureH; // 0: none chosen
        std::vector<std::string> names;
    };
    const Row rows[] = {
        { "bio only", "Tape and tubes.", 0, 0, { "bio" } },
        { "picture only", nullptr, 250, 250, { "profile_pic" } },
        { "1000 x 400", nullptr, 1000, 400, { "profile_pic" } },
        { "both", "Both.", 120, 300, { "bio", "profile_pic" } },
        { "emptied bio", "", 0, 0, { "bio" } },
    };

    int index = 0;
    for (const auto& r : rows)
    {
        auto& editor = form (user ("Ann"));
        // Null leaves the bio untouched. An empty string is still an edit and must send a "bio"
        // part with no content.
        if (r.bio != nullptr)
        {
            editor.mBioEditor.setText (r.bio, true);
            // The editor posts its change message instead of calling back at once, so a save
            // before the loop has run could miss the edit.
            shown->pump (30);
        }
        if (r.pictureW > 0)
        {
            editor.pictureChosen (
                picture (std::string ("p") + std::to_string (index) + ".png", r.pictureW, r.pictureH));
            // The crop keeps the shorter side: 400 for 1000 x 400 and 120 for 120 x 300. The
            // picture sent is 180 wide either way, so the smaller one is scaled up.
            const auto side = juce::jmin (r.pictureW, r.pictureH);
            ASSERT_NE (editor.getLoadedImage(), nullptr) << r.what;
            EXPECT_EQ (editor.getLoadedImage()->getWidth(), side) << r.what << ": the centred square";
            EXPECT_EQ (editor.getLoadedImage()->getHeight(), side) << r.what;
            // PNG keeps colours exactly, so the first and last pixel can be compared outright, and
            // a crop that is off by one pixel shows red.
            EXPECT_EQ (editor.getLoadedImage()->getPixelAt (0, 0), juce::Colour (0xff2040d0)) << r.what;
            EXPECT_EQ (editor.getLoadedImage()->getPixelAt (side - 1, side - 1), juce::Colour (0xff2040d0)) << r.what;
        }
        // Set before saving, because the upload thread may ask for the reply straight away.
        service.answerOn ("POST", "/v1/user_info", { 200, "{}" });
        editor.saveChanges();
        settle();

        // Rows and updates are matched by position, which relies on one update per row; a row that
        // sent two would shift those after it.
        const auto parts = updateParts (index++);
        std::vector<std::string> names;
        for (const auto& part : parts)
            names.push_back (part.name);
        // Comparing the lists checks the order as well: the bio goes before the picture.
        EXPECT_EQ (names, r.names) << r.what;
        for (const auto& part : parts)
        {
            if (part.name == "bio")
            {
                EXPECT_EQ (part.content, r.bio) << r.what;
            }
            else
            {
                const auto sent = juce::ImageFileFormat::loadFrom (part.content.data(), part.content.size());
                ASSERT_TRUE (sent.isValid()) << r.what;
                EXPECT_EQ (sent.getWidth(), 180) << r.what;
                EXPECT_EQ (sent.getHeight(), 180) << r.what;
                // JPEG loses detail, so the limits leave room around the square's colour, red 0x20
                // = 32 and blue 0xd0 = 208.
                const auto corner = sent.getPixelAt (3, 3);
                EXPECT_LT (corner.getRed(), 90) << r.what << ": no red from outside the square";
                EXPECT_GT (corner.getBlue(), 150) << r.what;
            }
        }
        EXPECT_EQ (shownAlert(), "") << r.what;
    }
}

TEST_F (ProfileEditor, AnEmptyBioShowsTheGreyHint)
{
    auto info = user ("Ann");
    info.mBio.clear();
    auto& editor = form (info);
    EXPECT_EQ (editor.mBioEditor.getTextToShowWhenEmpty(), "Add a bio...");

    juce::Image drawn (juce::Image::ARGB, editor.mBioEditor.getWidth(), editor.mBioEditor.getHeight(), true);
    {
        juce::Graphics g (drawn);
        editor.mBioEditor.paintEntireComponent (g, true);
    }
    int grey = 0;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
        {
            // Each channel may be at most 11 away from 0x65 = 101, so 90 to 112 passes. The
            // half-blended edges of letters can fall outside that, hence a count of solid pixels.
            const auto pixel = drawn.getPixelAt (x, y);
            grey += std::abs (pixel.getRed() - 0x65) < 12 && std::abs (pixel.getGreen() - 0x65) < 12
                            && std::abs (pixel.getBlue() - 0x65) < 12 && pixel.getAlpha() > 200
                        ? 1
                        : 0;
        }
    EXPECT_GT (grey, 20) << "the hint is drawn in 0xff656565";
}

TEST_F (ProfileEditor, AnUploadFailureShowsTheErrorOnTheEditor)
{
    RefusingPort refusing;
    auto& refusedManager = extraManager (refusedEndpoints (refusing));
    struct Row
    {
        const char* what;
        VexmoorManager* on;
        std::optional<ScriptedReply> reply;
        const char* text;
    };
    const Row rows[] = {
        { "500", manager.get(), ScriptedReply { 500, "{}" },
          "Error / Unexpected server error. Please try again later." },
        { "409", manager.get(), ScriptedReply { 409, R"({"detail":"Picture too large"})" },
          "Error / Picture too large" },
        { "refused", &refusedManager, std::nullopt, "Error / An error has occurred" },
    };
    for (const auto& r : rows)
    {
        // The refused row has no reply to script, as its manager talks to a port that turns
        // connections away before the service sees anything.
        if (r.reply.has_value())
            service.answerOn ("POST", "/v1/user_info", *r.reply);
        auto& editor = place<UserProfileEditor> ({ 0, 0, 350, 285 }, user ("Ann"), *r.on);
        editor.mBioEditor.setText ("x", true);
        shown->pump (30);
        editor.saveChanges();
        views.clear(); // the form is gone by then: the upload outlives it
        settle();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and the alert may say more.
        EXPECT_EQ (shownAlert().rfind (r.text, 0), 0u) << r.what << ": " << shownAlert();
        // Closed here so that the next row does not read this row's alert.
        dismissAlert();
    }
}

TEST_F (ProfileEditor, ReturnAndEscapeAnswerTheAlertAndReturnInTheBioStartsANewLine)
{
    for (const auto& [key, result] : { std::pair { juce::KeyPress::returnKey, 1 }, { juce::KeyPress::escapeKey, 0 } })
    {
        auto* editor = new UserProfileEditor (user ("Ann"), *manager);
        auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, {}, {}, shown->editor.get(),
                                                        ExchangeAlerts::popupLook());
        window->addCustomComponent (editor);
        window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton ("Skip", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        // Neither button returns -1, so it means that no answer has come yet.
        int answered = -1;
        AlertManager::showAlert (window, juce::ModalCallbackFunction::create ([&] (int r) { answered = r; }), false,
                                 editor, 0);
        shown->pump (40);

        // Return inside the bio is a new line, and the alert stays.
        editor->mBioEditor.grabKeyboardFocus();
        // With the caret at the end, the new line lands after the existing text and the expected
        // string is exact.
        editor->mBioEditor.setCaretPosition (editor->mBioEditor.getTotalNumChars());
        editor->mBioEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        shown->pump (20);
        EXPECT_EQ (editor->mBioEditor.getText(), "Mixing engineer.\n");
        EXPECT_TRUE (window->isCurrentlyModal());
        EXPECT_EQ (answered, -1);

        // Focus leaves the bio first, so that the key is meant for the alert and its button
        // shortcuts.
        window->grabKeyboardFocus();
        // Called through the base class, where keyPressed is public; being virtual, it still runs
        // the window's own handler.
        static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (key));
        // The callback writes to a local by reference, so the wait also keeps that local alive
        // until the answer has come.
        shown->pumpUntil ([&] { return answered != -1; });
        EXPECT_EQ (answered, result);
        shown->pump (20);
    }
}
} // namespace
