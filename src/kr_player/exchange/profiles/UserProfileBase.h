#pragma once

#include "api/VexmoorUserInfo.h"
#include "exchange/pictures/UserImageHelper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VexmoorMainComponent;
class VexmoorManager;

namespace Sorvik::juce_ext
{
class VexmoorUserProfileLookAndFeel;
class VexmoorUserProfileFollowBtnLookAndFeel;
} // namespace Sorvik::juce_ext

/**
    One exchange user as every full view of a user shows them: the name, the followers and following counts
    (which open those lists), the follow button and, for verified users, the badge. It follows and unfollows the
    user and opens the two lists; the follow state and the followers count change only once the service
    confirmed, and only in this view's own copy of the record.

    It adds no child and paints nothing: the profile page and the list entries derived from it add the widgets
    they show, lay them out and paint the picture. Message thread.
*/
class UserProfileBase : public UserImageHelper<juce::Button>
{
public:
    /** A badge is shown from this "user_checkmark" on. */
    static constexpr int verifiedCheckmark = 10;
    static constexpr juce::uint32 badgeColour = 0xff2196f5;

    UserProfileBase (VexmoorUserInfo user, VexmoorMainComponent& main, VexmoorManager& manager);
    ~UserProfileBase() override;

    /** The follow button: follows, or unfollows a followed user, after the gate. */
    void performFollowOrUnfollow();
    void launchFollowersPopup();
    void launchFolloweesPopup();

    /** The texts of the counts as the buttons show them. */
    static juce::String followersText (int count);
    static juce::String followingText (int count);

    std::shared_ptr<Sorvik::juce_ext::VexmoorUserProfileLookAndFeel> mProfileLook;
    std::shared_ptr<Sorvik::juce_ext::VexmoorUserProfileFollowBtnLookAndFeel> mFollowLook;
    VexmoorUserInfo mUser;
    VexmoorMainComponent& mMainComponent;
    juce::Label mNameLabel;
    juce::TextButton mFollowersButton;
    juce::TextButton mFollowingButton;
    juce::TextButton mFollowButton;
    std::unique_ptr<juce::Drawable> mBadge;

private:
    void followConfirmed();
    void launchListPopup (bool followers);
    void showFollowState();

    JUCE_DECLARE_NON_COPYABLE (UserProfileBase)
};
