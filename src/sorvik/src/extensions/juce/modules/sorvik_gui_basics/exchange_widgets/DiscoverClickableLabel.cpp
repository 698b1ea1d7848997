#include "DiscoverClickableLabel.h"

namespace Sorvik::juce_ext
{
namespace
{
// Underlining keeps the typeface, where changing the style flags would drop it.
juce::Font withUnderline (juce::Font font, bool underlined)
{
    font.setUnderline (underlined);
    return font;
}
} // namespace

void DiscoverClickableLabel::mouseEnter (const juce::MouseEvent&)
{
    mIsMouseOver = true;
    setFont (withUnderline (mNormalFont, true));
    repaint();
}

void DiscoverClickableLabel::mouseExit (const juce::MouseEvent&)
{
    mIsMouseOver = false;
    setFont (withUnderline (mNormalFont, false));
    repaint();
}

void DiscoverClickableLabel::mouseDown (const juce::MouseEvent&)
{
    if (mIsMouseOver)
        setFont (withUnderline (mPressedFont, true));
    repaint();
}

void DiscoverClickableLabel::mouseUp (const juce::MouseEvent&)
{
    if (! mIsMouseOver)
        return;

    // The callback may close the view that owns the label.
    const juce::Component::SafePointer<DiscoverClickableLabel> alive (this);

    if (onClick)
        onClick();

    if (alive == nullptr)
        return;

    setFont (withUnderline (mNormalFont, true));
    repaint();
}
} // namespace Sorvik::juce_ext
