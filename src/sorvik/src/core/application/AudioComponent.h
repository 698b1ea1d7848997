#pragma once

namespace Sorvik
{
/**
    Root of every audio object: it knows the sample rate and the largest block it will be asked to process.

    Configure, then hook: the setters store the value first and then call the matching hook, so a subclass
    reads the new value from its hook and keeps all rate- and size-dependent preparation there, away from
    the processing calls.
*/
class AudioComponent
{
public:
    explicit AudioComponent (float initialSampleRate);
    virtual ~AudioComponent();

    AudioComponent (const AudioComponent&) = delete;
    AudioComponent& operator= (const AudioComponent&) = delete;

    virtual void setSampleRate (float newSampleRate);
    virtual void setMaximumBlockSize (int newMaximumBlockSize);
    virtual void reset();

    float getSampleRate() const noexcept
    {
        return sampleRate;
    }
    int getMaximumBlockSize() const noexcept
    {
        return maximumBlockSize;
    }

protected:
    virtual void sampleRateChanged (float newSampleRate);
    virtual void maximumBlockSizeChanged (int newMaximumBlockSize);
    virtual void resetState();

private:
    float sampleRate;
    int maximumBlockSize = 128;
};
} // namespace Sorvik
