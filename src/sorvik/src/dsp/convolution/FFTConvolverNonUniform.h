#pragma once

#include "FFTConvolver.h"
#include "FFTConvolverDualBlock.h"
#include "dsp/simd/InstructionSet.h"

#include <array>

namespace Sorvik
{
/**
    Zero-latency convolution for long responses in partitions that grow along the response.

    The head convolver takes the calls as they come, in blocks of the head size, and covers the response up to
    twice the first stage's block. Each later stage convolves its stretch of the response in blocks of its own
    size B, starting at 2 B into the response: at every B-boundary it takes the block just gathered, spreads the
    block's work (one long transform, the partition products, the transform back) over the calls of the next B
    samples, and plays the result during the B samples after that, exactly its offset in the response. So no
    call pays for a whole long block, and long stretches cost few partition products per sample.

    The stages are chosen when the response is set, by the least estimated work per sample for its length
    (transforms weighed against partition products as the convolver weighs them); block sizes are powers of two
    up to maximumStageBlockSize, which bounds the longest single step of any call.

    The output equals the same convolution in uniform partitions within the transforms' rounding.

    Everything is sized in init; process, updateRange and clearState allocate nothing.
*/
template <typename T, InstructionSet instructionSet>
class FFTConvolverNonUniform
{
public:
    using Convolver = FFTConvolver<T, instructionSet>;

    static constexpr int maximumStages = 4;
    static constexpr int maximumStageBlockSize = 8192;

    /** Starts with head block 64 and the 64-sample unit impulse. */
    FFTConvolverNonUniform();
    ~FFTConvolverNonUniform();

    FFTConvolverNonUniform (const FFTConvolverNonUniform&) = delete;
    FFTConvolverNonUniform& operator= (const FFTConvolverNonUniform&) = delete;

    /** Takes the head block size (rounded up to a power of two) and a copy of the response, plans the stages and
        starts with an empty history. A staggered convolver shares each block's work out over the second half of
        the time it has instead of all of it: beside one that is not, its long transforms come in other calls
        wherever a block spans more than a few calls. The same steps run on the same data: the output is the
        same, bit for bit. */
    void init (int headBlockSize, const T* impulseResponse, int length, bool staggered = false);

    /** As FFTConvolver::setUsesWideVectors, for every part. */
    void setUsesWideVectors (bool shouldUse) noexcept;

    /** Convolves count samples; input and output may be the same array. */
    void process (const T* input, T* output, int count) noexcept;

    /** Copies samples start .. start + count − 1 of source (indexed like the whole response) into the stored
        response and re-transforms every partition they fall in, without touching any audio history. A stage's
        block whose work is under way keeps the partitions it started with. */
    void updateRange (const T* source, int start, int count) noexcept;

    /** Silences everything still to come from earlier input. */
    void clearState() noexcept;

    int getHeadBlockSize() const noexcept
    {
        return head.getBlockSize();
    }
    int getLength() const noexcept
    {
        return length;
    }
    int getStageCount() const noexcept
    {
        return stageCount;
    }
    int getStageBlockSize (int stage) const noexcept
    {
        return stages[(std::size_t) stage].blockSize;
    }
    /** Where the stage's stretch of the response starts: twice its block size. */
    int getStageOffset (int stage) const noexcept
    {
        return 2 * stages[(std::size_t) stage].blockSize;
    }

private:
    struct Stage
    {
        Convolver convolver;
        int blockSize = 0;
        AlignedSampleBuffer<T> runOutput; // the result of the block whose work is under way, written when it ends
        AlignedSampleBuffer<T> playing;   // the result of the block before, playing now
    };

    void plan (int headSize);
    void clearBuffers() noexcept;

    Convolver head;
    std::array<Stage, maximumStages> stages;
    int stageCount = 0;
    int length = 0;
    bool staggered = false;

    // The input of the last two blocks of the longest stage, in blocks of every stage at their own boundaries: the
    // head convolves from here, and a stage's block whose work is under way stays here, untouched, while the next
    // one is written after it. `position` counts the samples since the ring's start; every stage's own fill is
    // this modulo its block.
    AlignedSampleBuffer<T> recentInput;
    int position = 0;
};

extern template class FFTConvolverNonUniform<float, InstructionSet::Vector128>;
} // namespace Sorvik
