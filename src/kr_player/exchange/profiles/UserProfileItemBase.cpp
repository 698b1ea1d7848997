/*
 * Fills a user entry from its record and carries out follow and unfollow. A click on the follow
 * icon passes through the sign-in check to performFollowOrUnfollow(), which sends the request, and
 * followConfirmed() then updates the record, the icon and the count together. The record's follow
 * flag decides which request is sent; the icon's toggle state merely mirrors it.
 */
#include "UserProfileItemBase.h"

#include "UserActionRequests.h"
#include "UserProfileBase.h"
#include "exchange/VexmoorManager.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

namespace
{
// The record keeps its text as UTF-8 bytes, which have to be decoded explicitly for names beyond
// ASCII to come out right. Reading stops at the first null byte.
juce::String utf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str());
}

void setUpLabel (juce::Label& label, const juce::String& text, juce::uint32 colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

UserProfileItemBase::UserProfileItemBase (VexmoorMainComponent&, VexmoorManager& manager, VexmoorUserInfo user)
    : UserImageHelper<juce::Button> (manager, {})
    , mUser (std::move (user))
    , mNameLabel ("Author")
    , mFollowersLabel ("Followers")
    , mPresetsLabel ("Presets")
    , mFollowWidget (std::make_unique<Sorvik::juce_ext::ExchangeWidget> (
          Sorvik::juce_ext::CustomImageCache::getImage ("VX_Follow_Icon_Filmstrip.png"), false, false, juce::String()))
{
    setUpLabel (mNameLabel, utf8 (mUser.mName), 0xffffffff);
    setUpLabel (mFollowersLabel, UserProfileBase::followersText (mUser.mNumFollowers), 0xffaeaeae);
    setUpLabel (mPresetsLabel, juce::String (mUser.mPresetCount) + " Presets", 0xffaeaeae);
    for (auto* label : { &mNameLabel, &mFollowersLabel, &mPresetsLabel })
        addAndMakeVisible (*label);
    addAndMakeVisible (*mFollowWidget);

    setUserImage (mUser.mImage, mUser.mImageUrl);

    // An unset follow flag counts as not following, here and in the two methods below, so the
    // first click on such an entry asks to follow.
    const auto following = mUser.mIsFollowing.value_or (false);
    const juce::String text (following ? "Following" : "Follow");
    mFollowWidget->setButtonText (text);
    mFollowWidget->setTooltip (text);
    // A click must not flip the icon by itself, or it would show a state that the service has not
    // confirmed; followConfirmed() sets it instead.
    mFollowWidget->setClickingTogglesState (false);
    mFollowWidget->setToggleState (following, juce::dontSendNotification);
    mFollowWidget->onClick = [this]
    {
        // The sign-in may finish after the entry has been deleted. The SafePointer is null by then
        // and the click is dropped.
        juce::Component::SafePointer<UserProfileItemBase> entry (this);
        mManager.ensureUserIsLogged (
            *this,
            [entry]
            {
                if (auto* live = entry.getComponent())
                    live->performFollowOrUnfollow();
            },
            false);
    };
}

UserProfileItemBase::~UserProfileItemBase() = default;

void UserProfileItemBase::performFollowOrUnfollow()
{
    // Hands over the state before the change; the record stays untouched until the confirmation
    // arrives.
    UserActionRequests::followOrUnfollow (*this, mManager, utf8 (mUser.mName), mUser.mIsFollowing.value_or (false),
                                          [this] { followConfirmed(); });
}

void UserProfileItemBase::followConfirmed()
{
    // Inverts the record instead of reading a new state from the service, so it must run once per
    // confirmed request. A user not followed, with 41 followers, becomes followed with 42; a
    // second run would undo that.
    const auto following = ! mUser.mIsFollowing.value_or (false);
    mUser.mIsFollowing = following;
    mFollowWidget->setTooltip (following ? "Following" : "Follow");
    mFollowWidget->setToggleState (following, juce::dontSendNotification);
    mUser.mNumFollowers += following ? 1 : -1;
    mFollowersLabel.setText (UserProfileBase::followersText (mUser.mNumFollowers), juce::dontSendNotification);
    repaint();
}
