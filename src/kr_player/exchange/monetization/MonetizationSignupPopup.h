#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/looks/ActivationComponentsLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VexmoorManager;

/**
    The offer to earn from shared presets, shown as the custom component of a modal alert window (no icon, no
    title or message, the popup alert look) by the creator sign-up. "Start earning" ends that window's modal
    state with 1, "No thanks" (or Escape) with 0. The link fetches the programme's questions and answers
    ("ce_faq") behind "Loading" and shows them in a call-out on the desktop, or an "Error" alert over the plug-in
    editor when the fetch fails. 350 by 340; paints nothing itself (the alert window draws the background).
*/
class MonetizationSignupPopup : public juce::Component
{
public:
    explicit MonetizationSignupPopup (VexmoorManager& manager);
    ~MonetizationSignupPopup() override;

    void resized() override;

    /** Fetches the questions and answers on a progress thread; what comes back is dropped once the popup is
        gone. */
    void onLearnMore();

    VexmoorManager& manager;
    /** Shared by every creator popup; held for the popup's life. */
    std::shared_ptr<Sorvik::juce_ext::ActivationComponentsLookAndFeel> popupLook;
    juce::Label titleLabel;
    juce::Label pitchLabel;
    juce::TextButton startButton { "Start earning" };
    juce::TextButton declineButton { "No thanks" };
    juce::HyperlinkButton learnMoreLink { "Click here to learn more", juce::URL() };

private:
    /** The fetch's answer, on the message thread. */
    void showQuestionsAndAnswers (const juce::String& error, const juce::String& markdown);
    /** Ends the alert window holding the popup with the result. */
    void endWith (int result);

    JUCE_DECLARE_WEAK_REFERENCEABLE (MonetizationSignupPopup)
    JUCE_DECLARE_NON_COPYABLE (MonetizationSignupPopup)
};
