#include "ClickableLabel.h"

void ClickableLabel::show (juce::Font font, bool underlined)
{
    font.setUnderline (underlined);
    setFontWithHeightProportion (font, heightProportion);
}

void ClickableLabel::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    show (normalFont, true);
    repaint();
}

void ClickableLabel::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    show (normalFont, false);
    repaint();
}

void ClickableLabel::mouseDown (const juce::MouseEvent&)
{
    if (hovered && clickable)
        show (pressedFont, true);
    repaint();
}

void ClickableLabel::mouseUp (const juce::MouseEvent&)
{
    if (hovered && clickable)
    {
        // The click may load a preset that rebuilds the chat; the label is only touched while it exists.
        juce::Component::SafePointer<ClickableLabel> self (this);
        if (onClick)
            onClick();
        if (self == nullptr)
            return;
        show (normalFont, true);
    }
    repaint();
}
