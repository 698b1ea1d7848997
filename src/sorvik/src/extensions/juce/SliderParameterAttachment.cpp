/*
 * Couples a slider and a parameter in both directions. The constructor loads the slider from the
 * parameter before it starts listening; afterwards showValue moves the slider for the host, and
 * sliderValueChanged passes slider moves to writeValue. The two form a loop, since showValue
 * notifies synchronously, and the equality test in sliderValueChanged breaks it.
 */
#include "SliderParameterAttachment.h"

namespace Sorvik::juce_ext
{
namespace
{
double intervalOf (const juce::AudioProcessorParameter& parameter)
{
    const auto steps = parameter.getNumSteps();
    const auto continuous = juce::AudioProcessor::getDefaultNumParameterSteps();
    // Five steps span 0 to 1 in four intervals, so the result is 0.25; 0.0 leaves the slider
    // continuous, and a single step never reaches the division by zero.
    return parameter.isDiscrete() && steps > 1 && steps != continuous ? 1.0 / (steps - 1) : 0.0;
}
} // namespace

SliderParameterAttachment::SliderParameterAttachment (juce::AudioProcessorParameter& parameterToUse,
                                                      juce::Slider& sliderToUse)
    : ParameterAttachment (parameterToUse)
    , slider (&sliderToUse)
{
    const auto skew = slider->getSkewFactor();
    slider->setRange (0.0, 1.0, intervalOf (parameterToUse));
    slider->setSkewFactor (skew);
    slider->setDoubleClickReturnValue (true, parameterToUse.getDefaultValue());
    slider->setValue (parameterToUse.getValue(), juce::dontSendNotification);
    slider->addListener (this);
    startListening();
}

SliderParameterAttachment::~SliderParameterAttachment()
{
    // Once this destructor has finished, a virtual showValue call no longer reaches this class.
    stopListening();

    if (slider != nullptr)
        slider->removeListener (this);

    // A drag cut short by the editor closing still closes its gesture for the host.
    if (dragging)
        getParameter().endChangeGesture();
}

void SliderParameterAttachment::showValue (float normalisedValue)
{
    if (slider != nullptr)
        slider->setValue (normalisedValue, juce::sendNotificationSync);
}

void SliderParameterAttachment::sliderValueChanged (juce::Slider*)
{
    const auto value = static_cast<float> (slider->getValue());

    if (value != getParameter().getValue())
        writeValue (value, false);
}

void SliderParameterAttachment::sliderDragStarted (juce::Slider*)
{
    dragging = true;
    getParameter().beginChangeGesture();
}

void SliderParameterAttachment::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    getParameter().endChangeGesture();
}
} // namespace Sorvik::juce_ext
