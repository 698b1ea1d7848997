/*
 * Carries values between one host parameter and a control without letting either direction echo
 * back. A change announced on the message thread goes straight through show to the derived class's
 * showValue; one from another thread waits in an atomic until applyPendingChange fetches it. Both
 * show and writeValue raise the writing flag, and parameterValueChanged ignores announcements
 * while it is up.
 */
#include "ParameterAttachment.h"

namespace Sorvik::juce_ext
{
namespace
{
/** Sets the flag for its scope: the atomic counterpart of juce::ScopedValueSetter. */
class ScopedFlag
{
public:
    explicit ScopedFlag (std::atomic<bool>& flagToSet)
        : flag (flagToSet)
        , previous (flagToSet.exchange (true))
    {
    }
    ~ScopedFlag()
    {
        // Restoring the earlier state rather than false matters when scopes nest: a writeValue
        // made during show leaves the flag raised until show ends.
        flag.store (previous);
    }

    ScopedFlag (const ScopedFlag&) = delete;
    ScopedFlag& operator= (const ScopedFlag&) = delete;

private:
    std::atomic<bool>& flag;
    const bool previous;
};
} // namespace

ParameterAttachment::ParameterAttachment (juce::AudioProcessorParameter& parameterToUse)
    : parameter (parameterToUse)
{
}

ParameterAttachment::~ParameterAttachment()
{
    // The derived class has stopped already; this only covers one that never started.
    stopListening();
}

void ParameterAttachment::startListening()
{
    if (! std::exchange (listening, true))
        parameter.addListener (this);
}

void ParameterAttachment::stopListening()
{
    if (std::exchange (listening, false))
        parameter.removeListener (this);
}

void ParameterAttachment::applyPendingChange()
{
    // The acquire pairs with the release store in parameterValueChanged, so the value written
    // before the flag is visible. If 0.2 and then 0.6 arrive between two calls, only 0.6 is shown.
    if (pending.exchange (false, std::memory_order_acquire))
        show (pendingValue.load (std::memory_order_relaxed));
}

void ParameterAttachment::writeValue (float normalisedValue, bool asGesture)
{
    const ScopedFlag guard (writing);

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
    // A count, not a flag, because showing one value can make a listener show another.
    return showDepth > 0;
}

void ParameterAttachment::show (float normalisedValue)
{
    const ScopedFlag guard (writing);
    ++showDepth;
    showValue (normalisedValue);
    --showDepth;
}

void ParameterAttachment::parameterValueChanged (int, float newValue)
{
    if (writing.load())
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // This value replaces any stored one, which would otherwise move the control back on the
        // next applyPendingChange.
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
