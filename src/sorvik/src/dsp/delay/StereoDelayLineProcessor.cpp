/*
 * Delays one or two channels by running each through a delay line of its own. Delay, sample rate
 * and reset go to both lines, which keeps the channels aligned with each other as long as the
 * owner does not set one line separately.
 */
#include "StereoDelayLineProcessor.h"

namespace Sorvik
{
template <typename T>
StereoDelayLineProcessor<T>::StereoDelayLineProcessor (float initialSampleRate, int capacity, int delay)
    : SpecializedAudioProcessor<T> (initialSampleRate)
    , left (initialSampleRate, capacity, delay)
    , right (initialSampleRate, capacity, delay)
{
}

template <typename T>
StereoDelayLineProcessor<T>::~StereoDelayLineProcessor() = default;

template <typename T>
void StereoDelayLineProcessor<T>::setDelay (int samples)
{
    left.setDelay (samples);
    right.setDelay (samples);
}

template <typename T>
void StereoDelayLineProcessor<T>::sampleRateChanged (float newSampleRate)
{
    left.setSampleRate (newSampleRate);
    right.setSampleRate (newSampleRate);
}

template <typename T>
void StereoDelayLineProcessor<T>::resetState()
{
    left.reset();
    right.reset();
}

// Only the left line advances here. The right line keeps its older samples, so a stereo block that
// follows mono ones plays them out unless a reset comes between.
template <typename T>
void StereoDelayLineProcessor<T>::processMono (const T* in, T* out, int numSamples)
{
    left.process (in, out, numSamples);
}

template <typename T>
void StereoDelayLineProcessor<T>::processStereo (const T* inL, const T* inR, T* outL, T* outR, int numSamples)
{
    // The lines' block form: the samples and the state of a tick per sample, in block copies between wrap points.
    left.process (inL, outL, numSamples);
    right.process (inR, outR, numSamples);
}

template class StereoDelayLineProcessor<double>;
} // namespace Sorvik
