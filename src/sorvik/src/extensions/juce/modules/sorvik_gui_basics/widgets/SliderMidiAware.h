#pragma once

#include "ConfigurableControl.h"

namespace Sorvik::juce_ext
{
/**
    The base of the filmstrip knobs: a slider over the normalised range 0..1 with a configuration menu. A press
    with exactly `valueEditModifiers` opens the value label's editor instead of dragging.

    It also tells apart a value the user sets (dragging, clicking, turning the wheel, typing into its value
    label) from one its parameter attachment shows: panels that switch something on when the user touches a
    control must not do it for automation, a preset load or undo.
*/
class SliderMidiAware : public juce::Slider, public MidiConfigurableControl
{
public:
    /** The exact raw flags of a press that opens the value editor; read on every press. */
    static juce::ModifierKeys valueEditModifiers;
    /** Whether new sliders need 500 pixels of drag for the whole range instead of 250; read at construction. */
    static bool useLongDragDistance;

    SliderMidiAware (juce::Slider::SliderStyle style, const juce::String& name);

    /** The label that shows this slider's value; not owned. */
    juce::Label* valueLabel = nullptr;

    /** True while the value changes because of the user's hand on this slider or its label. */
    bool isChangingFromUser() const noexcept
    {
        return userChanges > 0;
    }
    /** Sets the value as typed by the user, notifying listeners at once. */
    void setValueFromUser (double newValue);

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    struct UserChange
    {
        explicit UserChange (SliderMidiAware& s)
            : slider (s)
        {
            ++slider.userChanges;
        }
        ~UserChange()
        {
            --slider.userChanges;
        }
        SliderMidiAware& slider;
    };

    int userChanges = 0;
};
} // namespace Sorvik::juce_ext
