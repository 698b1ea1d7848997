/*
 * Shows the terms in a scrolling display and offers acceptance once the end has been reached.
 * Either toggleScroll, from the scroll button, or revealAcceptIfAtTheEnd, from the mouse listener,
 * gets there, and both go through showAcceptButton. They share reachedBottom, which decides what
 * the scroll button says and does next. The accept and close buttons leave through endWith.
 */
#include "MonetizationTermsPopup.h"

#include "MonetizationText.h"

MonetizationTermsPopup::CustomMouseListener::CustomMouseListener (MonetizationTermsPopup& owner)
    : popup (&owner)
{
}

void MonetizationTermsPopup::CustomMouseListener::mouseMove (const juce::MouseEvent&)
{
    // Scrolling alone reveals nothing: the check waits for the mouse to move.
    popup->revealAcceptIfAtTheEnd();
}

MonetizationTermsPopup::MonetizationTermsPopup (const juce::String& terms)
    : popupLook (Sorvik::juce_ext::ActivationComponentsLookAndFeel::getSharedInstance())
    , closeButton (std::make_unique<Sorvik::juce_ext::CloseButtonX> ("Exit Settings"))
{
    // The true also delivers the events of nested children, so moves over the terms text reach the
    // watcher, not just those over the popup's bare areas.
    addMouseListener (&scrollWatcher, true);

    titleLabel.setName ("Terms of Service Agreement");
    titleLabel.setText ("Terms of Service Agreement", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::left);
    titleLabel.setFont (MonetizationText::interBold (22.0f));

    MonetizationText::showMarkdown (termsDisplay, terms);
    termsDisplay.getViewport().setScrollBarsShown (true, false, false, false);
    termsDisplay.getViewport().setViewPosition (0, 0);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (termsDisplay);
    addAndMakeVisible (scrollButton);
    acceptButton.setEnabled (false);
    // Added without being made visible; showAcceptButton later enables and shows it, and nothing
    // hides it again.
    addChildComponent (acceptButton);
    addAndMakeVisible (*closeButton);

    // The option stays on for every holder of the shared look.
    popupLook->setDarkText (true);
    scrollButton.setLookAndFeel (popupLook.get());
    scrollButton.getProperties().set ("TextButtonFontProportion", 0.622);
    acceptButton.getProperties().set ("TextButtonFontProportion", 0.622);

    scrollButton.onClick = [this] { toggleScroll(); };
    acceptButton.onClick = [this] { endWith (1); };
    closeButton->onClick = [this] { endWith (0); };

    setSize (350, 340);
}

MonetizationTermsPopup::~MonetizationTermsPopup()
{
    // The watcher is a member, so it is destroyed before the Component base that holds a pointer
    // to it.
    removeMouseListener (&scrollWatcher);
    scrollButton.setLookAndFeel (nullptr);
}

void MonetizationTermsPopup::resized()
{
    const auto w = (float) getWidth();
    // The side margin p and the content width add up to the whole: 2 * 0.058 + 0.884 = 1. At 350
    // wide, p is 20.3, c is 309 and d about 120, which centres the 110 pixel buttons.
    const auto p = 0.058f * w;
    const auto c = (int) (0.884f * w);
    const auto d = (int) ((0.884f * w - 110.0f) * 0.5f + p);

    titleLabel.setBounds ((int) (p - 5.0f), 0, c, 30);
    termsDisplay.setBounds ((int) p, 35, c, 210);
    scrollButton.setBounds (d, 260, 110, 30);
    acceptButton.setBounds (d, 295, 110, 30);
    closeButton->setBounds (getWidth() - 17, 0, 17, 17);
}

void MonetizationTermsPopup::showAcceptButton()
{
    acceptButton.setEnabled (true);
    acceptButton.setVisible (true);
}

void MonetizationTermsPopup::toggleScroll()
{
    reachedBottom = reachedBottom == 0 ? 1 : 0;
    showAcceptButton();

    auto& viewport = termsDisplay.getViewport();
    if (reachedBottom == 1)
    {
        scrollButton.setButtonText ("Scroll to Top");
        // The content's full height lies past the last valid position; the viewport limits it to
        // the end of the text.
        viewport.setViewPosition (0, termsDisplay.getContent().getHeight());
    }
    else
    {
        scrollButton.setButtonText ("Scroll to Bottom");
        viewport.setViewPosition (0, 0);
    }

    repaint();
}

void MonetizationTermsPopup::revealAcceptIfAtTheEnd()
{
    const auto& viewport = termsDisplay.getViewport();
    const auto hidden = termsDisplay.getContent().getHeight() - viewport.getHeight();

    // With 1000 pixels of text in a 210 pixel view, hidden is 790 and the button appears from
    // position 785. Text that fits gives zero or less, and then only the scroll button reveals it.
    if (hidden > 0 && viewport.getViewPositionY() >= hidden - 5)
    {
        showAcceptButton();
        // Makes the next press go to the top. The state stays 1 if the user then scrolls back up
        // by hand.
        if (reachedBottom == 0)
        {
            reachedBottom = 1;
            scrollButton.setButtonText ("Scroll to Top");
        }
    }
}

void MonetizationTermsPopup::endWith (int result)
{
    if (auto* window = getParentComponent())
        window->exitModalState (result);
}
