#pragma once

#include "ParameterAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/**
    Keeps a slider and a host parameter in step both ways. The slider shows the normalised value (0..1, in
    steps of 1 / (steps − 1) for a discrete parameter); a drag is one change gesture; a double-click, or a
    click with Alt, returns the parameter's default. The slider's skew is left as its owner set it.
*/
class SliderParameterAttachment final : public ParameterAttachment, private juce::Slider::Listener
{
public:
    SliderParameterAttachment (juce::AudioProcessorParameter& parameter, juce::Slider& slider);
    ~SliderParameterAttachment() override;

private:
    void showValue (float normalisedValue) override;
    void sliderValueChanged (juce::Slider* changed) override;
    void sliderDragStarted (juce::Slider* changed) override;
    void sliderDragEnded (juce::Slider* changed) override;

    // Controls are owned by the editor's derived class and may go before the attachment does.
    juce::Component::SafePointer<juce::Slider> slider;
    bool dragging = false;
};
} // namespace Sorvik::juce_ext
