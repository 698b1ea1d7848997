#pragma once

#include "LargePageArena.h"
#include "core/containers/HeapBlock.h"
#include "dsp/fft/OouraFFTProcessor.h"
#include "dsp/simd/InstructionSet.h"

#include <vector>

namespace Sorvik
{
/**
    A spectrum as two arrays, real and imaginary, that live in the memory of the convolver holding it.
*/
template <typename T>
struct SplitComplexView
{
    T* realPart = nullptr;
    T* imaginaryPart = nullptr;
    int length = 0;

    T* re() const noexcept
    {
        return realPart;
    }
    T* im() const noexcept
    {
        return imaginaryPart;
    }
    void clear() const noexcept;
};

/**
    Zero-latency, uniformly partitioned overlap-add convolution with a fixed impulse response.

    The response is cut into partitions of one block; each partition's spectrum is made once. Every call
    transforms the part of the input block gathered so far, multiplies it with partition 0 and adds the
    products of the other partitions with the past input blocks (summed once per block), so the output holds
    the full convolution with no delay, whatever the call length.

    A whole block can also be convolved in steps spread over later calls (startBlockRun), so an owner with a
    block's worth of time to spare never pays for all partitions in one call.

    Everything is sized in init, setBlockSize and setImpulseResponse; process, the block runs, updatePartition
    and the transforms allocate nothing.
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

    /** Float partition products run in AVX-512 registers where the CPU has them (asked at construction), with
        the same bits as the narrower ones; false keeps them to AVX2 or SSE2, the reference the benchmarks
        measure the wide ones against. */
    void setUsesWideVectors (bool shouldUse) noexcept;

    /** As init, keeping the stored response. */
    void setBlockSize (int blockSize);

    /** Replaces the stored response untrimmed and re-partitions it at the current block size. The input
        history starts afresh; the overlap of the last completed block still plays out. */
    void setImpulseResponse (const T* impulseResponse, int length);

    /** Re-partitions the stored response at the current block size and starts the input history afresh. */
    void allocateSegments();

    /** Copies one partition's samples from source (indexed like the stored response) and re-transforms that
        partition only, so a running kernel can be reshaped without a restart. Indices outside the partitions
        are ignored. While a block run is under way, a partition it has yet to reach keeps its old spectrum
        until the run has used it: the run convolves with the partitions of its start. */
    void updatePartition (int partitionIndex, const T* source) noexcept;

    /** Convolves count samples; input and output may be the same array. A block run under way is finished
        first. */
    void process (const T* input, T* output, int count) noexcept;

    /** Starts convolving one whole block, exactly as process (input, output, block size) would at this moment,
        but leaves the work to continueBlockRun and finishBlockRun; the output is written when the run ends.
        Input and output must stay in place and untouched until then; they may be the same array. At a block
        boundary only: when part of a block has been gathered, or the response is empty, the block is
        convolved at once. A run still under way is finished first; re-partitioning (init, setBlockSize,
        setImpulseResponse, allocateSegments) drops it with the rest of the history, its output unwritten. */
    void startBlockRun (const T* input, T* output) noexcept;

    /** Does the run's steps due once elapsed of period parts of the time it has are over, so that calls
        spread evenly over the period share its work about evenly (a step is one transform or one partition
        product); the last part (elapsed ≥ period) ends the run. */
    void continueBlockRun (int elapsed, int period) noexcept;

    /** Does whatever the run under way has left. */
    void finishBlockRun() noexcept;

    bool isBlockRunUnderWay() const noexcept
    {
        return nextRunStep >= 0;
    }

    /** Forgets the samples gathered since the last block boundary: from the next call on they add nothing more
        to the output. The fill position, the past blocks' spectra and the overlap stay, so what earlier,
        completed blocks still have to play, plays. */
    void clearInputBlock() noexcept;

    /** Silences the convolver as a restart would (the input history, the overlap, a block run under way), keeping
        its response and partitions: no allocation and no lock, so the audio thread may call it. */
    void clearHistory() noexcept;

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
    template <typename, InstructionSet>
    friend class FFTConvolverNonUniform;

    void configureBlock (int requestedBlockSize);
    void storeImpulse (const T* impulseResponse, int length);
    void transformPartition (int index) noexcept;
    void clearOverlap() noexcept;

    void transformInput (const T* block) noexcept;
    void addPastPartitions (int first, int end) noexcept;
    void transformProductBack() noexcept;
    void completeBlock() noexcept;
    void doNextRunStep() noexcept;
    void doRunStepsBefore (long long due) noexcept;
    long long runWorkBefore (int step) const noexcept;
    bool runStillNeeds (int partitionIndex) const noexcept;
    void transformIfHeldBack (int partitionIndex) noexcept;
    void dropBlockRun() noexcept;

    HeapBlock<T> storedImpulse;
    int impulseLength = 0;
    int blockSize = 0;
    int segmentSize = 0;
    int partitionCount = 0;
    int complexSize = 0;
    int currentIndex = 0;
    int inputFill = 0;
    // Every spectrum below lies in one block of the process's large-page arena: the long stages stream through
    // them once per block, and in large pages that costs far fewer page-table walks.
    LargePageArena::Block spectrumMemory;
    std::vector<SplitComplexView<T>> inputSpectra;
    std::vector<SplitComplexView<T>> partitionSpectra;
    HeapBlock<T> fftBuffer;
    OouraFFTProcessor transform;
    SplitComplexView<T> preMultiplied;
    SplitComplexView<T> product;
    HeapBlock<T> overlap;
    HeapBlock<T> inputBlock;
    bool inputBlockIsClear = true;
    bool wideProducts = false;

    // The block run under way: its next step (-1 when none), where its input is and where its output goes,
    // and, per partition, whether new samples wait to be transformed until the run has used the old spectrum.
    int nextRunStep = -1;
    const T* runInput = nullptr;
    T* runOutput = nullptr;
    std::vector<unsigned char> heldBackPartitions;
    int heldBackCount = 0;
};
} // namespace Sorvik
