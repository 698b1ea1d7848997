#pragma once

#include "api/VexmoorUserInfo.h"
#include "exchange/pictures/UserImageHelper.h"

#include <memory>

namespace Sorvik::juce_ext
{
class VexmoorUserProfileLookAndFeel;
}

/**
    The small form in which a newly signed-up user completes the profile (350 x 285 pixels, shown as the custom
    component of the sign-up's "Save" / "Skip" alert): a heading, the picture with an Upload button, and the bio.
    A chosen picture is cut to its centred square; saving uploads only what was edited, the picture as a
    180 x 180 JPEG, and returns at once: the upload holds copies of the edits and a weak reference to the editor
    window, so it outlives the form.

    It may be built on another thread while that thread holds the message-manager lock; everything else runs on
    the message thread. The picture helper's settled flag tells the sign-up flow when the picture is ready.
*/
class UserProfileEditor : public UserImageHelperButton
{
public:
    static constexpr int formWidth = 350;
    static constexpr int formHeight = 285;
    static constexpr int uploadSide = 180;

    UserProfileEditor (VexmoorUserInfo info, VexmoorManager& manager);
    ~UserProfileEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Uploads the edits after the gate, behind "Uploading" over the editor window; nothing without edits. */
    void saveChanges();

    /** What the picture chooser's answer does: a picture file becomes the picture shown (its centred square);
        anything else changes nothing. */
    void pictureChosen (const juce::File& file);

    std::shared_ptr<Sorvik::juce_ext::VexmoorUserProfileLookAndFeel> mLookAndFeel;
    VexmoorUserInfo mUserInfo;
    juce::Label mTitleLabel { "Join the community", "Join the community" };
    juce::String mHeadingText { "Complete your profile" };
    juce::Label mHeadingLabel { mHeadingText, mHeadingText };
    juce::TextButton mUploadButton { "Upload", "Upload Profile Image" };
    juce::TextEditor mBioEditor { "User Bio" };
    std::unique_ptr<juce::FileChooser> mFileChooser;
    bool mImageChanged = false;
    bool mBioChanged = false;

private:
    void launchPictureChooser();
};
