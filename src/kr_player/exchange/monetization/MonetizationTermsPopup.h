#pragma once

#include "exchange/markup/BarelyMLDisplay.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/ActivationComponentsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"

#include <memory>

/**
    The creator programme's terms (Markdown), shown as the custom component of a modal alert window by the creator
    sign-up. "Accept & Continue" stays hidden until the user has been at the end of the text: by pressing "Scroll
    to Bottom", or by scrolling to within 5 pixels of the end and then moving the mouse. It ends the window's modal
    state with 1; the close button (or Escape) with 0. 350 by 340; paints nothing itself.
*/
class MonetizationTermsPopup : public juce::Component
{
public:
    /** Watches every mouse movement over the popup and its children for the view being at the end. */
    class CustomMouseListener : public juce::MouseListener
    {
    public:
        explicit CustomMouseListener (MonetizationTermsPopup& owner);

        void mouseMove (const juce::MouseEvent& event) override;

    private:
        MonetizationTermsPopup* popup;
    };

    explicit MonetizationTermsPopup (const juce::String& terms);
    ~MonetizationTermsPopup() override;

    void resized() override;

    /** "Scroll to Bottom" and "Scroll to Top": jumps to the other end and shows the accept button. */
    void toggleScroll();
    /** Shows the accept button when the text is longer than its view and the view is within 5 pixels of its
        end. */
    void revealAcceptIfAtTheEnd();

    /** Shared by every creator popup; held for the popup's life. */
    std::shared_ptr<Sorvik::juce_ext::ActivationComponentsLookAndFeel> popupLook;
    CustomMouseListener scrollWatcher { *this };
    juce::Label titleLabel;
    BarelyMLDisplay termsDisplay;
    juce::TextButton scrollButton { "Scroll to Bottom" };
    juce::TextButton acceptButton { "Accept & Continue" };
    std::unique_ptr<Sorvik::juce_ext::CloseButtonX> closeButton;
    /** 1 once the end has been reached, then toggled by the scroll button. */
    int reachedBottom = 0;

private:
    void endWith (int result);
    void showAcceptButton();

    JUCE_DECLARE_NON_COPYABLE (MonetizationTermsPopup)
};
