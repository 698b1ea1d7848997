#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace Sorvik::juce_ext
{
/**
    What the slider and button attachments share: they listen to one host parameter and move their control
    to its value on the message thread.

    A change announced on another thread (the host may automate from its audio thread) is only stored: two
    atomics, no lock, no allocation. The owning editor hands it to the control on its next tick
    (applyPendingChange).
*/
class ParameterAttachment : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterAttachment (juce::AudioProcessorParameter& parameter);
    ~ParameterAttachment() override;

    /** Moves the control to a value announced on another thread since the last call. Message thread. */
    void applyPendingChange();

    juce::AudioProcessorParameter& getParameter() const noexcept
    {
        return parameter;
    }

    /** True while some attachment moves its control to its parameter's value (message thread): the control's
        listeners then see a change made by automation, a preset load or undo, not by the user. */
    static bool isShowingParameterValue() noexcept;

protected:
    /** Shows the parameter's normalised value in the control without writing it back. */
    virtual void showValue (float normalisedValue) = 0;

    /** Sets the parameter and tells the host and the other listeners, inside a gesture when asked. */
    void writeValue (float normalisedValue, bool asGesture);

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void show (float normalisedValue);

    juce::AudioProcessorParameter& parameter;
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pending { false };
    bool writing = false;

    JUCE_DECLARE_NON_COPYABLE (ParameterAttachment)
};
} // namespace Sorvik::juce_ext
