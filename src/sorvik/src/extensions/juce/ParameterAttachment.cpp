#include "ParameterAttachment.h"

namespace Sorvik::juce_ext
{
ParameterAttachment::ParameterAttachment (juce::AudioProcessorParameter& parameterToUse)
    : parameter (parameterToUse)
{
    parameter.addListener (this);
}

ParameterAttachment::~ParameterAttachment()
{
    // After this returns no thread is inside our callback: the parameter holds its listener lock around it.
    parameter.removeListener (this);
}

void ParameterAttachment::applyPendingChange()
{
    if (pending.exchange (false, std::memory_order_acquire))
        show (pendingValue.load (std::memory_order_relaxed));
}

void ParameterAttachment::writeValue (float normalisedValue, bool asGesture)
{
    const juce::ScopedValueSetter<bool> guard (writing, true);

    if (asGesture)
        parameter.beginChangeGesture();

    parameter.setValueNotifyingHost (normalisedValue);

    if (asGesture)
        parameter.endChangeGesture();
}

namespace
{
// Message thread only, like every control the attachments move.
int showDepth = 0;
} // namespace

bool ParameterAttachment::isShowingParameterValue() noexcept
{
    return showDepth > 0;
}

void ParameterAttachment::show (float normalisedValue)
{
    const juce::ScopedValueSetter<bool> guard (writing, true);
    ++showDepth;
    showValue (normalisedValue);
    --showDepth;
}

void ParameterAttachment::parameterValueChanged (int, float newValue)
{
    if (writing)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        pending.store (false, std::memory_order_relaxed);
        show (newValue);
        return;
    }

    pendingValue.store (newValue, std::memory_order_relaxed);
    pending.store (true, std::memory_order_release);
}

void ParameterAttachment::parameterGestureChanged (int, bool)
{
}
} // namespace Sorvik::juce_ext
