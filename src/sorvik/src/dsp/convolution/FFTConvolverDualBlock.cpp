/*
 * Convolves a stream with a long response without added delay by cutting the response into up to
 * three stretches. The head stage answers at once in small blocks, while two later stages use the
 * time their place in the response gives them: one still runs in small blocks, the other in large
 * blocks whose work is spread over the calls of a whole tail block. Input is gathered in a
 * tail-sized buffer, and finished stage outputs are swapped in at its boundaries and added to the
 * head's output as playback moves along. Tail runs keep pointers into the buffers, so a run must
 * be finished or dropped before these are swapped, resized or refilled.
 */
#include "FFTConvolverDualBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Sorvik
{
//==============================================================================
template <typename T>
AlignedSampleBuffer<T>::~AlignedSampleBuffer()
{
    std::free (samples);
}

template <typename T>
AlignedSampleBuffer<T>::AlignedSampleBuffer (const AlignedSampleBuffer& other)
{
    *this = other;
}

template <typename T>
AlignedSampleBuffer<T>& AlignedSampleBuffer<T>::operator= (const AlignedSampleBuffer& other)
{
    if (this == &other)
        return *this;

    // Equal lengths reuse the memory, so such an assignment allocates nothing. Otherwise the old
    // samples go first, which spares resize from copying samples about to be overwritten.
    if (length != other.length)
    {
        std::free (samples);
        samples = nullptr;
        length = 0;
        resize (other.length);
    }

    if (length > 0)
        std::memcpy (samples, other.samples, static_cast<std::size_t> (length) * sizeof (T));

    return *this;
}

// Keeps the samples up to the shorter length and zeroes those beyond it. An unchanged length
// returns early with the contents as they are, so this is no substitute for clear.
template <typename T>
void AlignedSampleBuffer<T>::resize (int newLength)
{
    newLength = std::max (newLength, 0);

    if (newLength == length)
        return;

    T* grown = nullptr;

    if (newLength > 0)
    {
        // aligned_alloc wants a size that is a multiple of the alignment, so the byte count is
        // rounded up: 5 floats are 20 bytes and take 32.
        const auto bytes = (static_cast<std::size_t> (newLength) * sizeof (T) + 15) / 16 * 16;
        grown = static_cast<T*> (std::aligned_alloc (16, bytes));

        if (grown != nullptr)
        {
            std::memset (static_cast<void*> (grown), 0, bytes);

            if (samples != nullptr)
                std::memcpy (grown, samples, static_cast<std::size_t> (std::min (length, newLength)) * sizeof (T));
        }
    }

    std::free (samples);
    samples = grown;
    length = newLength;
}

template <typename T>
void AlignedSampleBuffer<T>::clear() noexcept
{
    if (length > 0)
        std::memset (static_cast<void*> (samples), 0, static_cast<std::size_t> (length) * sizeof (T));
}

// Exchanges the pointers and copies no samples, so a pointer taken earlier from data() follows the
// memory into the other buffer.
template <typename T>
void AlignedSampleBuffer<T>::swap (AlignedSampleBuffer& other) noexcept
{
    std::swap (samples, other.samples);
    std::swap (length, other.length);
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
FFTConvolverDualBlock<T, instructionSet>::FFTConvolverDualBlock()
{
    // The default response is 64 samples long, far below the 2048 tail block, so init sets up the
    // head stage alone and the input passes through.
    scratchInput.resize (Convolver::defaultImpulseLength);
    init (64, 2048, Convolver::getDefaultImpulse(), Convolver::defaultImpulseLength);
}

template <typename T, InstructionSet instructionSet>
FFTConvolverDualBlock<T, instructionSet>::~FFTConvolverDualBlock() = default;

// The run reads tailConvolverInput and writes tailOutput until it ends, so neither may be touched
// before awaitTailConvolution.
template <typename T, InstructionSet instructionSet>
void FFTConvolverDualBlock<T, instructionSet>::launchTailConvolution()
{
    tailConvolver.startBlockRun (tailConvolverInput.data(), tailOutput.data());
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverDualBlock<T, instructionSet>::awaitTailConvolution()
{
    tailConvolver.finishBlockRun();
}

template <typename T, InstructionSet instructionSet>
FFTConvolverDualBlock<T, instructionSet>::FFTConvolverDualBlock (const FFTConvolverDualBlock& other)
{
    copyStateFrom (other);
}

template <typename T, InstructionSet instructionSet>
FFTConvolverDualBlock<T, instructionSet>&
FFTConvolverDualBlock<T, instructionSet>::operator= (const FFTConvolverDualBlock& other)
{
    if (this != &other)
        copyStateFrom (other);

    return *this;
}

// Copies the kernels and the buffered audio. The convolvers are set up anew through init, so their
// past-input spectra and overlaps start empty instead of being taken over.
template <typename T, InstructionSet instructionSet>
void FFTConvolverDualBlock<T, instructionSet>::copyStateFrom (const FFTConvolverDualBlock& other)
{
    // The copied tail output must be the source's finished run. Finishing it now rather than at the next
    // boundary changes nothing the source outputs, only when the work is done, and a block that has run (the
    // only kind with a run under way) was never defined const.
    const_cast<FFTConvolverDualBlock&> (other).awaitTailConvolution();

    auto reinitialise = [] (Convolver& target, const Convolver& source)
    { target.init (source.getImpulseResponse(), source.getImpulseResponseLength(), source.getBlockSize(), T (0)); };

    // These come before the buffer assignments because init drops a run under way in this object's
    // own tail convolver, which would otherwise still point into arrays the assignments may free.
    reinitialise (headConvolver, other.headConvolver);
    reinitialise (firstTailConvolver, other.firstTailConvolver);
    reinitialise (tailConvolver, other.tailConvolver);

    tailInput = other.tailInput;
    firstTailOutput = other.firstTailOutput;
    tailOutput = other.tailOutput;
    firstTailResult = other.firstTailResult;
    tailResult = other.tailResult;
    tailConvolverInput = other.tailConvolverInput;
    headBlockSize = other.headBlockSize;
    tailBlockSize = other.tailBlockSize;
    headLength = other.headLength;
    firstTailLength = other.firstTailLength;
    tailLength = other.tailLength;
    tailFill = other.tailFill;
    resultPosition = other.resultPosition;
    scratchInput = other.scratchInput;
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverDualBlock<T, instructionSet>::init (int newHeadBlockSize, int newTailBlockSize,
                                                     const T* impulseResponse, int length)
{
    // A kept tail stage goes on with its history, which must hold the block under way.
    awaitTailConvolution();
    headConvolver.clearOverlap();
    firstTailConvolver.clearOverlap();
    tailConvolver.clearOverlap();
    clearBuffers();
    tailFill = 0;
    resultPosition = 0;

    // With a size of zero or less the earlier response and partitioning stay in place; only
    // overlaps, buffers and positions have been reset by now.
    if (newHeadBlockSize <= 0 || newTailBlockSize <= 0)
        return;

    if (impulseResponse == nullptr)
        length = 0;

    const int head = std::max (newHeadBlockSize, 1);
    // The smaller size becomes the head block whatever the argument order: 2000 and 100 give a
    // head of 128 and a tail of 2048. As both are powers of two, head boundaries always meet the
    // tail boundary, which processChunk relies on.
    headBlockSize = Convolver::nextPowerOfTwo (std::min (head, newTailBlockSize));
    tailBlockSize = Convolver::nextPowerOfTwo (std::max (head, newTailBlockSize));

    // The head covers the first tail block of the response, the first tail the next one, the tail
    // the rest. With a tail block of 2048, 10000 samples split into 2048, 2048 and 5904. The zero
    // threshold keeps init from trimming quiet ends, so the lengths noted here stay true.
    headLength = std::min (length, tailBlockSize);
    headConvolver.init (impulseResponse, headLength, headBlockSize, T (0));

    if (scratchInput.size() < headBlockSize)
        scratchInput.resize (headBlockSize);

    // Emptying the result buffers switches their stages off, since processing asks exists(); a
    // shorter response thus leaves no old stage running.
    firstTailOutput.resize (0);
    firstTailResult.resize (0);
    tailOutput.resize (0);
    tailResult.resize (0);
    tailConvolverInput.resize (0);
    tailInput.resize (0);
    firstTailLength = 0;
    tailLength = 0;

    if (length > headLength)
    {
        firstTailLength = std::min (length - tailBlockSize, tailBlockSize);
        firstTailConvolver.init (impulseResponse + headLength, firstTailLength, headBlockSize, T (0));
        firstTailOutput.resize (tailBlockSize);
        firstTailResult.resize (tailBlockSize);

        if (headLength + firstTailLength < length)
        {
            tailLength = length - headLength - firstTailLength;
            tailConvolver.init (impulseResponse + headLength + firstTailLength, tailLength, tailBlockSize, T (0));
            tailOutput.resize (tailBlockSize);
            tailResult.resize (tailBlockSize);
            tailConvolverInput.resize (tailBlockSize);
        }
    }

    if (firstTailResult.exists() || tailResult.exists())
        tailInput.resize (tailBlockSize);

    tailFill = 0;
    resultPosition = 0;
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverDualBlock<T, instructionSet>::process (const T* input, T* output, int count) noexcept
{
    // The scratch copy holds at most one head block; longer calls are taken in chunks of that size rather
    // than overrunning it.
    const int chunk = scratchInput.size();

    for (int done = 0; done < count; done += chunk)
        processChunk (input + done, output + done, std::min (chunk, count - done));
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverDualBlock<T, instructionSet>::processChunk (const T* input, T* output, int count) noexcept
{
    // Input and output may be the same array, and the head convolver then overwrites the dry
    // samples the later stages still need.
    T* scratch = scratchInput.data();
    std::copy (input, input + count, scratch);
    headConvolver.process (input, output, count);

    if (! tailInput.exists())
        return;

    const bool hasFirstTail = firstTailResult.exists();
    const bool hasTail = tailResult.exists();
    int done = 0;

    while (done < count)
    {
        // Stops at the next head boundary: with a head of 64 and tailFill at 100, 28 samples are
        // taken. A step therefore never runs past the end of the tail-sized buffers either.
        const int n = std::min (count - done, headBlockSize - tailFill % headBlockSize);

        if (hasFirstTail)
        {
            const T* result = firstTailResult.data() + resultPosition;

            for (int k = 0; k < n; ++k)
                output[done + k] += result[k];
        }

        if (hasTail)
        {
            const T* result = tailResult.data() + resultPosition;

            for (int k = 0; k < n; ++k)
                output[done + k] += result[k];
        }

        resultPosition += n;
        std::copy (scratch + done, scratch + done + n, tailInput.data() + tailFill);
        tailFill += n;
        done += n;

        // The first tail's response starts one tail block late. Its output is gathered head block
        // by head block and swapped in at the tail boundary, which supplies exactly that delay.
        if (hasFirstTail && tailFill % headBlockSize == 0)
        {
            const int start = tailFill - headBlockSize;
            firstTailConvolver.process (tailInput.data() + start, firstTailOutput.data() + start, headBlockSize);

            if (tailFill == tailBlockSize)
                firstTailOutput.swap (firstTailResult);
        }

        if (hasTail && tailFill == tailBlockSize && tailConvolverInput.size() == tailBlockSize
            && tailOutput.size() == tailBlockSize)
        {
            // The tail's response starts two tail blocks late: gathering the input takes one, the
            // run the other. The old run must end before the swap, as it writes to tailOutput, and
            // before the copy, as it reads tailConvolverInput. At the first boundary there is no
            // run, and the swap brings in silence.
            awaitTailConvolution();
            tailOutput.swap (tailResult);
            std::copy (tailInput.data(), tailInput.data() + tailBlockSize, tailConvolverInput.data());
            launchTailConvolution();
        }
        else if (hasTail)
        {
            // The run's result is due at the next boundary; each call does the share of it its samples are worth.
            tailConvolver.continueBlockRun (tailFill, tailBlockSize);
        }

        if (tailFill == tailBlockSize)
        {
            tailFill = 0;
            resultPosition = 0;
        }
    }
}

// Swaps in new samples for the head and first tail while audio goes on: history, overlaps and
// lengths stay, and the tail keeps its old response. The source must hold headLength +
// firstTailLength samples, 4096 in a full split with a 2048 tail block.
template <typename T, InstructionSet instructionSet>
void FFTConvolverDualBlock<T, instructionSet>::replaceHeadKernel (const T* impulseResponse) noexcept
{
    if (impulseResponse == nullptr)
        return;

    auto replace = [] (Convolver& convolver, const T* source, int length)
    {
        std::copy (source, source + length, convolver.storedImpulse.getData());

        // Partitions can be transformed directly, without updatePartition's holding back, because
        // block runs are started on the tail convolver alone.
        for (int i = 0; i < convolver.getPartitionCount(); ++i)
            convolver.transformPartition (i);
    };

    replace (headConvolver, impulseResponse, headLength);

    if (firstTailLength > 0 || tailLength > 0)
        replace (firstTailConvolver, impulseResponse + headLength, firstTailLength);
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverDualBlock<T, instructionSet>::clearState() noexcept
{
    // The convolvers' input history goes too: kept, it would keep feeding the old signal into the next
    // blocks' output for up to the whole response length. A tail run under way is awaited first, as anything
    // touching the tail convolver must, wherever the run executes.
    awaitTailConvolution();
    headConvolver.clearHistory();
    firstTailConvolver.clearHistory();
    tailConvolver.clearHistory();
    clearBuffers();
    tailFill = 0;
    resultPosition = 0;
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverDualBlock<T, instructionSet>::clearBuffers() noexcept
{
    tailInput.clear();
    firstTailOutput.clear();
    tailOutput.clear();
    firstTailResult.clear();
    tailResult.clear();
    tailConvolverInput.clear();
}

// The template bodies live in this source file, so other files can link only against the
// instantiations named here; a further sample type or instruction set needs its own line.
template class AlignedSampleBuffer<float>;
template class FFTConvolverDualBlock<float, InstructionSet::Vector128>;
} // namespace Sorvik
