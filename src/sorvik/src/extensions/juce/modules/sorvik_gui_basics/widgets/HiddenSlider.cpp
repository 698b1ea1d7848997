/*
 * Passes pointer events to the slider base class, and to a linked label and callbacks where these
 * are set.
 */
#include "HiddenSlider.h"

namespace Sorvik::juce_ext
{
HiddenSlider::HiddenSlider (const juce::String& name)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox)
{
    setName (name);
    setRange (0.0, 1.0);
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
}

void HiddenSlider::mouseEnter (const juce::MouseEvent& event)
{
    juce::Slider::mouseEnter (event);

    // The property is set before the callback runs, so the callback can already read the new
    // state.
    if (valueLabel != nullptr)
        valueLabel->getProperties().set ("Hovered", true);

    if (onMouseEnter)
        onMouseEnter();
}

void HiddenSlider::mouseExit (const juce::MouseEvent& event)
{
    juce::Slider::mouseExit (event);

    if (valueLabel != nullptr)
        valueLabel->getProperties().set ("Hovered", false);

    if (onMouseExit)
        onMouseExit();
}

void HiddenSlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    // Returning here skips the slider's own double-click action, such as a reset to its default
    // value.
    if (doubleClickEditsLabel && valueLabel != nullptr)
    {
        valueLabel->showEditor();
        return;
    }

    juce::Slider::mouseDoubleClick (event);
}
} // namespace Sorvik::juce_ext
