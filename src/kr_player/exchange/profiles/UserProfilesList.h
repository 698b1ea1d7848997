#pragma once

#include "UserProfileListItem.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"

#include <memory>
#include <vector>

/**
    The scrolling list of a user's followers or followees, shown as the custom component of a modal alert
    window (which deletes it when it closes): the title between two margins of the close button's width, the
    close button, and one entry per user, 60 units high with 10 between, in units of the list's width / 384.
    Message thread.
*/
class UserProfilesList : public juce::Component
{
public:
    static constexpr int designWidth = 384;
    static constexpr int designHeight = 456;

    UserProfilesList (const juce::String& title, const juce::Array<VexmoorUserInfo>& users, VexmoorMainComponent& main,
                      VexmoorManager& manager);
    ~UserProfilesList() override;

    void resized() override;

    juce::Label mTitleLabel;
    std::vector<std::unique_ptr<UserProfileListItem>> mEntries;
    std::unique_ptr<Sorvik::juce_ext::CloseButtonX> mCloseButton;
    juce::Component mContent;
    juce::Viewport mViewport;
};
