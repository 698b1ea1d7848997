#include "FFTConvolver.h"

#include "dsp/buffers/BlockArithmetic.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace Sorvik
{
namespace
{
// Each part of a spectrum starts on a cache line of its own.
template <typename T>
constexpr int spectrumStride (int length) noexcept
{
    constexpr int perLine = static_cast<int> (LargePageArena::blockAlignment / sizeof (T));
    return (length + perLine - 1) / perLine * perLine;
}

// acc += a * b, bin by bin, 32 bytes of each part per step and the remainder one by one: one AVX2 register where the
// CPU has AVX2 (the clone is chosen when the program loads), two SSE2 ones elsewhere. Every lane runs the same
// multiplications, subtraction and additions in the same order either way, so both clones give the same bits.
// The clone chooser runs when the program loads, before a sanitizer's runtime is ready, so sanitizer builds keep the
// baseline only.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KESTRUNE_SPECTRUM_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_SPECTRUM_SANITIZED_BUILD 1
#endif

#if defined(KESTRUNE_SPECTRUM_SANITIZED_BUILD)
#define KESTRUNE_SPECTRUM_CLONES
#else
#define KESTRUNE_SPECTRUM_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif

// The AVX-512 products below are built where FMA is available too; contraction stays off, so that they keep the
// plain multiplications and additions of the other widths.
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif

/** The two spectra of one partition product. */
template <typename T>
struct ProductOperands
{
    const T *aRe, *aIm, *bRe, *bIm;
};

/** Where the sum starts and where it goes; the same arrays for an accumulation in place. No start (null) starts
    every bin at +0, as a cleared accumulator would, without clearing or reading one. */
template <typename T>
struct SumTarget
{
    const T *fromRe, *fromIm;
    T *toRe, *toIm;
};

constexpr int maximumProductGroup = 4;

// Several partition products added into one accumulator in a single pass: each bin's sum is still built product
// by product in the order given, with the same operations as one product at a time, so the bits are the same;
// only the accumulator's loads and stores between the products are saved, which is most of the memory traffic of
// a short spectrum.
template <typename T, int vectorBytes, int products, bool fromZero>
inline __attribute__ ((always_inline)) void
multiplyAccumulateGroupParts (const SumTarget<T>& sum, const ProductOperands<T>* operands, int count) noexcept
{
    typedef T Vector __attribute__ ((vector_size (vectorBytes)));
    constexpr int lanes = static_cast<int> (sizeof (Vector) / sizeof (T));
    int i = 0;

    for (; i + lanes <= count; i += lanes)
    {
        Vector sr {}, si {};

        if constexpr (! fromZero)
        {
            std::memcpy (&sr, sum.fromRe + i, sizeof (Vector));
            std::memcpy (&si, sum.fromIm + i, sizeof (Vector));
        }

        for (int p = 0; p < products; ++p)
        {
            Vector ar, ai, br, bi;
            std::memcpy (&ar, operands[p].aRe + i, sizeof (Vector));
            std::memcpy (&ai, operands[p].aIm + i, sizeof (Vector));
            std::memcpy (&br, operands[p].bRe + i, sizeof (Vector));
            std::memcpy (&bi, operands[p].bIm + i, sizeof (Vector));
            sr += ar * br - ai * bi;
            si += ar * bi + ai * br;
        }

        std::memcpy (sum.toRe + i, &sr, sizeof (Vector));
        std::memcpy (sum.toIm + i, &si, sizeof (Vector));
    }

    for (; i < count; ++i)
    {
        T sr = fromZero ? T (0) : sum.fromRe[i], si = fromZero ? T (0) : sum.fromIm[i];

        for (int p = 0; p < products; ++p)
        {
            const auto& o = operands[p];
            sr += o.aRe[i] * o.bRe[i] - o.aIm[i] * o.bIm[i];
            si += o.aRe[i] * o.bIm[i] + o.aIm[i] * o.bRe[i];
        }

        sum.toRe[i] = sr;
        sum.toIm[i] = si;
    }
}

template <typename T, int vectorBytes, bool fromZero>
inline __attribute__ ((always_inline)) void multiplyAccumulateGroupFrom (const SumTarget<T>& sum,
                                                                         const ProductOperands<T>* operands,
                                                                         int products, int count) noexcept
{
    switch (products)
    {
        case 1:
            multiplyAccumulateGroupParts<T, vectorBytes, 1, fromZero> (sum, operands, count);
            break;
        case 2:
            multiplyAccumulateGroupParts<T, vectorBytes, 2, fromZero> (sum, operands, count);
            break;
        case 3:
            multiplyAccumulateGroupParts<T, vectorBytes, 3, fromZero> (sum, operands, count);
            break;
        default:
            multiplyAccumulateGroupParts<T, vectorBytes, maximumProductGroup, fromZero> (sum, operands, count);
            break;
    }
}

template <typename T, int vectorBytes = 32>
inline __attribute__ ((always_inline)) void multiplyAccumulateGroupOf (const SumTarget<T>& sum,
                                                                       const ProductOperands<T>* operands, int products,
                                                                       int count) noexcept
{
    if (sum.fromRe == nullptr)
        multiplyAccumulateGroupFrom<T, vectorBytes, true> (sum, operands, products, count);
    else
        multiplyAccumulateGroupFrom<T, vectorBytes, false> (sum, operands, products, count);
}

KESTRUNE_SPECTRUM_CLONES void multiplyAccumulateGroupFloat (const SumTarget<float>& sum,
                                                            const ProductOperands<float>* operands, int products,
                                                            int count) noexcept
{
    multiplyAccumulateGroupOf (sum, operands, products, count);
}

// The same per bin in 64-byte steps, one AVX-512 register, where the CPU has AVX-512 (asked when a convolver is
// made): the products of a short spectrum are bound by the arithmetic, which this halves. Only the split between
// vector steps and the remainder moves, and every bin gets the same operations either way: the same bits.
__attribute__ ((target ("avx512f"))) void multiplyAccumulateGroupFloatWide (const SumTarget<float>& sum,
                                                                            const ProductOperands<float>* operands,
                                                                            int products, int count) noexcept
{
    multiplyAccumulateGroupOf<float, 64> (sum, operands, products, count);
}

bool cpuHasAvx512() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") != 0;
}

KESTRUNE_SPECTRUM_CLONES void multiplyAccumulateGroupDouble (const SumTarget<double>& sum,
                                                             const ProductOperands<double>* operands, int products,
                                                             int count) noexcept
{
    multiplyAccumulateGroupOf (sum, operands, products, count);
}

#if ! defined(__clang__)
#pragma GCC pop_options
#endif

/** destination = start + the products, bin by bin; destination and start may be the same buffer, and no start
    (null) starts from +0. */
template <typename T>
void multiplyAccumulateGroup (const SplitComplexView<T>& destination, const SplitComplexView<T>* start,
                              const ProductOperands<T>* operands, int products, int count, bool wide) noexcept
{
    const SumTarget<T> sum { start != nullptr ? start->re() : nullptr, start != nullptr ? start->im() : nullptr,
                             destination.re(), destination.im() };

    if constexpr (std::is_same_v<T, float>)
    {
        if (wide)
            multiplyAccumulateGroupFloatWide (sum, operands, products, count);
        else
            multiplyAccumulateGroupFloat (sum, operands, products, count);
    }
    else
        multiplyAccumulateGroupDouble (sum, operands, products, count);
}

// A forward or inverse transform of a segment costs about as much as this many partition products (a 4096-point
// transform against 2049-bin products, measured); close enough for other sizes, where it only evens out the calls.
constexpr int transformWeight = 10;

template <typename T>
constexpr std::array<T, 64> makeUnitImpulse()
{
    std::array<T, 64> impulse {};
    impulse[0] = T (1);
    return impulse;
}

template <typename T>
constexpr std::array<T, 64> unitImpulse = makeUnitImpulse<T>();
} // namespace

