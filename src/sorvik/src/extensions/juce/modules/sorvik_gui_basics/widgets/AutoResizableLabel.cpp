/*
 * Keeps a label's font height at a set share of the label's own height, applied when the font is
 * set and again on each resize.
 */
#include "AutoResizableLabel.h"

namespace Sorvik::juce_ext
{
AutoResizableLabel::AutoResizableLabel (const juce::String& name, const juce::String& text)
    : juce::Label (name, text)
{
}

void AutoResizableLabel::setFontWithHeightProportion (const juce::Font& font, float proportion)
{
    baseFont = font;
    heightProportion = proportion;
    applyFont();
}

void AutoResizableLabel::resized()
{
    juce::Label::resized();
    applyFont();
}

void AutoResizableLabel::applyFont()
{
    // A proportion of 0 or less leaves the label's font alone; 0.5 in a label 20 high gives 10,
    // and the result never drops below 1.
    if (heightProportion > 0.0f)
        setFont (baseFont.withHeight (juce::jmax (1.0f, getHeight() * heightProportion)));
}
} // namespace Sorvik::juce_ext
