/*
 * Keeps the sample rate and maximum block size of an audio object; every setter call and reset
 * goes on to a hook that is empty here, while construction stores the rate without calling one.
 */
#include "AudioComponent.h"

namespace Sorvik
{
AudioComponent::AudioComponent (float initialSampleRate)
    : sampleRate (initialSampleRate)
{
}

AudioComponent::~AudioComponent() = default;

void AudioComponent::setSampleRate (float newSampleRate)
{
    sampleRate = newSampleRate;
    sampleRateChanged (newSampleRate);
}

void AudioComponent::setMaximumBlockSize (int newMaximumBlockSize)
{
    maximumBlockSize = newMaximumBlockSize;
    maximumBlockSizeChanged (newMaximumBlockSize);
}

void AudioComponent::reset()
{
    resetState();
}

void AudioComponent::sampleRateChanged (float)
{
}

void AudioComponent::maximumBlockSizeChanged (int)
{
}

void AudioComponent::resetState()
{
}
} // namespace Sorvik
