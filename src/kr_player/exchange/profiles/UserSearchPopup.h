#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

class VexmoorManager;

/**
    The search for exchange users inside the advanced upload's window: a name typed (three characters or more),
    searched on the service after the sign-in check, one user picked by a click on the list, and the "Hide trace"
    choice. The uploader reads the picked id (empty: nobody picked) and the toggle when the upload is confirmed.

    The pick and the toggle outlive the window: the popup belongs to its presets panel, which takes it in and out
    of each window. The search waits for the service on the message thread, as long as the client's request
    deadline at most; a failed search leaves the list and the pick as they were. Message thread only.
*/
class UserSearchPopup final : public juce::Component, public juce::ListBoxModel
{
public:
    static constexpr int designWidth = 400;
    static constexpr int designHeight = 400;

    explicit UserSearchPopup (VexmoorManager& manager);
    ~UserSearchPopup() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    void resized() override;

    /** Searches the users whose names match the field's text and lists them, or shows why not. */
    void searchUsers();

    /** The picked user's id; empty when nobody is picked. */
    juce::String getPickedUserId() const;
    bool isHideTraceOn() const;

    /** The users of the last successful search, (name, id), in the service's order. */
    const std::vector<std::pair<juce::String, juce::String>>& getFoundUsers() const noexcept
    {
        return mFoundUsers;
    }

private:
    VexmoorManager& mManager;
    std::vector<std::pair<juce::String, juce::String>> mFoundUsers;

public:
    juce::ToggleButton mHideTrace { "Hide trace" };
    juce::TextEditor mSearchField { "Search for user" };
    juce::TextButton mSearchButton { "Search user" };
    juce::ListBox mUserList { "Users", this };
    juce::Label mNameCaption { "Name", "Selected user name: " };
    juce::TextEditor mPickedName { "Selected user name" };
    juce::Label mIdCaption { "ID", "Selected user id: " };
    juce::TextEditor mPickedId { "Selected user id" };
    juce::TextButton mResetButton { "Reset User" };

private:
    void resetPick();
    void showError (const juce::String& text);

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserSearchPopup)
    JUCE_DECLARE_NON_COPYABLE (UserSearchPopup)
};
