/*
 * Wraps the slider's mouse handling so that listeners can ask, during a change, whether the user
 * caused it. Each wrapped call holds a UserChange on the stack, and the flag reads true until the
 * last of them is gone. Presses for the menu or the value editor return before the base class
 * could start a drag.
 */
#include "SliderMidiAware.h"

namespace Sorvik::juce_ext
{
// Right button with control: the combination stays free of the plain right-click until the processor chooses.
juce::ModifierKeys SliderMidiAware::valueEditModifiers { 34 };
bool SliderMidiAware::useLongDragDistance = false;

SliderMidiAware::SliderMidiAware (juce::Slider::SliderStyle style, const juce::String& name)
    : juce::Slider (style, juce::Slider::NoTextBox)
{
    setName (name);
    setMouseDragSensitivity (useLongDragDistance ? 500 : 250);
    setRange (0.0, 1.0);
}

void SliderMidiAware::setValueFromUser (double newValue)
{
    const UserChange change (*this);
    // Must be synchronous: a later notification would arrive after the count has dropped and no
    // longer pass for the user's.
    setValue (newValue, juce::sendNotificationSync);
}

void SliderMidiAware::mouseDown (const juce::MouseEvent& event)
{
    if (shouldShowMenu (event.mods))
        return;

    if (event.mods.getRawFlags() == valueEditModifiers.getRawFlags())
    {
        if (valueLabel != nullptr)
        {
            // Shown first, as an editor inside a hidden label could not take the keyboard.
            valueLabel->setVisible (true);
            valueLabel->showEditor();
        }
        return;
    }

    const UserChange change (*this);
    juce::Slider::mouseDown (event);
}

void SliderMidiAware::mouseDrag (const juce::MouseEvent& event)
{
    const UserChange change (*this);
    juce::Slider::mouseDrag (event);
}

void SliderMidiAware::mouseUp (const juce::MouseEvent& event)
{
    if (shouldShowMenu (event.mods))
    {
        // The menu opens on release, placed by the slider's bounds and not by the mouse.
        showMenuAt (getScreenBounds());
        return;
    }

    const UserChange change (*this);
    juce::Slider::mouseUp (event);
}

void SliderMidiAware::mouseDoubleClick (const juce::MouseEvent& event)
{
    const UserChange change (*this);
    juce::Slider::mouseDoubleClick (event);
}

void SliderMidiAware::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const UserChange change (*this);
    juce::Slider::mouseWheelMove (event, wheel);
}
} // namespace Sorvik::juce_ext
