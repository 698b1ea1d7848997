#include "FFTConvolverNonUniform.h"

#include "dsp/buffers/BlockArithmetic.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace Sorvik
{
namespace
{
// The work of a real transform of n points, in products of one spectrum bin: a 4096-point transform costs
// about as much as ten 2049-bin partition products, the weight the convolver's block runs use.
double transformWork (int n) noexcept
{
    constexpr double perPointAndLevel = 10.0 * 2049.0 / (4096.0 * 12.0);
    return perPointAndLevel * (double) n * std::log2 ((double) n);
}

int partitionsFor (int samples, int blockSize) noexcept
{
    return samples <= 0 ? 0 : (samples + blockSize - 1) / blockSize;
}

/** Work per sample of a uniform convolver of block size b with the given partitions: two transforms of 2 b
    points and the partition products per block. */
double workPerSample (int blockSize, int partitions) noexcept
{
    if (partitions == 0)
        return 0.0;

    return (2.0 * transformWork (2 * blockSize) + (double) partitions * (double) (blockSize + 1)) / (double) blockSize;
}
} // namespace

template <typename T, InstructionSet instructionSet>
FFTConvolverNonUniform<T, instructionSet>::FFTConvolverNonUniform()
{
    init (Convolver::defaultImpulseLength, Convolver::getDefaultImpulse(), Convolver::defaultImpulseLength);
}

template <typename T, InstructionSet instructionSet>
FFTConvolverNonUniform<T, instructionSet>::~FFTConvolverNonUniform() = default;

template <typename T, InstructionSet instructionSet>
void FFTConvolverNonUniform<T, instructionSet>::init (int headBlockSize, const T* impulseResponse, int newLength,
                                                      bool staggers)
{
    length = impulseResponse == nullptr ? 0 : std::max (newLength, 0);
    staggered = staggers;
    const int headSize = Convolver::nextPowerOfTwo (std::max (headBlockSize, 1));
    plan (headSize);

    const int headLength = stageCount > 0 ? std::min (length, 2 * stages[0].blockSize) : length;
    head.init (impulseResponse, headLength, headSize, T (0));

    for (int i = 0; i < stageCount; ++i)
    {
        auto& stage = stages[(std::size_t) i];
        const int start = 2 * stage.blockSize;
        const int end = i + 1 < stageCount ? 2 * stages[(std::size_t) i + 1].blockSize : length;
        stage.convolver.init (impulseResponse + start, end - start, stage.blockSize, T (0));

        for (auto* buffer : { &stage.runOutput, &stage.playing })
            buffer->resize (stage.blockSize);
    }

    // Stages left over from a longer plan keep their memory but take no part.
    recentInput.resize (2 * (stageCount > 0 ? stages[(std::size_t) stageCount - 1].blockSize : headSize));
    clearBuffers();
    position = 0;
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverNonUniform<T, instructionSet>::plan (int headSize)
{
    // Candidate block sizes double from twice the head; every subset of them, in rising order, is a plan. A
    // stage must have samples to convolve (its start, twice its block, inside the response).
    std::vector<int> sizes;

    for (int size = 2 * headSize; size <= maximumStageBlockSize && 2 * size < length; size *= 2)
        sizes.push_back (size);

    const auto candidates = (int) sizes.size();
    double bestWork = workPerSample (headSize, partitionsFor (length, headSize));
    unsigned bestSubset = 0;

    for (unsigned subset = 1; subset < (1u << candidates); ++subset)
    {
        std::vector<int> chosen;

        for (int j = 0; j < candidates; ++j)
            if ((subset & (1u << j)) != 0)
                chosen.push_back (sizes[(std::size_t) j]);

        if ((int) chosen.size() > maximumStages)
            continue;

        double work = workPerSample (headSize, partitionsFor (2 * chosen.front(), headSize));

        for (std::size_t k = 0; k < chosen.size(); ++k)
        {
            const int start = 2 * chosen[k];
            const int end = k + 1 < chosen.size() ? 2 * chosen[k + 1] : length;
            work += workPerSample (chosen[k], partitionsFor (end - start, chosen[k]));
        }

        // Fewer stages win a tie: the subsets come in rising order of their bits, not of their size.
        if (work < bestWork - 1.0e-9
            || (work <= bestWork + 1.0e-9 && std::popcount (subset) < std::popcount (bestSubset)))
        {
            bestWork = work;
            bestSubset = subset;
        }
    }

    stageCount = 0;

    for (int j = 0; j < candidates; ++j)
        if ((bestSubset & (1u << j)) != 0)
            stages[(std::size_t) stageCount++].blockSize = sizes[(std::size_t) j];
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverNonUniform<T, instructionSet>::setUsesWideVectors (bool shouldUse) noexcept
{
    head.setUsesWideVectors (shouldUse);

    for (auto& stage : stages)
        stage.convolver.setUsesWideVectors (shouldUse);
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverNonUniform<T, instructionSet>::process (const T* input, T* output, int count) noexcept
{
    if (stageCount == 0)
    {
        head.process (input, output, count);
        return;
    }

    const int headSize = head.getBlockSize();
    const int ringMask = recentInput.size() - 1;
    T* recent = recentInput.data();
    int done = 0;

    while (done < count)
    {
        // Pieces end at head-block boundaries, so none crosses a stage's boundary (every block is a multiple of
        // the head's) or the ring's end. The input is taken in first: the output may be the same array.
        const int n = std::min (count - done, headSize - (position & (headSize - 1)));
        T* piece = recent + position;
        std::copy (input + done, input + done + n, piece);
        T* out = output + done;
        head.process (piece, out, n);

        for (int i = 0; i < stageCount; ++i)
        {
            auto& stage = stages[(std::size_t) i];
            const int fill = position & (stage.blockSize - 1);
            BlockArithmetic::add (out, stage.playing.data() + fill, n);

            if (fill + n == stage.blockSize)
            {
                stage.convolver.finishBlockRun();
                stage.playing.swap (stage.runOutput);
                stage.convolver.startBlockRun (piece + n - stage.blockSize, stage.runOutput.data());
            }
            else
            {
                // The run's result is due at the next boundary; each piece does the share its samples are worth,
                // in a staggered convolver once the first half of the block has gone by.
                const int waited = staggered ? stage.blockSize / 2 : 0;
                stage.convolver.continueBlockRun (std::max (fill + n - waited, 0), stage.blockSize - waited);
            }
        }

        position = (position + n) & ringMask;
        done += n;
    }
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverNonUniform<T, instructionSet>::updateRange (const T* source, int start, int count) noexcept
{
    if (source == nullptr)
        return;

    const int end = std::min (start + count, length);
    start = std::max (start, 0);

    // Partitions of `convolver`, whose response begins at `offset` of the whole one, that [start, end) touches.
    auto update = [source, start, end] (Convolver& convolver, int offset)
    {
        const int from = std::max (start - offset, 0);
        const int to = std::min (end - offset, convolver.getImpulseResponseLength());

        if (from >= to)
            return;

        const int block = convolver.getBlockSize();

        for (int partition = from / block; partition <= (to - 1) / block; ++partition)
            convolver.updatePartition (partition, source + offset);
    };

    update (head, 0);

    for (int i = 0; i < stageCount; ++i)
        update (stages[(std::size_t) i].convolver, 2 * stages[(std::size_t) i].blockSize);
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverNonUniform<T, instructionSet>::clearState() noexcept
{
    head.clearHistory();

    for (int i = 0; i < stageCount; ++i)
        stages[(std::size_t) i].convolver.clearHistory();

    clearBuffers();
    position = 0;
}

template <typename T, InstructionSet instructionSet>
void FFTConvolverNonUniform<T, instructionSet>::clearBuffers() noexcept
{
    for (int i = 0; i < stageCount; ++i)
    {
        auto& stage = stages[(std::size_t) i];

        for (auto* buffer : { &stage.runOutput, &stage.playing })
            buffer->clear();
    }

    recentInput.clear();
}

template class FFTConvolverNonUniform<float, InstructionSet::Vector128>;
} // namespace Sorvik
