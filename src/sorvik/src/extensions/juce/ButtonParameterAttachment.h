#pragma once

#include "ParameterAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/**
    Keeps a toggle button and a host parameter in step both ways: a click whose toggle state differs from the
    parameter writes 1 (on) or 0 (off) inside one change gesture; a parameter change sets the toggle state.
*/
class ButtonParameterAttachment final : public ParameterAttachment, private juce::Button::Listener
{
public:
    ButtonParameterAttachment (juce::AudioProcessorParameter& parameter, juce::Button& button);
    ~ButtonParameterAttachment() override;

private:
    void showValue (float normalisedValue) override;
    void buttonClicked (juce::Button* clicked) override;

    // Controls are owned by the editor's derived class and may go before the attachment does.
    juce::Component::SafePointer<juce::Button> button;
};
} // namespace Sorvik::juce_ext
