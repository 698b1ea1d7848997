#pragma once

#include "ApplicationDescriptor.h"

namespace Sorvik
{
/** The descriptor of an audio application: adds its input and output channel counts. */
class AudioApplicationDescriptor : public ApplicationDescriptor
{
public:
    AudioApplicationDescriptor() = default;
    ~AudioApplicationDescriptor() override = default;

    virtual int getNumInputChannels() const;
    virtual int getNumOutputChannels() const;
    virtual void setNumInputChannels (int newNumInputChannels);
    virtual void setNumOutputChannels (int newNumOutputChannels);

protected:
    int numInputChannels = 2;
    int numOutputChannels = 2;
};
} // namespace Sorvik
