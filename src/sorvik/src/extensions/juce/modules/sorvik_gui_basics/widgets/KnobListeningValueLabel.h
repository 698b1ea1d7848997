#pragma once

#include "AutoResizableLabel.h"
#include "core/parameters/ParameterTextToValueMapper.h"

#include <functional>
#include <vector>

namespace Sorvik::juce_ext
{
/**
    The value label of one knob: it listens to one slider at a time, shows the slider's value through its
    text mapper (or valueToText when set) and turns typed text back into the slider's value. Unless marked
    always visible it shows while its slider is dragged, and the captions it then lies over are hidden until it
    hides again, so that only its value reads there. Editable on a single click.
*/
class KnobListeningValueLabel final : public AutoResizableLabel, private juce::Slider::Listener
{
public:
    KnobListeningValueLabel();
    ~KnobListeningValueLabel() override;

    /** Listens to this slider from now on (null: to none), leaving the one before. */
    void linkSlider (juce::Slider* slider);
    juce::Slider* getLinkedSlider() const noexcept
    {
        return slider;
    }

    void setTextToValueMapper (const ParameterTextToValueMapper& mapper);
    void updateText (juce::Slider& slider);

    void setAlwaysVisible (bool shouldStayVisible);
    bool isAlwaysVisible() const noexcept
    {
        return alwaysVisible;
    }

    /** The slider's value as a proportion of its range, limited to 0..1 (the range must not be empty). This is
        what valueToText receives. */
    static float getSnappedSliderValue (const juce::Slider& slider);

    /** Whether the mapper's text takes the slider's value to the nearest 1/128 (knobs) or shows it exactly (rows
        whose defaults must read as they stand). A value-to-text function gets the proportion, unstepped. */
    bool snapsToSteps = true;

    std::function<juce::String (float)> valueToText;
    std::function<float (const juce::String&)> textToValue;

    void sliderDragStarted (juce::Slider* changed) override;
    void sliderDragEnded (juce::Slider* changed) override;

private:
    void sliderValueChanged (juce::Slider* changed) override;
    void textWasEdited() override;
    void setSliderValue (double value);
    void editorAboutToBeHidden (juce::TextEditor* editor) override;
    void visibilityChanged() override;

    /** The captions hidden while the value shows over them; shown again when it hides. */
    std::vector<juce::Component::SafePointer<juce::Component>> coveredCaptions;

    ParameterTextToValueMapper mapper { 0, 2, "", 0.0f, 1.0f };
    juce::Component::SafePointer<juce::Slider> slider;
    bool alwaysVisible = false;
};
} // namespace Sorvik::juce_ext
