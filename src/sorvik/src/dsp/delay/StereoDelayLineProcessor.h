#pragma once

#include "DelayLine.h"
#include "dsp/processors/SpecializedAudioProcessor.h"

namespace Sorvik
{
/**
    Delays one or two channels by a whole number of samples; the module chain uses one to line its signal up with
    a latency. It reports no latency of its own: the owner knows what it set.

    The owner sets the delay (`setDelay`, or on each line) outside the processing calls, or reserves the longest
    delay first, since a line that has to grow allocates.
*/
template <typename T>
class StereoDelayLineProcessor : public SpecializedAudioProcessor<T>
{
public:
    StereoDelayLineProcessor (float sampleRate, int capacity, int delay);
    ~StereoDelayLineProcessor() override;

    /** `setDelay` on both lines. */
    void setDelay (int samples);

    DelayLine<T>& getLeftLine() noexcept
    {
        return left;
    }
    DelayLine<T>& getRightLine() noexcept
    {
        return right;
    }

protected:
    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void resetState() override;
    void processMono (const T* in, T* out, int numSamples) override;
    void processStereo (const T* inL, const T* inR, T* outL, T* outR, int numSamples) override;

private:
    DelayLine<T> left;
    DelayLine<T> right;
};

extern template class StereoDelayLineProcessor<double>;
} // namespace Sorvik
