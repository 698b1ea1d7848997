/*
 * Mixes a signal with a delayed copy of itself from one delay line. Both delay parameters and the
 * constructor go through setDelaySamples, which clamps the request and derives the line's
 * whole-sample delay, delayMs and tapDistance from it. process then works sample by sample or
 * hands the whole block to the line's interpolated tap, as step selects. A sample-rate change
 * keeps the delay time and recomputes tapDistance.
 */
#include "dsp/DelayMixer.h"

#include <algorithm>
#include <cmath>

namespace Sorvik
{
template <typename T>
DelayMixer<T>::DelayMixer (float sampleRate, int capacity, int delaySamples)
    : line (sampleRate, capacity, delaySamples)
    , capacityMs ((double) line.getCapacity() * 1000.0 / (double) sampleRate)
{
    setDelaySamples ((double) line.getDelay());
}

template <typename T>
DelayMixer<T>::~DelayMixer() = default;

template <typename T>
void DelayMixer<T>::setParameter (int type, float value) noexcept
{
    switch (type)
    {
        case Mix:
            mix = value;
            break;
        case DelaySamples:
            // Sample counts lose their fraction, so 10.9 becomes 10, whereas milliseconds round to
            // the nearest sample: 1.5 ms at 44100 Hz is 66.15, hence 66.
            setDelaySamples (std::trunc ((double) value));
            break;
        case DelayMs:
            setDelaySamples (std::round ((double) value * (double) line.getSampleRate() / 1000.0));
            break;
        default:
            break;
    }
}

template <typename T>
float DelayMixer<T>::getParameter (int type) const noexcept
{
    switch (type)
    {
        case Mix:
            return mix;
        case DelaySamples:
            return (float) std::round (delayMs * (double) line.getSampleRate() / 1000.0);
        case DelayMs:
            return (float) delayMs;
        default:
            return 0.0f;
    }
}

template <typename T>
void DelayMixer<T>::setSampleStep (int newStep) noexcept
{
    step = newStep == InterpolatedTap ? InterpolatedTap : IntegerTap;
}

template <typename T>
void DelayMixer<T>::reset()
{
    line.reset();
}

template <typename T>
void DelayMixer<T>::copyState (const DelayMixer& other)
{
    line.copyState (other.line);
}

template <typename T>
void DelayMixer<T>::setSampleRate (float newSampleRate)
{
    if (newSampleRate == line.getSampleRate() || ! (newSampleRate > 0.0f))
        return;

    // capacityMs keeps its constructor value, so the reserved time is the same at any rate: 4410
    // samples at 44100 Hz are 100 ms and need 9600 at 96000 Hz.
    line.reserve ((int) std::ceil (capacityMs * (double) newSampleRate / 1000.0));
    line.setSampleRate (newSampleRate);
    tapDistance = (T) (delayMs * (double) newSampleRate * 0.001);
}

template <typename T>
void DelayMixer<T>::process (const T* input, T* output, int count) noexcept
{
    if (step == IntegerTap)
    {
        for (int i = 0; i < count; ++i)
            output[i] = processSample (input[i]);

        return;
    }

    const auto dryGain = (T) 1 - (T) mix;
    const auto wetGain = (T) mix;
    line.writeThenReadInterpolated (input, output, count, tapDistance,
                                    [dryGain, wetGain] (auto x, auto tap) noexcept
                                    { return x * dryGain + tap * wetGain; });
}

template <typename T>
int DelayMixer<T>::getMaximumDelay() const noexcept
{
    // The interpolated tap reads one sample beyond its delay, and the line grows (allocates) for a delay that
    // reaches its capacity.
    return std::max (line.getCapacity() - 2, 0);
}

template <typename T>
void DelayMixer<T>::setDelaySamples (double samples) noexcept
{
    // NaN would pass through the clamp and make the cast to int undefined; a non-finite request
    // therefore keeps the previous delay.
    if (! std::isfinite (samples))
        return;

    const auto delay = (int) std::clamp (samples, 0.0, (double) getMaximumDelay());
    const auto rate = (double) line.getSampleRate();
    line.setDelay (delay);
    // The time has a floor of one sample although the line may get 0, so getParameter reports 1
    // after a request for 0.
    delayMs = (double) std::max (delay, 1) * 1000.0 / rate;
    tapDistance = (T) (delayMs * rate * 0.001);
}

template class DelayMixer<float>;
} // namespace Sorvik
