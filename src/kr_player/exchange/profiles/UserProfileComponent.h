#pragma once

#include "UserProfileBase.h"
#include "api/VexmoorActionRecords.h"
#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/MonetizationButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"

#include <memory>

/** What one save of a profile sends: the bio when it was edited, the JPEG picture when it was changed. */
using UserProfileChanges = VexmoorUserInfoUpdate;

/**
    The header of a user's page in the exchange browser (600 x 200 design units at the browser's factor): the
    picture, the name with its badge, the bio, the two counts and, for another user, the follow button. The
    signed-in user's own page instead edits the bio and the picture in place (Edit, then Save or Discard; Change
    picks a picture, cut to its centred square) and shows the creator-earnings control that the account's
    monetization state calls for. A save uploads only what was edited, as a 220 x 220 JPEG for the picture; a
    failed upload restores the page as it was before editing.

    Message thread. The upload and the dashboard link run on their own progress threads and come back through
    weak references, so a page closed meanwhile ignores them.
*/
class UserProfileComponent : public UserProfileBase
{
public:
    static constexpr int designWidth = 600;
    static constexpr int designHeight = 200;
    static constexpr int uploadSide = 220;
    static constexpr const char* eligibleTooltip =
        "Turn your presets into a new income stream today. Earn royalties every time your sounds are used and "
        "enjoy seamless automatic payouts.\n\nSigning up is free, secure, and only takes a few minutes.";
    static constexpr const char* dashboardUnavailableText = "The dashboard link is not available.";

    UserProfileComponent (VexmoorUserInfo info, VexmoorMainComponent& main, VexmoorManager& manager);
    ~UserProfileComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Enters (editing) or leaves edit mode; leaving with revert puts back the record's bio and the picture shown
        before editing. Both change flags are cleared. Nothing happens when the mode is already as asked. */
    void setEditMode (bool editing, bool revert);

    /** Uploads the pending edits (after the gate, behind "Uploading"), or leaves edit mode at once when there
        are none. */
    void saveChanges();

    /** What the picture chooser's answer does: a picture file becomes the picture shown (its centred square);
        anything else changes nothing. */
    void pictureChosen (const juce::File& file);

    /** Asks the service for a one-time dashboard address and opens it when it is an https address. */
    void openDashboard();

    /** The monetization button: hands the record to the creator sign-up; its end rebuilds the own profile. */
    void startCreatorSignup();

    /** Whether the page shows the signed-in user's own profile. */
    bool isOwnProfile() const noexcept
    {
        return mOwnProfile;
    }

    /** The design rectangle as the smallest pixel rectangle holding it at the factor. */
    static juce::Rectangle<int> enclosing (double factor, double x, double y, double w, double h);

    juce::TextEditor mBioEditor { "User Bio" };
    juce::TextButton mEditButton { "Edit", "Edit" };
    juce::TextButton mSaveButton { "Save", "Save" };
    juce::TextButton mDiscardButton { "Discard", "Discard" };
    juce::TextButton mChangeButton { "Change", "Change" };
    std::unique_ptr<juce::FileChooser> mPictureChooser;
    juce::TextButton mDashboardButton { "Dashboard", "Go to Dashboard" };
    Sorvik::juce_ext::MonetizationButton mMonetizationButton;
    juce::TextButton mMyDashboardButton { "My dashboard", "Go to My Dashboard" };
    juce::Label statusLabel;
    bool editMode = false;
    bool pictureChanged = false;
    bool bioChanged = false;
    std::unique_ptr<Sorvik::juce_ext::CachedResampledImage> previousPicture;

private:
    void launchPictureChooser();
    void uploadFinished (const juce::String& error, const std::optional<juce::String>& savedBio);
    void chooseMonetizationArea();

    bool mOwnProfile = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserProfileComponent)
};
