#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <utility>

namespace Sorvik::juce_ext
{
/**
    What the slider and button attachments share: they listen to one host parameter and move their control
    to its value on the message thread.

    A change announced on another thread (the host may automate from its audio thread) is only stored: two
    atomics, no lock, no allocation. The owning editor hands it to the control on its next tick
    (applyPendingChange).

    The most-derived class starts listening (startListening) once it is whole and stops (stopListening) before
    it begins to go, so no callback ever reaches a half-built or half-destroyed attachment.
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

    void startListening();
    /** After this returns no thread is inside our callback: the parameter holds its listener lock around it. */
    void stopListening();

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void show (float normalisedValue);

    juce::AudioProcessorParameter& parameter;
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pending { false };
    // Read on the host's threads, which announce changes while the message thread writes one.
    std::atomic<bool> writing { false };
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE (ParameterAttachment)
};
} // namespace Sorvik::juce_ext
