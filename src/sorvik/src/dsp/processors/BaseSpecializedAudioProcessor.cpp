#include "BaseSpecializedAudioProcessor.h"

#include <cstddef>
#include <cstdlib>

namespace Sorvik
{
namespace
{
constexpr std::size_t scratchAlignment = 16;

int nextPowerOfTwo (int n) noexcept
{
    auto v = static_cast<unsigned> (n - 1);
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int> (v + 1);
}
} // namespace

template <typename T>
BaseSpecializedAudioProcessor<T>::BaseSpecializedAudioProcessor (float initialSampleRate)
    : AudioProcessor (initialSampleRate)
    , inputScratch (2, true)
    , outputScratch (2, true)
{
}

template <typename T>
BaseSpecializedAudioProcessor<T>::~BaseSpecializedAudioProcessor()
{
    for (int i = 0; i < inputScratchCount; ++i)
        std::free (inputScratch[i]);

    for (int i = 0; i < outputScratchCount; ++i)
        std::free (outputScratch[i]);
}

template <typename T>
void BaseSpecializedAudioProcessor<T>::setMaximumBlockSize (int newMaximumBlockSize)
{
    if (newMaximumBlockSize <= 0)
        return;

    prepareScratch (newMaximumBlockSize);
    AudioProcessor::setMaximumBlockSize (newMaximumBlockSize);
}

template <typename T>
void BaseSpecializedAudioProcessor<T>::prepareScratch (int numSamples)
{
    if (numSamples <= 0)
        return;

    const auto capacity = nextPowerOfTwo (numSamples);

    if (capacity <= scratchCapacity)
        return;

    for (int i = 0; i < inputScratchCount; ++i)
    {
        std::free (inputScratch[i]);
        inputScratch[i] = allocateScratch (capacity);
    }

    for (int i = 0; i < outputScratchCount; ++i)
    {
        std::free (outputScratch[i]);
        outputScratch[i] = allocateScratch (capacity);
    }

    scratchCapacity = capacity;
}

template <typename T>
void BaseSpecializedAudioProcessor<T>::reserveInputChannels (int numChannels)
{
    reserve (inputScratch, inputScratchCount, numChannels, scratchCapacity);
}

template <typename T>
void BaseSpecializedAudioProcessor<T>::reserveOutputChannels (int numChannels)
{
    reserve (outputScratch, outputScratchCount, numChannels, scratchCapacity);
}

template <typename T>
void BaseSpecializedAudioProcessor<T>::reserve (HeapBlock<T*>& table, int& count, int numChannels, int capacity)
{
    if (numChannels <= count)
        return;

    table.setSize (numChannels);

    for (int i = count; i < numChannels; ++i)
        table[i] = capacity > 0 ? allocateScratch (capacity) : nullptr;

    count = numChannels;
}

template <typename T>
T* BaseSpecializedAudioProcessor<T>::allocateScratch (int capacity)
{
    // Capacities are powers of two, so only tiny float buffers need rounding up to the alignment.
    auto bytes = static_cast<std::size_t> (capacity) * sizeof (T);
    bytes = (bytes + scratchAlignment - 1) / scratchAlignment * scratchAlignment;

    // calloc hands out blocks aligned for any fundamental type (16 bytes here), zeroed without writing over pages
    // that come fresh from the system: most processors of a chain never use their scratch, and an instance paid
    // a megabyte and a half of written zeros for it at every prepare.
    static_assert (alignof (std::max_align_t) >= scratchAlignment);
    auto* block = std::calloc (bytes, 1);

    // Same policy as HeapBlock: a missing buffer would only surface later as a write through null inside a
    // processing call, so stop here, where the configuration is being made.
    if (block == nullptr)
        std::abort();

    return static_cast<T*> (block);
}

template class BaseSpecializedAudioProcessor<float>;
template class BaseSpecializedAudioProcessor<double>;
} // namespace Sorvik
