#pragma once

#include "editor/popups/AdvancedPopupMixin.h"
#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"

#include <array>
#include <memory>

class InteractiveAccountService;
class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;

/**
    The "Plugin Settings" popup: the window size (three sizes), the six analyser settings, the account row
    (who is signed in, with one button to sign in or out), and the user manual. The analyser settings are stored in the
   processor's session values, each change followed by a change message (the editor's analyser views listen); the size
   resizes the editor, which keeps its scale itself. The header shows it modally over the editor; its close button or a
   click outside ends that. The account row reads the product's account service on the header's ticks while the popup
   shows, so it follows sign-ins and sign-outs made elsewhere; signing in or out runs on a thread of its own, since a
    sign-in waits for the user in the browser. Message thread only.
*/
class PluginSettingsComponent final : public AdvancedPopupMixin<Sorvik::juce_ext::AudioApplicationEditor>,
                                      public juce::ChangeBroadcaster
{
public:
    static constexpr int designWidth = 502, designHeight = 492;

    /** The popup's lists and its account button drawn in proportion to their height, so their texts fit at
        every scale. */
    class ScaledListsLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox& box) override;
        juce::Font getComboBoxFont (juce::ComboBox& box) override;
        void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
        juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

        static int arrowZoneWidth (int height) noexcept
        {
            return height * 5 / 4;
        }
    };

    /** A caption of one setting. */
    class NoteLabel final : public Sorvik::juce_ext::AutoResizableLabel
    {
    public:
        explicit NoteLabel (const juce::String& text);
    };

    PluginSettingsComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                             const juce::String& name);
    ~PluginSettingsComponent() override;

    void refreshState() override;
    void layoutComponents() override;
    /** The service the account row shows and drives; the product's unless a test gave another. */
    void setAccountService (InteractiveAccountService& service);

    /** Shows who is signed in, or the action under way, and the button that fits. */
    void refreshAccountRow();

    /** Signs in when nobody is, else signs out, on a thread of its own; a failed sign-in shows its text in an
        "Error" alert over the editor. */
    void accountButtonClicked();

    /** Opens the manual with the desktop's viewer, or tells the user it is missing. */
    void openUserManual();

    /** Where the manual is installed: "Manual/ORV Kestrune User Manual.pdf" in the product's data folder. */
    static const juce::File& getUserManualFile();

    /** The program the manual is handed to, found on PATH. */
    static constexpr const char* manualViewer = "xdg-open";

    ScaledListsLookAndFeel listsLookAndFeel;
    /** Rows in order: Window Size, Window Type, Peak Hold Time, Averaging Time, Analyzer Stereo, Refresh
        Rate, Plugin Size. */
    std::array<NoteLabel, 7> noteLabels;
    Sorvik::juce_ext::AutoResizableLabel title { {}, "Plugin Settings" };
    /** The six analyser lists, then the size list. */
    std::array<juce::ComboBox, 7> boxes;
    std::unique_ptr<juce::TextButton> userManualButton;
    NoteLabel accountCaption { "Account" };
    /** "Signed in as <account>", "Not signed in", or the action under way. */
    Sorvik::juce_ext::AutoResizableLabel accountStatus;
    /** "Sign in" or "Sign out"; disabled while either runs. */
    juce::TextButton accountButton;
    /** The last viewer started, kept so that it is reaped when it ends. */
    std::unique_ptr<juce::ChildProcess> viewerProcess;

    static constexpr size_t sizeBox = 6;

private:
    enum class AccountAction
    {
        none,
        signingIn,
        signingOut
    };

    void sizeChosen();
    void accountActionFinished (const juce::String& error);

    KestruneProfilerAudioProcessor& processor;
    KestruneProfilerAudioProcessorEditor& editor;
    InteractiveAccountService* accountService;
    AccountAction accountAction = AccountAction::none;
};
