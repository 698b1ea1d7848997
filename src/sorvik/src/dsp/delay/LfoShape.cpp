/*
 * Evaluates the oscillator waveforms and keeps an oscillator's step matched to its rate and sample
 * rate. Both setters end in updateIncrement, so the per-sample advance only has to add a ready
 * increment, and a rate change leaves the phase where it is.
 */
#include "LfoShape.h"

#include <cmath>

namespace Sorvik
{
float LfoShape::valueAt (int shape, float phase) noexcept
{
    switch (shape)
    {
        case Sine:
            return std::sin (6.2831855f * phase);
        case Square:
            return phase < 0.5f ? 1.0f : -1.0f;
        case RisingRamp:
            return 2.0f * phase - 1.0f;
        case FallingRamp:
            return 1.0f - 2.0f * phase;
        case Triangle:
            return phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
        default:
            return 0.0f;
    }
}

void Lfo::setRate (float newRate) noexcept
{
    rate = newRate;
    updateIncrement();
}

void Lfo::setSampleRate (float newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    updateIncrement();
}

void Lfo::restart() noexcept
{
    phase = startPhase;
}

void Lfo::updateIncrement() noexcept
{
    // A zero rate would make an infinite period; hold the phase instead.
    if (! (rate > 0.0f) || ! (sampleRate > 0.0f))
    {
        period = 0;
        increment = 0.0f;
        return;
    }

    const auto samplesPerCycle = sampleRate / rate;
    // The cap keeps the int conversion in range for very slow rates. The period drops the
    // fraction, the increment keeps it: 44100 / 8 = 5512.5 gives period 5512 and increment 1 /
    // 5512.5.
    period = samplesPerCycle < 2.0e9f ? (int) samplesPerCycle : 2000000000;
    increment = 1.0f / samplesPerCycle;
}
} // namespace Sorvik
