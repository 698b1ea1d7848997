/*
 * Holds the input and output channel counts of an audio application, each 2 until set and each
 * stored exactly as the caller gives it.
 */
#include "AudioApplicationDescriptor.h"

namespace Sorvik
{
int AudioApplicationDescriptor::getNumInputChannels() const
{
    return numInputChannels;
}

int AudioApplicationDescriptor::getNumOutputChannels() const
{
    return numOutputChannels;
}

void AudioApplicationDescriptor::setNumInputChannels (int newNumInputChannels)
{
    numInputChannels = newNumInputChannels;
}

void AudioApplicationDescriptor::setNumOutputChannels (int newNumOutputChannels)
{
    numOutputChannels = newNumOutputChannels;
}
} // namespace Sorvik
