/*
 * Holds the state and actions shared by the views of one exchange user: labels and buttons are
 * filled from a copy of the user's record, and clicks become service requests. A follow click asks
 * for the opposite of the current state, and the record, button and count change only in the
 * success callback. The two count buttons share one path that fetches a list and shows it in an
 * alert window. The callbacks capture this directly, which relies on the request frame dropping
 * the answer when the view is gone.
 */
#include "UserProfileBase.h"

#include "UserActionRequests.h"
#include "UserProfilesList.h"
#include "exchange/ExchangeAlerts.h"
#include "exchange/MainComponentAccess.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorUserProfileFollowBtnLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorUserProfileLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"

namespace
{
juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str());
}
} // namespace

juce::String UserProfileBase::followersText (int count)
{
    return juce::String (count) + " Followers";
}

juce::String UserProfileBase::followingText (int count)
{
    return juce::String (count) + " Following";
}

// The base class is built first and reads the name from the parameter before it is moved into
// mUser. The widgets then read mUser, so it has to stay declared ahead of them.
UserProfileBase::UserProfileBase (VexmoorUserInfo user, VexmoorMainComponent& main, VexmoorManager& manager)
    : UserImageHelper<juce::Button> (manager, "User Profile - " + utf8 (user.mName))
    , mProfileLook (Sorvik::juce_ext::VexmoorUserProfileLookAndFeel::getSharedInstance())
    , mFollowLook (Sorvik::juce_ext::VexmoorUserProfileFollowBtnLookAndFeel::getSharedInstance())
    , mUser (std::move (user))
    , mMainComponent (main)
    , mNameLabel ("User Name", utf8 (mUser.mName))
    , mFollowersButton (followersText (mUser.mNumFollowers), followersText (mUser.mNumFollowers))
    , mFollowingButton (followingText (mUser.mNumFollowees), followingText (mUser.mNumFollowees))
    , mFollowButton ("FollowButton")
{
    mFollowersButton.setButtonText (followersText (mUser.mNumFollowers));
    mFollowingButton.setButtonText (followingText (mUser.mNumFollowees));

    setLookAndFeel (mProfileLook.get());
    mNameLabel.setJustificationType (juce::Justification::centredLeft);
    mNameLabel.setTooltip (utf8 (mUser.mName));
    mFollowButton.setLookAndFeel (mFollowLook.get());
    // A click must not flip the toggle by itself, since the button mirrors the record and that
    // changes only after the service has confirmed.
    mFollowButton.setClickingTogglesState (false);
    showFollowState();

    mFollowButton.onClick = [this] { performFollowOrUnfollow(); };
    mFollowersButton.onClick = [this] { launchFollowersPopup(); };
    mFollowingButton.onClick = [this] { launchFolloweesPopup(); };

    setUserImage (mUser.mImage, mUser.mImageUrl);

    if (mUser.mUserCheckmark >= verifiedCheckmark)
        if (const auto* checked = Sorvik::juce_ext::CustomImageCache::getDrawable ("checked.svg"))
        {
            // The copy is recoloured so that the cached drawable keeps its black. Below the limit
            // (a checkmark of 9, say) or without the drawable, mBadge stays null and has to be
            // tested before use.
            mBadge = checked->createCopy();
            mBadge->replaceColour (juce::Colour (0xff000000), juce::Colour (badgeColour));
        }
}

UserProfileBase::~UserProfileBase()
{
    mFollowButton.setLookAndFeel (nullptr);
    // The Component base is destroyed after the members, so its look is detached before
    // mProfileLook lets go of it.
    setLookAndFeel (nullptr);
}

void UserProfileBase::showFollowState()
{
    // An unset follow state counts as not following.
    const auto following = mUser.mIsFollowing.value_or (false);
    const juce::String text (following ? "Following" : "Follow");
    mFollowButton.setButtonText (text);
    mFollowButton.setTooltip (text);
    mFollowButton.setToggleState (following, juce::dontSendNotification);
}

void UserProfileBase::performFollowOrUnfollow()
{
    const auto unfollow = mUser.mIsFollowing.value_or (false);
    UserActionRequests::followOrUnfollow (*this, mManager, utf8 (mUser.mName), unfollow, [this] { followConfirmed(); });
}

void UserProfileBase::followConfirmed()
{
    // The new state is the inverse of the record, so this must run once per confirmed request. An
    // unfollowed user with 12 followers becomes followed with 13, and a later unfollow gives 12
    // again.
    const auto following = ! mUser.mIsFollowing.value_or (false);
    mUser.mIsFollowing = following;
    showFollowState();
    mUser.mNumFollowers += following ? 1 : -1;
    mFollowersButton.setButtonText (followersText (mUser.mNumFollowers));
    mFollowersButton.setTooltip (followersText (mUser.mNumFollowers));
}

void UserProfileBase::launchFollowersPopup()
{
    launchListPopup (true);
}

void UserProfileBase::launchFolloweesPopup()
{
    launchListPopup (false);
}

void UserProfileBase::launchListPopup (bool followers)
{
    using Kind = UserActionRequests::ListKind;
    const juce::String title (followers ? "Followers" : "Following");
    UserActionRequests::fetchUserList (
        *this, mManager, followers ? Kind::followers : Kind::followees, utf8 (mUser.mName),
        [this, title] (VexmoorUserList list)
        {
            // The window is placed over the main component, not over this view, which may be just
            // one entry in a list.
            auto& host = MainComponentAccess::componentOf (mMainComponent);
            auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, {}, {}, &host,
                                                            ExchangeAlerts::popupLook());
            auto* users = new UserProfilesList (title, list.mUsers, mMainComponent, mManager);
            window->addCustomComponent (users);
            users->setVisible (true);
            AlertManager::showAlert (window, nullptr, false, users, 0);
        });
}
