/*
 * Ties a toggle button to a host parameter, with 0.5 as the threshold: 0.5 and above is on.
 */
#include "ButtonParameterAttachment.h"

namespace Sorvik::juce_ext
{
ButtonParameterAttachment::ButtonParameterAttachment (juce::AudioProcessorParameter& parameterToUse,
                                                      juce::Button& buttonToUse)
    : ParameterAttachment (parameterToUse)
    , button (&buttonToUse)
{
    // Set silently and before listening starts, so attaching does not count as a click.
    button->setToggleState (parameterToUse.getValue() >= 0.5f, juce::dontSendNotification);
    button->addListener (this);
    startListening();
}

ButtonParameterAttachment::~ButtonParameterAttachment()
{
    stopListening();

    if (button != nullptr)
        button->removeListener (this);
}

void ButtonParameterAttachment::showValue (float normalisedValue)
{
    if (button != nullptr)
        button->setToggleState (normalisedValue >= 0.5f, juce::sendNotificationSync);
}

void ButtonParameterAttachment::buttonClicked (juce::Button*)
{
    const auto on = button->getToggleState();

    // The synchronous notification from showValue also lands here; the parameter already agrees
    // then, so nothing is written back.
    if (on != (getParameter().getValue() >= 0.5f))
        writeValue (on ? 1.0f : 0.0f, true);
}
} // namespace Sorvik::juce_ext
