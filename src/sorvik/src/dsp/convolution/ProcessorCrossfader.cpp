/*
 * Runs one or two processors per block and mixes them while a fade is under way. A block first
 * takes published changes into the standby, then either passes straight through the active
 * processor or is blended sample by sample, and the block that reaches the fade length evens out
 * the settings and swaps the pointers. Between fades both processors must agree on the slotted
 * parameters, since a new value is compared with the active one alone.
 */
#include "ProcessorCrossfader.h"

#include "dsp/delay/DelayMixer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Sorvik
{
template <typename Processor, typename T>
ProcessorCrossfader<Processor, T>::ProcessorCrossfader (Processor* activeProcessor, Processor* standbyProcessor,
                                                        const int* slotTypes, int numSlotTypes)
    : active (activeProcessor)
    , standby (standbyProcessor)
{
    for (int i = 0; i < numSlotTypes; ++i)
        changeSlots.addLast (new Slot (ParameterChange { slotTypes[i], -1.0f }));

    const auto rate = active->getSampleRate();
    // Ten milliseconds in samples, 441 at 44100 Hz; the floor of 1 keeps the division for the step
    // defined at very low rates.
    fadeLength = std::max (1, (int) std::lround (fadeMs * (double) rate / 1000.0));
    fadeStep = 1.0f / (float) fadeLength;
}

template <typename Processor, typename T>
ProcessorCrossfader<Processor, T>::~ProcessorCrossfader()
{
    delete active;
    delete standby;
}

template <typename Processor, typename T>
void ProcessorCrossfader<Processor, T>::process (const T* input, T* output, int count) noexcept
{
    // Disabling stops new fades from starting, but one already running still plays to its end
    // below.
    if (enabled && ! fading)
        startPendingFade();

    if (! fading)
    {
        active->process (input, output, count);
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        // Read before the output is written, so that both processors get the dry sample when input
        // and output are the same array.
        const T x = input[i];
        const T outgoing = active->processSample (x);
        const T incoming = standby->processSample (x);
        // Progress is held at 1 when the fade ends inside the block: with a length of 441 and a
        // block of 512, samples 441 to 511 use the weight for h = 1.
        const float h = std::min ((float) (fadePosition + i) * fadeStep, 1.0f);
        const auto w = (T) curveValue (curve, h);
        output[i] = w * incoming + ((T) 1 - w) * outgoing;
    }

    fadePosition += count;

    if (fadePosition >= fadeLength)
        finishFade();
}

template <typename Processor, typename T>
void ProcessorCrossfader<Processor, T>::startPendingFade() noexcept
{
    for (int i = 0; i < changeSlots.getCount(); ++i)
    {
        auto& slot = *changeSlots[i];

        if (! slot.update())
            continue;

        const auto& change = slot.getCurrent();

        // A change to the value already playing starts no fade. Several changed slots share a
        // single fade.
        if (change.value != active->getParameter (change.type))
        {
            standby->setParameter (change.type, change.value);
            fading = true;
        }
    }

    if (! fading)
        return;

    fadePosition = 0;

    if (copyStateOnFade)
        standby->copyState (*active);
}

template <typename Processor, typename T>
void ProcessorCrossfader<Processor, T>::finishFade() noexcept
{
    for (int i = 0; i < changeSlots.getCount(); ++i)
    {
        // The value comes from the standby, not the slot, because a slot that has had no change
        // still holds its initial -1.
        const auto type = changeSlots[i]->getCurrent().type;
        const auto value = standby->getParameter (type);

        if (value != active->getParameter (type))
            active->setParameter (type, value);
    }

    std::swap (active, standby);
    // The outgoing processor is cleared after the swap, so its old echoes cannot sound in the next
    // fade unless state is copied in.
    standby->reset();
    fading = false;
    fadePosition = 0;
}

template <typename Processor, typename T>
void ProcessorCrossfader<Processor, T>::setParameter (int type, float value)
{
    if (enabled)
    {
        for (int i = 0; i < changeSlots.getCount(); ++i)
        {
            auto& slot = *changeSlots[i];

            // The spare's type is the slot's type, and the spare is the one slot this thread may read.
            if (slot.getSpare().type == type)
            {
                slot.getSpare().value = value;
                slot.publish();
                return;
            }
        }
    }

    active->setParameter (type, value);
    standby->setParameter (type, value);
}

template <typename Processor, typename T>
void ProcessorCrossfader<Processor, T>::setSampleRate (float newSampleRate)
{
    // Written as a negation so that a non-number is refused along with zero and negative rates.
    if (! (newSampleRate > 0.0f))
        return;

    fadeLength = std::max (1, (int) std::lround (fadeMs * (double) newSampleRate / 1000.0));
    fadeStep = 1.0f / (float) fadeLength;
    // A fade in progress starts again from the outgoing side, now counted in the new length.
    fadePosition = 0;

    for (auto* processor : { active, standby })
        if (processor->getSampleRate() != newSampleRate)
            processor->setSampleRate (newSampleRate);
}

template <typename Processor, typename T>
void ProcessorCrossfader<Processor, T>::reset()
{
    active->reset();
    standby->reset();
    fadePosition = 0;
}

template <typename Processor, typename T>
float ProcessorCrossfader<Processor, T>::curveValue (int curve, float h) noexcept
{
    switch (curve)
    {
        case 1:
            return h / (9.0f - 8.0f * h);
        case 2:
            return 9.0f * h / (8.0f * h + 1.0f);
        case 3:
        {
            // Two half-size curves joined at h = 0.5: curve 3 gives 0.05 at a quarter and 0.95 at
            // three quarters, while curve 4 gives 0.45 and 0.55.
            if (h < 0.5f)
                return 0.5f * 2.0f * h / (9.0f - 16.0f * h);

            const float t = 2.0f * h - 1.0f;
            return 0.5f * (9.0f * t / (8.0f * t + 1.0f) + 1.0f);
        }
        case 4:
        {
            if (h < 0.5f)
                return 0.5f * 18.0f * h / (16.0f * h + 1.0f);

            const float t = 2.0f * h - 1.0f;
            return 0.5f * (t / (9.0f - 8.0f * t) + 1.0f);
        }
        case 5:
            return h <= 0.5f ? 0.2f * h : (h - 0.5f) * 1.8f + 0.1f;
        case 6:
            return h <= 0.1f ? 5.0f * h : (0.5f * h + 0.4f) / 0.9f;
        case 7:
            // Nine equal steps from 1/18 to 17/18; the min keeps h = 1 on the last step, so this
            // curve reaches neither 0 nor 1.
            return (std::min (std::floor (9.0f * h), 8.0f) + 0.5f) / 9.0f;
        default:
            return h;
    }
}

template class ProcessorCrossfader<DelayMixer<float>, float>;
} // namespace Sorvik
