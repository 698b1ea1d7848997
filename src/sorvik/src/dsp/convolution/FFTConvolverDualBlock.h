#pragma once

#include "FFTConvolver.h"
#include "dsp/simd/InstructionSet.h"

namespace Sorvik
{
/**
    One 16-byte-aligned array of samples. Resizing keeps the common prefix and zero-fills the rest;
    assignment reallocates only when the lengths differ.
*/
template <typename T>
class AlignedSampleBuffer
{
public:
    AlignedSampleBuffer() = default;
    ~AlignedSampleBuffer();

    AlignedSampleBuffer (const AlignedSampleBuffer& other);
    AlignedSampleBuffer& operator= (const AlignedSampleBuffer& other);

    void resize (int newLength);
    void clear() noexcept;
    void swap (AlignedSampleBuffer& other) noexcept;

    T* data() const noexcept
    {
        return samples;
    }
    int size() const noexcept
    {
        return length;
    }
    bool exists() const noexcept
    {
        return length > 0;
    }

private:
    T* samples = nullptr;
    int length = 0;
};

/**
    Zero-latency convolution for long responses in two block sizes.

    The head convolver (short blocks) covers the first tail block of the response. The next tail block is
    covered by the first-tail convolver, still in short blocks, whose results for one tail block play during
    the next. The rest runs in long blocks: at every tail-block boundary the tail convolver takes the whole
    block just gathered, and its result plays two tail blocks later, exactly its offset in the response.

    The tail convolver's result for a block is taken up only at the next boundary, so its long-block work is
    spread over the calls of the tail block in between, in proportion to the samples each call brings: no
    call pays for the whole tail. The output is the same, bit for bit, as with the whole tail computed at
    the boundary, partition updates of the tail convolver included.

    launchTailConvolution and awaitTailConvolution are the seam for running the tail elsewhere; here launch
    starts a block run of the tail convolver, the calls until the next boundary continue it, and await
    finishes what is left.
*/
template <typename T, InstructionSet instructionSet>
class FFTConvolverDualBlock
{
public:
    using Convolver = FFTConvolver<T, instructionSet>;

    /** Starts with head block 64, tail block 2048 and the 64-sample unit impulse. */
    FFTConvolverDualBlock();
    virtual ~FFTConvolverDualBlock();

    virtual void launchTailConvolution();
    virtual void awaitTailConvolution();

    /** Copies take the other's responses and block sizes with an empty input history in their convolvers. */
    FFTConvolverDualBlock (const FFTConvolverDualBlock& other);
    FFTConvolverDualBlock& operator= (const FFTConvolverDualBlock& other);

    /** Block sizes are rounded up to powers of two, the smaller one being the head's. A block size of 0 keeps
        the previous stages, with their output cleared. */
    void init (int headBlockSize, int tailBlockSize, const T* impulseResponse, int length);

    /** Convolves count samples; input and output may be the same array. */
    void process (const T* input, T* output, int count) noexcept;

    /** Takes new samples for the head and first-tail stages (the first head length + first-tail length
        samples of impulseResponse) without touching the tail stage or any audio history. */
    void replaceHeadKernel (const T* impulseResponse) noexcept;

    /** Silences everything still to come from earlier input. */
    void clearState() noexcept;

    int getHeadBlockSize() const noexcept
    {
        return headBlockSize;
    }
    int getTailBlockSize() const noexcept
    {
        return tailBlockSize;
    }
    int getHeadLength() const noexcept
    {
        return headLength;
    }
    int getFirstTailLength() const noexcept
    {
        return firstTailLength;
    }
    int getTailLength() const noexcept
    {
        return tailLength;
    }

    /** The three stages' convolvers. The first getHeadLength, getFirstTailLength and getTailLength samples of
        their stored responses, one after the other, are the whole response; an absent stage's convolver still
        holds whatever it held before. */
    const Convolver& getHeadConvolver() const noexcept
    {
        return headConvolver;
    }
    const Convolver& getFirstTailConvolver() const noexcept
    {
        return firstTailConvolver;
    }
    const Convolver& getTailConvolver() const noexcept
    {
        return tailConvolver;
    }

    /** For reshaping the tail partition by partition (updatePartition) while the audio runs. An update reaches
        every tail block completed after it, as when each block was convolved whole at its boundary; the block
        whose run is under way keeps the partitions it started with. Changing its block size or response length
        through here would break the split into stages. */
    Convolver& getTailConvolver() noexcept
    {
        return tailConvolver;
    }

private:
    void processChunk (const T* input, T* output, int count) noexcept;
    void copyStateFrom (const FFTConvolverDualBlock& other);
    void clearBuffers() noexcept;

    Convolver headConvolver;
    Convolver firstTailConvolver;
    Convolver tailConvolver;
    AlignedSampleBuffer<T> tailInput;
    AlignedSampleBuffer<T> firstTailOutput;
    AlignedSampleBuffer<T> tailOutput;
    AlignedSampleBuffer<T> firstTailResult;
    AlignedSampleBuffer<T> tailResult;
    AlignedSampleBuffer<T> tailConvolverInput;
    int headBlockSize = 0;
    int tailBlockSize = 0;
    int headLength = 0;
    int firstTailLength = 0;
    int tailLength = 0;
    int tailFill = 0;
    int resultPosition = 0;
    AlignedSampleBuffer<T> scratchInput;
};
} // namespace Sorvik
