#pragma once

#include "core/application/AudioProcessor.h"
#include "core/containers/HeapBlock.h"

namespace Sorvik
{
/**
    A processor written for one sample type T (float or double), with one scratch buffer per input and per
    output channel.

    The scratch buffers are what lets calls of the other sample type be converted without touching the heap
    (see SpecializedAudioProcessor), so they are sized whenever the maximum block size is set. Their length is
    the block size raised to a power of two and they never shrink, so a host that varies its block size does
    not make us reallocate back and forth. Every buffer is 16-byte aligned and zero-filled when made, which
    lets the conversion loops run on whole vectors.
*/
template <typename T>
class BaseSpecializedAudioProcessor : public AudioProcessor
{
public:
    explicit BaseSpecializedAudioProcessor (float initialSampleRate);
    ~BaseSpecializedAudioProcessor() override;

    /** A size of 0 or less is ignored: the stored size stays and no hook runs. */
    void setMaximumBlockSize (int newMaximumBlockSize) override;

    /** Makes every scratch buffer at least n samples long (n raised to a power of two). Owners that prepare
        their members themselves call it directly. Existing contents are not kept when the buffers grow. */
    void prepareScratch (int numSamples);

    int getScratchCapacity() const noexcept
    {
        return scratchCapacity;
    }
    int getNumInputScratchBuffers() const noexcept
    {
        return inputScratchCount;
    }
    int getNumOutputScratchBuffers() const noexcept
    {
        return outputScratchCount;
    }

protected:
    /** Grow the matching table; the tables never shrink. */
    void reserveInputChannels (int numChannels) override;
    void reserveOutputChannels (int numChannels) override;

    HeapBlock<T*> inputScratch;
    HeapBlock<T*> outputScratch;
    int scratchCapacity = 0;
    int inputScratchCount = 2;
    int outputScratchCount = 2;

private:
    static T* allocateScratch (int capacity);
    static void reserve (HeapBlock<T*>& table, int& count, int numChannels, int capacity);
};

extern template class BaseSpecializedAudioProcessor<float>;
extern template class BaseSpecializedAudioProcessor<double>;
} // namespace Sorvik
