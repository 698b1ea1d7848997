/*
 * Lets a user change the bio and profile picture in a form and uploads the edits. Typing and
 * choosing a picture each raise a flag; saveChanges reads the flags, packs the edited parts and
 * sends them from a progress thread after the login step. The upload works on copies and on a weak
 * pointer to the alert host, so it does not depend on the form staying open. The form itself gets
 * no answer: an error is shown on the host, and success is silent.
 */
#include "UserProfileEditor.h"

#include "ProfilePictureUpload.h"
#include "api/VexmoorActionRecords.h"
#include "exchange/ExchangeAlerts.h"
#include "exchange/VexmoorManager.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorUserProfileLookAndFeel.h"
#include "graphics/MyThreadWithProgressWindowSelfDestruct.h"

namespace
{
using Sorvik::juce_ext::FontsLookAndFeel;

juce::Font interBold (float height)
{
    return juce::Font (FontsLookAndFeel::getBoldTypeface()).withHeight (height);
}
} // namespace

UserProfileEditor::UserProfileEditor (VexmoorUserInfo info, VexmoorManager& manager)
    : UserImageHelperButton (manager, {})
    , mLookAndFeel (Sorvik::juce_ext::VexmoorUserProfileLookAndFeel::getSharedInstance())
    , mUserInfo (std::move (info))
    , mFileChooser (std::make_unique<juce::FileChooser> (
          "Choose Profile Image", juce::File::getSpecialLocation (juce::File::userPicturesDirectory),
          "*.png;*.jpg;*.jpeg"))
{
    setLookAndFeel (mLookAndFeel.get());

    addAndMakeVisible (mTitleLabel);
    addAndMakeVisible (mHeadingLabel);
    addAndMakeVisible (mUploadButton);
    addAndMakeVisible (mBioEditor);
    mTitleLabel.setJustificationType (juce::Justification::centred);

    mBioEditor.setMultiLine (true, true);
    mBioEditor.setText (juce::String::fromUTF8 (mUserInfo.mBio.c_str()), false);
    mBioEditor.setTextToShowWhenEmpty ("Add a bio...", juce::Colour (0xff656565));
    mBioEditor.setReturnKeyStartsNewLine (true);
    mBioEditor.onTextChange = [this] { mBioChanged = true; };
    mBioEditor.setLookAndFeel (&Sorvik::juce_ext::VexmoorLookAndFeel::getInstance());

    mHeadingLabel.setJustificationType (juce::Justification::centred);
    mHeadingLabel.setFont (interBold (22.0f));
    mUploadButton.onClick = [this] { launchPictureChooser(); };

    // Sizing the form calls resized, which applies the bio font to the text already in the editor,
    // so it comes after the text is loaded.
    setSize (formWidth, formHeight);
    setUserImage (mUserInfo.mImage, mUserInfo.mImageUrl);
}

UserProfileEditor::~UserProfileEditor()
{
    // The Component base outlives the members, so the look is detached while mLookAndFeel still
    // exists.
    setLookAndFeel (nullptr);
    mBioEditor.setLookAndFeel (nullptr);
}

void UserProfileEditor::paint (juce::Graphics& g)
{
    // The picture scales with the width, whereas resized places the widgets in fixed pixels, so
    // the two line up at formWidth. There the picture ends at 74 + 90 = 164, 10 pixels above the
    // upload button.
    const auto s = (float) getWidth() / (float) formWidth;
    drawUserImage (g, juce::Colour (0x00000000), { 130.0f * s, 74.0f * s, 90.0f * s, 90.0f * s });
}

void UserProfileEditor::resized()
{
    mTitleLabel.setBounds (20, 5, 309, 13);
    mTitleLabel.setFont (interBold (13.0f));
    mUploadButton.setBounds (135, 174, 80, 32);
    mHeadingLabel.setBounds (75, 28, 200, 40);
    mBioEditor.setBounds (5, 221, 340, 55);
    mBioEditor.applyFontToAllText (juce::Font (FontsLookAndFeel::getRegularTypeface()).withHeight (16.0f));
}

void UserProfileEditor::launchPictureChooser()
{
    // The form may be closed before the chooser answers, so the callback holds it weakly.
    juce::Component::SafePointer<UserProfileEditor> form (this);
    mFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [form] (const juce::FileChooser& chooser)
                               {
                                   if (auto* live = form.getComponent())
                                       live->pictureChosen (chooser.getResult());
                               });
}

void UserProfileEditor::pictureChosen (const juce::File& file)
{
    auto square = ProfilePictureUpload::readChosenFile (file);
    if (! square.has_value())
        return;

    // The picture shown before is dropped, as this form has no step that goes back to it. A
    // further choice simply replaces this one.
    mPicture = std::make_unique<Sorvik::juce_ext::CachedResampledImage> (*square);
    mSettled.exchange (true);
    mImageChanged = true;
    repaint();
}

void UserProfileEditor::saveChanges()
{
    VexmoorUserInfoUpdate changes;
    // The method gives up only when neither flag is set; an edited bio, a new picture or both go
    // on to the upload.
    if (mBioChanged)
        changes.mBio = mBioEditor.getText();
    else if (! mImageChanged)
        return;

    // Encoding happens on the message thread, so the worker never reads mPicture. If the image is
    // invalid, the request still goes out, but without a picture.
    if (mImageChanged && mPicture != nullptr && mPicture->getImage().isValid())
        changes.mProfilePic = ProfilePictureUpload::encodeForUpload (mPicture->getImage(), uploadSide);

    // The host is looked up while the form is still there, and everything after this depends on
    // the host alone. Without a host nothing is sent.
    auto* editor = ExchangeAlerts::alertHostFor (*this, "Uploading");
    if (editor == nullptr)
        return;

    juce::Component::SafePointer<juce::Component> editorWindow (editor);
    mManager.ensureUserIsLogged (
        *editor,
        [editorWindow, changes, client = mManager.mClient]
        {
            // The login step can outlast the editor window, and the upload is then dropped before
            // a thread is created.
            if (editorWindow == nullptr)
                return;
            (new MyThreadWithProgressWindowSelfDestruct (
                 "Uploading",
                 [editorWindow, changes, client]
                 {
                     int status = 0;
                     const auto error = client->updateUserInfo (changes, &status);
                     if (error.isEmpty())
                         return;
                     juce::MessageManager::callAsync (
                         [editorWindow, error]
                         {
                             // The window may also close during the upload, so it is checked once
                             // more on the message thread before the alert.
                             if (auto* host = editorWindow.getComponent())
                                 ExchangeAlerts::showErrorOn (*host, error);
                         });
                 },
                 editorWindow.getComponent()))
                ->launch();
        },
        true);
}
