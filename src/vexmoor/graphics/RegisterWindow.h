#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The dialog in which a signed-in account without an exchange profile chooses its user name. It lives as
    the custom component of an alert window, which it asks to leave its modal state: with 1 on "Save
    username" or Return in the name box, with 0 on "Cancel" or Escape. The name is not checked here: the
    service holds the 6-30 rule and says what is wrong.
*/
class RegisterWindow : public juce::Component
{
public:
    static constexpr int initialWidth = 350, initialHeight = 340;
    /** The buttons' text height over 0.6 × their height (see PopupAlertsLookAndFeel). */
    static constexpr double buttonFontProportion = 0.622;

    RegisterWindow();
    ~RegisterWindow() override;

    void resized() override;

    juce::Label mTitleLabel;
    juce::Label mSubtitleLabel;
    juce::Label mHintLabel;
    juce::TextEditor mUserNameEditor;
    juce::Label mNoteLabel;
    juce::TextButton mSaveButton;
    juce::TextButton mCancelButton;

private:
    void finish (int result);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegisterWindow)
};
