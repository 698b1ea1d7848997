#pragma once

#include "core/containers/OwnedPointersArray.h"
#include "dsp/buffers/ConcurrentObject.h"

namespace Sorvik
{
/**
    Two copies of a processor, one playing and one on standby, so that a change that would click when applied
    to a running processor (a new delay time) is applied to the standby instead and faded in over 10 ms.

    Changes of the types that have a change slot are published from the setting thread and taken by the audio
    thread at the start of its next call (one lock-free slot per type, see ConcurrentObject); the fade then
    blends the standby's output over the active one's along the chosen curve, after which the two swap. A change
    published while a fade runs waits until it ends. Changes of other types go to both processors at once.

    The processor type provides setParameter (type, value), getParameter (type), processSample (x), process (in,
    out, count) (processSample over a block, in and out possibly the same array), reset(), copyState (other),
    setSampleRate (rate) and getSampleRate().
*/
template <typename Processor, typename T>
class ProcessorCrossfader
{
public:
    struct ParameterChange
    {
        int type = 0;
        float value = -1.0f;
    };

    /** Takes ownership of both processors; one change slot per entry of slotTypes. */
    ProcessorCrossfader (Processor* active, Processor* standby, const int* slotTypes, int numSlotTypes);
    virtual ~ProcessorCrossfader();

    ProcessorCrossfader (const ProcessorCrossfader&) = delete;
    ProcessorCrossfader& operator= (const ProcessorCrossfader&) = delete;

    /** Audio thread. Input and output may be the same array. */
    void process (const T* input, T* output, int count) noexcept;

    /** Setting thread. */
    void setParameter (int type, float value);

    /** The fade keeps its duration; the processors keep their delays' durations. */
    void setSampleRate (float newSampleRate);

    /** Both processors back to silence, no fade running. */
    void reset();

    void setEnabled (bool shouldBeEnabled) noexcept
    {
        enabled = shouldBeEnabled;
    }
    void setCopyStateOnFade (bool shouldCopy) noexcept
    {
        copyStateOnFade = shouldCopy;
    }
    void setCurve (int newCurve) noexcept
    {
        curve = newCurve;
    }

    /** The weight of the incoming processor at fade progress h (0..1) for a curve code; codes outside 1..7 are
        linear. */
    static float curveValue (int curve, float h) noexcept;

    //==============================================================================
    const Processor& getActive() const noexcept
    {
        return *active;
    }
    const Processor& getStandby() const noexcept
    {
        return *standby;
    }
    bool isFading() const noexcept
    {
        return fading;
    }
    int getFadeLength() const noexcept
    {
        return fadeLength;
    }
    int getCurve() const noexcept
    {
        return curve;
    }

private:
    using Slot = ConcurrentObject<ParameterChange>;

    void startPendingFade() noexcept;
    void finishFade() noexcept;

    Processor* active;
    Processor* standby;
    OwnedPointersArray<Slot> changeSlots;
    bool enabled = true;
    bool fading = false;
    bool copyStateOnFade = false;
    int curve = 0;
    int fadeLength = 441;
    int fadePosition = 0;
    float fadeStep = 1.0f / 441.0f;

    static constexpr double fadeMs = 10.0;
};
} // namespace Sorvik
