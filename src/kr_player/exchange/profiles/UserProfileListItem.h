#pragma once

#include "UserProfileBase.h"

/**
    One user in a followers or following list: the picture, the name, the badge right after the name and a
    working follow button, laid out in units of the entry's width / 376. A click anywhere but on the follow
    button closes every modal component (the list's alert among them) and then opens the user's profile.
    Message thread.
*/
class UserProfileListItem : public UserProfileBase
{
public:
    static constexpr int designWidth = 376;

    UserProfileListItem (VexmoorUserInfo user, VexmoorMainComponent& main, VexmoorManager& manager);
    ~UserProfileListItem() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The entry's click: everything but the follow button opens the profile. */
    class ThisMouseListener : public juce::MouseListener
    {
    public:
        explicit ThisMouseListener (UserProfileListItem& owner);
        void mouseUp (const juce::MouseEvent& event) override;

    private:
        UserProfileListItem& mOwner;
    };

    ThisMouseListener mMouseListener { *this };
};
