#pragma once

#include "core/HeapBlock.h"
#include "dsp/InstructionSet.h"
#include "dsp/OouraFFTProcessor.h"

#include <vector>

namespace Sorvik
{
/**
    A spectrum as two arrays, real and imaginary, each 16-byte aligned and padded to whole 16-byte vectors.
    A new buffer is all zero; resizing keeps the common prefix and zero-fills the rest.
*/
template <typename T>
class SplitComplexBuffer
{
public:
    SplitComplexBuffer() = default;
    explicit SplitComplexBuffer (int length);
    ~SplitComplexBuffer();

    SplitComplexBuffer (SplitComplexBuffer&& other) noexcept;
    SplitComplexBuffer& operator= (SplitComplexBuffer&& other) noexcept;
    SplitComplexBuffer (const SplitComplexBuffer&) = delete;
    SplitComplexBuffer& operator= (const SplitComplexBuffer&) = delete;

    void resize (int newLength);
    void clear() noexcept;

    T* re() const noexcept
    {
        return realPart;
    }
    T* im() const noexcept
    {
        return imaginaryPart;
    }
    int size() const noexcept
    {
        return length;
    }

private:
    T* realPart = nullptr;
    T* imaginaryPart = nullptr;
    int length = 0;
};

/**
    Zero-latency, uniformly partitioned overlap-add convolution with a fixed impulse response.

    The response is cut into partitions of one block; each partition's spectrum is made once. Every call
    transforms the part of the input block gathered so far, multiplies it with partition 0 and adds the
    products of the other partitions with the past input blocks (summed once per block), so the output holds
    the full convolution with no delay, whatever the call length.

    Everything is sized in init, setBlockSize and setImpulseResponse; process, updatePartition and the
    transforms allocate nothing.
*/
template <typename T, InstructionSet instructionSet>
class FFTConvolver
{
public:
    /** The default response, a 64-sample unit impulse, with which a new convolver passes its input through. */
    static constexpr int defaultImpulseLength = 64;
    static const T* getDefaultImpulse() noexcept;

    /** The smallest power of two not below the value (1 stays 1, 65 becomes 128). */
    static int nextPowerOfTwo (int value) noexcept;

    /** Starts in the default state: the 64-sample unit impulse at block size 64. */
    FFTConvolver();
    virtual ~FFTConvolver();

    FFTConvolver (const FFTConvolver&) = delete;
    FFTConvolver& operator= (const FFTConvolver&) = delete;

    /** Takes the block size (rounded up to a power of two) and a copy of the response, whose trailing samples
        quieter than the threshold are dropped, never below 64 samples; clears the whole audio history. */
    void init (const T* impulseResponse, int length, int blockSize, T threshold);

    /** As init, keeping the stored response. */
    void setBlockSize (int blockSize);

    /** Replaces the stored response untrimmed and re-partitions it at the current block size. The input
        history starts afresh; the overlap of the last completed block still plays out. */
    void setImpulseResponse (const T* impulseResponse, int length);

    /** Re-partitions the stored response at the current block size and starts the input history afresh. */
    void allocateSegments();

    /** Copies one partition's samples from source (indexed like the stored response) and re-transforms that
        partition only, so a running kernel can be reshaped without a restart. Indices outside the partitions
        are ignored. */
    void updatePartition (int partitionIndex, const T* source) noexcept;

    /** Convolves count samples; input and output may be the same array. */
    void process (const T* input, T* output, int count) noexcept;

    /** Forgets the samples gathered since the last block boundary: from the next call on they add nothing more
        to the output. The fill position, the past blocks' spectra and the overlap stay, so what earlier,
        completed blocks still have to play, plays. */
    void clearInputBlock() noexcept;

    int getBlockSize() const noexcept
    {
        return blockSize;
    }
    int getPartitionCount() const noexcept
    {
        return partitionCount;
    }
    int getImpulseResponseLength() const noexcept
    {
        return impulseLength;
    }
    const T* getImpulseResponse() const noexcept
    {
        return storedImpulse.getData();
    }

private:
    template <typename, InstructionSet>
    friend class FFTConvolverDualBlock;

    void configureBlock (int requestedBlockSize);
    void storeImpulse (const T* impulseResponse, int length);
    void transformPartition (int index) noexcept;
    void clearOverlap() noexcept;
    void clearHistory() noexcept;

    HeapBlock<T> storedImpulse;
    int impulseLength = 0;
    int blockSize = 0;
    int segmentSize = 0;
    int partitionCount = 0;
    int complexSize = 0;
    int currentIndex = 0;
    int inputFill = 0;
    std::vector<SplitComplexBuffer<T>> inputSpectra;
    std::vector<SplitComplexBuffer<T>> partitionSpectra;
    HeapBlock<T> fftBuffer;
    OouraFFTProcessor transform;
    SplitComplexBuffer<T> preMultiplied;
    SplitComplexBuffer<T> product;
    HeapBlock<T> overlap;
    HeapBlock<T> inputBlock;
};
} // namespace Sorvik
