/*
 * Lets the label handle the release first, then runs the callback if one is set, wherever the
 * release falls.
 */
#include "LabelWithClickCallback.h"

namespace Sorvik::juce_ext
{
LabelWithClickCallback::LabelWithClickCallback (const juce::String& name, const juce::String& text)
    : juce::Label (name, text)
{
}

void LabelWithClickCallback::mouseUp (const juce::MouseEvent& event)
{
    juce::Label::mouseUp (event);

    if (onClick)
        onClick();
}
} // namespace Sorvik::juce_ext