//==============================================================================
template <typename T>
void SplitComplexView<T>::clear() const noexcept
{
    std::fill (realPart, realPart + length, T (0));
    std::fill (imaginaryPart, imaginaryPart + length, T (0));
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
const T* FFTConvolver<T, instructionSet>::getDefaultImpulse() noexcept
{
    return unitImpulse<T>.data();
}

template <typename T, InstructionSet instructionSet>
int FFTConvolver<T, instructionSet>::nextPowerOfTwo (int value) noexcept
{
    auto v = static_cast<unsigned int> (value) - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int> (v + 1u);
}

template <typename T, InstructionSet instructionSet>
FFTConvolver<T, instructionSet>::FFTConvolver()
    : wideProducts (std::is_same_v<T, float> && cpuHasAvx512())
{
    init (getDefaultImpulse(), defaultImpulseLength, defaultImpulseLength, T (0));
}

template <typename T, InstructionSet instructionSet>
FFTConvolver<T, instructionSet>::~FFTConvolver() = default;

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::init (const T* impulseResponse, int length, int newBlockSize, T threshold)
{
    configureBlock (newBlockSize);

    if (impulseResponse == nullptr)
        length = 0;

    // Trailing samples below the threshold carry nothing audible; 64 samples always stay.
    while (length > defaultImpulseLength && std::abs (impulseResponse[length - 1]) < std::abs (threshold))
        --length;

    storeImpulse (impulseResponse, length);
    allocateSegments();
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::setUsesWideVectors (bool shouldUse) noexcept
{
    wideProducts = shouldUse && std::is_same_v<T, float> && cpuHasAvx512();
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::setBlockSize (int newBlockSize)
{
    configureBlock (newBlockSize);
    allocateSegments();
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::setImpulseResponse (const T* impulseResponse, int length)
{
    storeImpulse (impulseResponse, impulseResponse == nullptr ? 0 : length);
    allocateSegments();
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::allocateSegments()
{
    segmentSize = 2 * blockSize;
    partitionCount = static_cast<int> (std::ceil (static_cast<T> (impulseLength) / static_cast<T> (blockSize)));
    complexSize = blockSize + 1;

    // The old block goes first, so that the new one can take its place when it fits there. It comes zeroed: the
    // input history starts silent.
    const int stride = spectrumStride<T> (complexSize);
    const auto spectra = static_cast<std::size_t> (2 * partitionCount + 2);
    spectrumMemory.reset();
    spectrumMemory =
        LargePageArena::getShared().allocate (spectra * 2 * static_cast<std::size_t> (stride) * sizeof (T));
    T* next = static_cast<T*> (spectrumMemory.data());

    auto carve = [&next, stride, this]
    {
        const SplitComplexView<T> spectrum { next, next + stride, complexSize };
        next += 2 * stride;
        return spectrum;
    };

    inputSpectra.clear();
    partitionSpectra.clear();

    for (int i = 0; i < partitionCount; ++i)
        partitionSpectra.push_back (carve());

    for (int i = 0; i < partitionCount; ++i)
        inputSpectra.push_back (carve());

    product = carve();
    preMultiplied = carve();

    transform.setSizeForSplit<T> (static_cast<std::size_t> (segmentSize));
    fftBuffer.setSize (segmentSize);
    fftBuffer.clear();

    for (int i = 0; i < partitionCount; ++i)
        transformPartition (i);

    currentIndex = 0;
    inputFill = 0;

    // Every partition was just transformed from its stored samples, so nothing is held back any more.
    nextRunStep = -1;
    runInput = nullptr;
    runOutput = nullptr;
    heldBackPartitions.assign (static_cast<std::size_t> (partitionCount), 0);
    heldBackCount = 0;

    // The input block may still hold samples of a half-gathered block. They sit at or beyond the fill, so no
    // output sample depends on them, and each is overwritten before its block completes.
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::updatePartition (int partitionIndex, const T* source) noexcept
{
    if (source == nullptr || partitionIndex < 0 || partitionIndex >= partitionCount)
        return;

    const int start = partitionIndex * blockSize;
    const int end = std::min (impulseLength, start + blockSize);
    std::copy (source + start, source + end, storedImpulse.getData() + start);

    if (! runStillNeeds (partitionIndex))
    {
        transformPartition (partitionIndex);
        return;
    }

    // The run under way stands for a block convolved whole before this update; it must see the old spectrum.
    auto& heldBack = heldBackPartitions[static_cast<std::size_t> (partitionIndex)];

    if (heldBack == 0)
    {
        heldBack = 1;
        ++heldBackCount;
    }
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::process (const T* input, T* output, int count) noexcept
{
    if (count <= 0)
        return;

    finishBlockRun();

    // An empty response convolves everything to silence.
    if (partitionCount == 0)
    {
        std::fill (output, output + count, T (0));
        return;
    }

    const T* work = fftBuffer.getData();
    T* block = inputBlock.getData();
    const T* tail = overlap.getData();
    int done = 0;

    while (done < count)
    {
        const int n = std::min (count - done, blockSize - inputFill);

        // A whole block is transformed where it is, when the input block is all zeros and would be again after it.
        // One holding samples of a block given up when the convolver was re-partitioned takes the copy as before:
        // those samples change no output sample in exact arithmetic, but they do move the rounding.
        const bool inPlace = n == blockSize && inputBlockIsClear;

        if (inPlace)
        {
            transformInput (input + done);
        }
        else
        {
            std::copy (input + done, input + done + n, block + inputFill);
            inputBlockIsClear = false;
            transformInput (block);
        }

        // The past blocks' share changes only when a new block starts.
        if (inputFill == 0)
            addPastPartitions (1, partitionCount);

        transformProductBack();

        BlockArithmetic::sum (output + done, work + inputFill, tail + inputFill, n);

        inputFill += n;
        done += n;

        if (inputFill == blockSize)
        {
            if (! inPlace)
            {
                std::fill (block, block + blockSize, T (0));
                inputBlockIsClear = true;
            }

            inputFill = 0;
            completeBlock();
        }
    }
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::startBlockRun (const T* input, T* output) noexcept
{
    finishBlockRun();

    if (partitionCount == 0 || inputFill != 0)
    {
        process (input, output, blockSize);
        return;
    }

    runInput = input;
    runOutput = output;
    nextRunStep = 0;
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::continueBlockRun (int elapsed, int period) noexcept
{
    if (nextRunStep < 0)
        return;

    if (period <= 0 || elapsed >= period)
    {
        finishBlockRun();
        return;
    }

    // The work is shared out in partition products; each of the run's two transforms weighs as much as
    // several. Rounded up, so the work left for the last part never exceeds its share.
    const long long total = 2 * transformWeight + partitionCount - 1;
    const long long due = (total * std::max (elapsed, 0) + period - 1) / period;

    doRunStepsBefore (due);
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::finishBlockRun() noexcept
{
    doRunStepsBefore (std::numeric_limits<long long>::max());
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::doRunStepsBefore (long long due) noexcept
{
    while (nextRunStep >= 0 && runWorkBefore (nextRunStep) < due)
    {
        if (nextRunStep == 0 || nextRunStep >= partitionCount)
        {
            doNextRunStep();
            continue;
        }

        // Partition steps due together share one pass over the accumulator. A held-back partition is re-transformed
        // after the pass that used its old spectrum; the steps in between never touch the work buffer.
        int end = nextRunStep + 1;

        while (end < partitionCount && end - nextRunStep < maximumProductGroup && runWorkBefore (end) < due)
            ++end;

        addPastPartitions (nextRunStep, end);

        for (int j = std::exchange (nextRunStep, end); j < end; ++j)
            transformIfHeldBack (j);
    }
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::clearInputBlock() noexcept
{
    // The next call re-transforms the whole block into the current spectrum, so the cleared samples vanish from
    // there too; the past blocks' sum was taken when the block started and never held them.
    inputBlock.clear();
    inputBlockIsClear = true;
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::configureBlock (int requestedBlockSize)
{
    // A block below one sample has no meaning; one sample is the smallest that works.
    blockSize = nextPowerOfTwo (std::max (requestedBlockSize, 1));
    overlap.setSize (blockSize);
    overlap.clear();
    inputBlock.setSize (blockSize);
    inputBlock.clear();
    inputBlockIsClear = true;
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::storeImpulse (const T* impulseResponse, int length)
{
    length = std::max (length, 0);
    const T* stored = storedImpulse.getData();

    // The caller may hand back (part of) the stored response itself, which resizing would free.
    if (impulseResponse != nullptr && impulseResponse >= stored && impulseResponse < stored + impulseLength)
    {
        const std::vector<T> copy (impulseResponse, impulseResponse + length);
        storedImpulse.setSize (length);
        std::copy (copy.begin(), copy.end(), storedImpulse.getData());
    }
    else
    {
        storedImpulse.setSize (length);

        if (length > 0)
            std::copy (impulseResponse, impulseResponse + length, storedImpulse.getData());
    }

    impulseLength = length;
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::transformPartition (int index) noexcept
{
    const int start = index * blockSize;
    const int count = std::min (impulseLength - start, blockSize);
    T* work = fftBuffer.getData();
    const T* source = storedImpulse.getData() + start;

    // The transform pads the block to the segment with zeros itself; a short last partition is padded here to
    // the block.
    std::copy (source, source + count, work);
    std::fill (work + count, work + blockSize, T (0));
    const auto& spectrum = partitionSpectra[static_cast<std::size_t> (index)];
    transform.forwardSplitZeroPadded (work, spectrum.re(), spectrum.im());
}

// The steps below are the ones process takes for a block, in the same order on the same data, so a block run
// gives the same bits as a whole-block call.
template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::transformInput (const T* block) noexcept
{
    const auto& current = inputSpectra[static_cast<std::size_t> (currentIndex)];
    transform.forwardSplitZeroPadded (block, current.re(), current.im());
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::addPastPartitions (int first, int end) noexcept
{
    ProductOperands<T> operands[maximumProductGroup];

    while (first < end)
    {
        const int products = std::min (maximumProductGroup, end - first);

        for (int p = 0; p < products; ++p)
        {
            const auto index = static_cast<std::size_t> (first + p);
            const auto& partition = partitionSpectra[index];
            const auto& past = inputSpectra[(static_cast<std::size_t> (currentIndex) + index)
                                            % static_cast<std::size_t> (partitionCount)];
            operands[p] = { partition.re(), partition.im(), past.re(), past.im() };
        }

        // The first product of a block's sum starts it from zero, as a cleared sum would, without a pass over
        // memory to clear it and another to read the zeros back.
        multiplyAccumulateGroup (preMultiplied, first == 1 ? nullptr : &preMultiplied, operands, products, complexSize,
                                 wideProducts);
        first += products;
    }
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::transformProductBack() noexcept
{
    // The past blocks' sum stays as it is for the next call of the block; the current product goes on top of it
    // into the spectrum transformed back.
    const auto& current = inputSpectra[static_cast<std::size_t> (currentIndex)];
    const auto& first = partitionSpectra[0];
    const ProductOperands<T> operands { current.re(), current.im(), first.re(), first.im() };
    multiplyAccumulateGroup (product, &preMultiplied, &operands, 1, complexSize, wideProducts);
    transform.inverseSplit (fftBuffer.getData(), product.re(), product.im());
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::completeBlock() noexcept
{
    const T* work = fftBuffer.getData();
    std::copy (work + blockSize, work + segmentSize, overlap.getData());
    currentIndex = currentIndex == 0 ? partitionCount - 1 : currentIndex - 1;
}

// Step 0 transforms the input, step j (0 < j < partition count) adds partition j's product (doRunStepsBefore does
// those, several at a time), and the last step adds partition 0's, transforms back and writes the output.
template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::doNextRunStep() noexcept
{
    const int step = nextRunStep++;

    if (step == 0)
    {
        transformInput (runInput);
        return;
    }

    transformProductBack();
    const T* work = fftBuffer.getData();
    const T* tail = overlap.getData();

    BlockArithmetic::sum (runOutput, work, tail, blockSize);

    completeBlock();
    nextRunStep = -1;
    runInput = nullptr;
    runOutput = nullptr;

    // Last, as the transform reuses the work buffer the output was just taken from.
    transformIfHeldBack (0);
}

template <typename T, InstructionSet instructionSet>
long long FFTConvolver<T, instructionSet>::runWorkBefore (int step) const noexcept
{
    return step == 0 ? 0 : transformWeight + step - 1;
}

template <typename T, InstructionSet instructionSet>
bool FFTConvolver<T, instructionSet>::runStillNeeds (int partitionIndex) const noexcept
{
    // Partition j > 0 is used by step j, partition 0 by the last step.
    return nextRunStep >= 0 && (partitionIndex == 0 || nextRunStep <= partitionIndex);
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::transformIfHeldBack (int partitionIndex) noexcept
{
    if (heldBackCount == 0)
        return;

    auto& heldBack = heldBackPartitions[static_cast<std::size_t> (partitionIndex)];

    if (heldBack != 0)
    {
        heldBack = 0;
        --heldBackCount;
        transformPartition (partitionIndex);
    }
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::dropBlockRun() noexcept
{
    nextRunStep = -1;
    runInput = nullptr;
    runOutput = nullptr;

    for (int i = 0; heldBackCount > 0 && i < partitionCount; ++i)
        transformIfHeldBack (i);
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::clearOverlap() noexcept
{
    overlap.clear();
}

template <typename T, InstructionSet instructionSet>
void FFTConvolver<T, instructionSet>::clearHistory() noexcept
{
    dropBlockRun();
    overlap.clear();
    inputBlock.clear();
    inputBlockIsClear = true;

    for (auto& spectrum : inputSpectra)
        spectrum.clear();

    inputFill = 0;
    currentIndex = 0;
}

template struct SplitComplexView<float>;
template struct SplitComplexView<double>;
template class FFTConvolver<float, InstructionSet::Vector128>;
template class FFTConvolver<double, InstructionSet::Vector128>;
} // namespace Sorvik
