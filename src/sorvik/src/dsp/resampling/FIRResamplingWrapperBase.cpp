/*
 * Runs installed processors at a rate other than the host's by filtering audio into that rate and
 * back. Derived classes set the direction: their conversion functions and their enter and leave
 * steps decide which filter runs on which side. A block travels from the host buffer into inputs,
 * through a processor into outputs, and out again, with staging as work space for the reference
 * filters. Changes of factor, rate or block size resize the arrays and prepare the processors
 * beforehand, because the audio calls check no sizes. At factor 1 filters and arrays are bypassed.
 */
#include "FIRResamplingWrapperBase.h"

#include <algorithm>
#include <vector>

namespace Sorvik
{
namespace
{
// Both outputs of a mono-to-stereo call may be one buffer, in which case the samples are already
// where they belong.
template <typename T>
void copyIfDistinct (const T* source, T* destination, int numSamples) noexcept
{
    if (source != destination)
        std::copy_n (source, numSamples, destination);
}
} // namespace

template <typename T>
FIRResamplingWrapperBase<T>::FIRResamplingWrapperBase (const FIRFilterSettings& settings, float initialSampleRate,
                                                       int filterRateMultiple)
    : SpecializedAudioProcessor<T> (initialSampleRate)
{
    // A negative length would become a huge number in the conversion to size_t, so it is treated
    // as an empty filter.
    const auto interpolationLength = std::max (0, settings.interpolationFilterLength);
    const auto decimationLength = std::max (0, settings.decimationFilterLength);
    std::vector<T> interpolation (static_cast<std::size_t> (interpolationLength));
    std::vector<T> decimation (static_cast<std::size_t> (decimationLength));
    designHalfbandFIR (interpolation.data(), interpolationLength, settings.interpolationWindow);
    designHalfbandFIR (decimation.data(), decimationLength, settings.decimationWindow);

    // The divisor arrives as a constructor argument because a virtual conversion called here would
    // not reach the derived class, which is not built yet. Two peaks at tap 64 give 128 with a
    // multiple of 1 and 64 with a multiple of 2; a remainder is dropped.
    firLatency =
        (findFIRPeak (interpolation.data(), interpolationLength) + findFIRPeak (decimation.data(), decimationLength))
        / filterRateMultiple;

    // Zero-stuffing leaves 1 / factor of the level; the interpolation filter gives it back.
    for (auto& coefficient : interpolation)
        coefficient *= static_cast<T> (factor);

    // setTaps stands on the left of the || so that it is called for every filter, even after an
    // earlier one has refused its taps. With the operands swapped, the first refusal would leave
    // the remaining filters without taps. A single refusal is enough to select the reference
    // filters for all channels.
    for (auto& interpolator : directInterpolators)
        referenceFilters = ! interpolator.setTaps (interpolation.data(), interpolationLength) || referenceFilters;

    for (auto& decimator : directDecimators)
        referenceFilters = ! decimator.setTaps (decimation.data(), decimationLength) || referenceFilters;

    // The taps must be in the members before the reference convolvers are built, since those read
    // them from there, now or at a later switch.
    interpolationTaps = std::move (interpolation);
    decimationTaps = std::move (decimation);

    if (referenceFilters)
        buildReferenceConvolvers();
}

// Interpolators and decimators are built together for all channels, which is why other methods
// test interpolators[0] alone to learn whether any convolver exists. This allocates, so it does
// not belong in an audio call.
template <typename T>
void FIRResamplingWrapperBase<T>::buildReferenceConvolvers()
{
    // As the convolvers of the first wrappers were kept from construction on: the taps, then the block size.
    for (auto& interpolator : interpolators)
    {
        interpolator = std::make_unique<Convolver>();
        interpolator->setImpulseResponse (interpolationTaps.data(), static_cast<int> (interpolationTaps.size()));
        interpolator->setBlockSize (referenceBlockSize);
    }

    for (auto& decimator : decimators)
    {
        decimator = std::make_unique<Convolver>();
        decimator->setImpulseResponse (decimationTaps.data(), static_cast<int> (decimationTaps.size()));
        decimator->setBlockSize (referenceBlockSize);
    }
}

template <typename T>
FIRResamplingWrapperBase<T>::~FIRResamplingWrapperBase()
{
    staging.setSize (0);

    for (auto* arrays : { &inputs, &outputs })
        for (auto& array : *arrays)
            array.setSize (0);

    processors.clear();
}

//==============================================================================
template <typename T>
void FIRResamplingWrapperBase<T>::selectRoutes (const AudioProcessor& installed)
{
    // A processor with one input and two outputs takes the true mono-to-stereo route but the
    // dual-mono stereo route, as it cannot take two inputs. One with a single output also gets its
    // mono-to-stereo result by copying. The dual-mono route needs a second processor for the right
    // channel.
    monoToStereoRoute =
        installed.getNumOutputChannels() < 2 ? MonoToStereoRoute::monoThenCopy : MonoToStereoRoute::trueMonoToStereo;
    stereoRoute = installed.getNumInputChannels() < 2 || installed.getNumOutputChannels() < 2 ? StereoRoute::dualMono
                                                                                              : StereoRoute::trueStereo;
}

template <typename T>
void FIRResamplingWrapperBase<T>::setFactor (int newFactor)
{
    // The filters are designed for factor 2 and the buffers for factors up to maxFactor; a factor below 1 has
    // no meaning and would divide by zero. Refusing here keeps a wrong value from sizing buffers or reaching the
    // processors.
    if (newFactor == factor || newFactor < 1 || newFactor > maxFactor)
        return;

    // The factor is set first because the conversions below read it.
    factor = newFactor;
    const auto blockSize = toProcessingSamples (this->getMaximumBlockSize());
    growWorkBuffers (blockSize);

    for (auto* processor : processors)
    {
        if (processor != nullptr)
        {
            processor->setSampleRate (toProcessingRate (this->getSampleRate()));
            processor->setMaximumBlockSize (blockSize);
        }
    }

    // This has to follow the new rate and block size, since a derived class may read the
    // processor's latency here, and that can depend on both.
    processorsPrepared();
    this->reset();
}

template <typename T>
void FIRResamplingWrapperBase<T>::setFactorAndSampleRate (int newFactor, float newSampleRate)
{
    if (newFactor == factor || newFactor < 1 || newFactor > maxFactor)
    {
        // A refused or unchanged factor still lets the new sample rate through.
        this->setSampleRate (newSampleRate);
        return;
    }

    // Setting the factor before the rate spares the processors an intermediate rate. Going from
    // 44100 Hz at factor 1 to 48000 Hz at factor 2 when oversampling, they are given 96000 Hz
    // directly instead of 88200 Hz first.
    factor = newFactor;
    const auto blockSize = toProcessingSamples (this->getMaximumBlockSize());
    growWorkBuffers (blockSize);

    // The wrapper's rate hook gives the processors the new processing rate.
    this->setSampleRate (newSampleRate);

    for (auto* processor : processors)
        if (processor != nullptr)
            processor->setMaximumBlockSize (blockSize);

    // The rate hook has already called this, but with the processors still at their old block
    // size, so it is repeated now that both values are final.
    processorsPrepared();
    this->reset();
}

template <typename T>
void FIRResamplingWrapperBase<T>::growWorkBuffers (int numSamples)
{
    // Capacity grows but does not shrink here, so returning to a smaller block or factor reuses
    // the memory. The old contents are cleared, not carried over.
    if (numSamples > workCapacity)
    {
        for (auto* arrays : { &inputs, &outputs })
        {
            for (auto& array : *arrays)
            {
                array.setSize (numSamples);
                array.clear();
            }
        }

        workCapacity = numSamples;
    }

    // staging is sized on its own because, when the filters run at the host rate, its length depends on the
    // factor: after a switch from 1 to 2 the processing-rate arrays are already long enough, but a later, longer
    // host block still needs a longer staging array.
    const auto stagingSamples = toStagingSamples (numSamples);

    // When undersampling 512-sample blocks, factor 1 needs 512 staging samples. Factor 2 needs
    // only 256 processing samples but 513 for staging, so this array grows while the others stay
    // as they are.
    if (stagingSamples > stagingCapacity)
    {
        staging.setSize (stagingSamples);
        staging.clear();
        stagingCapacity = stagingSamples;
    }
}

template <typename T>
float FIRResamplingWrapperBase<T>::getProcessorLatency()
{
    // The first processor speaks for all of them; with none installed the latency is 0, so this
    // can be called before setup is complete.
    return processors.getCount() > 0 && processors[0] != nullptr ? processors[0]->getLatency() : 0.0f;
}

template <typename T>
float FIRResamplingWrapperBase<T>::getProcessingLatency()
{
    // At factor 1 the filters are bypassed and add no delay. The processor's own latency is still
    // converted: 100 samples at factor 2 count as 50 host samples when oversampling and as 200
    // when undersampling.
    const auto filterLatency = factor == 1 ? 0.0f : static_cast<float> (firLatency);
    return filterLatency + toHostSamples (getProcessorLatency());
}

template <typename T>
void FIRResamplingWrapperBase<T>::setUsesReferenceFilters (bool shouldUse)
{
    const auto& direct = directInterpolators[0];
    // The caller can force the reference filters on, but cannot turn them off while a direct
    // filter is unusable.
    referenceFilters = shouldUse || ! direct.isUsable() || ! directDecimators[0].isUsable();
    const auto blockSize = referenceBlockSize;

    // Newly built convolvers already take the current block size, so only existing ones need it
    // set here. That includes the case where the direct filters are being switched back on.
    if (referenceFilters && interpolators[0] == nullptr)
        buildReferenceConvolvers();
    else if (interpolators[0] != nullptr)
        for (auto* convolvers : { &interpolators, &decimators })
            for (auto& convolver : *convolvers)
                convolver->setBlockSize (blockSize);

    for (auto* filters : { &directInterpolators, &directDecimators })
        for (auto& filter : *filters)
            filter.setBlockSize (blockSize);
}

// Only the direct filters have this setting; the reference convolvers are left as they are.
template <typename T>
void FIRResamplingWrapperBase<T>::setUsesWideVectors (bool shouldUse) noexcept
{
    for (auto* filters : { &directInterpolators, &directDecimators })
        for (auto& filter : *filters)
            filter.setUsesWideVectors (shouldUse);
}

//==============================================================================
template <typename T>
void FIRResamplingWrapperBase<T>::sampleRateChanged (float newSampleRate)
{
    // The new rate comes from the argument and is converted first, so a processor is given the
    // rate it really runs at.
    for (auto* processor : processors)
        if (processor != nullptr)
            processor->setSampleRate (toProcessingRate (newSampleRate));

    processorsPrepared();
}

template <typename T>
void FIRResamplingWrapperBase<T>::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    // A host block of 512 at factor 2 becomes 1024 samples for the processors when oversampling
    // and 256 when undersampling. The arrays are grown to that length before the processors are
    // told.
    const auto blockSize = toProcessingSamples (newMaximumBlockSize);
    growWorkBuffers (blockSize);

    // The convolvers keep the host-rate block size even when a call feeds them factor times as many samples;
    // they accept any count.
    referenceBlockSize = newMaximumBlockSize;

    if (interpolators[0] != nullptr)
        for (auto* convolvers : { &interpolators, &decimators })
            for (auto& convolver : *convolvers)
                convolver->setBlockSize (newMaximumBlockSize);

    for (auto* filters : { &directInterpolators, &directDecimators })
        for (auto& filter : *filters)
            filter.setBlockSize (newMaximumBlockSize);

    for (auto* processor : processors)
        if (processor != nullptr)
            processor->setMaximumBlockSize (blockSize);

    // A processor's latency may depend on its block size, so derived values are refreshed last.
    processorsPrepared();
}

template <typename T>
void FIRResamplingWrapperBase<T>::resetState()
{
    // Only the half-gathered blocks are dropped: samples that came in since the last block boundary are not
    // filtered after the reset, while what the filters still owe completed blocks (at most a filter length)
    // rings out.
    if (interpolators[0] != nullptr)
        for (auto* convolvers : { &interpolators, &decimators })
            for (auto& convolver : *convolvers)
                convolver->clearInputBlock();

    for (auto* filters : { &directInterpolators, &directDecimators })
        for (auto& filter : *filters)
            filter.clearInputBlock();

    // Unlike the filters, the processors are reset completely.
    for (auto* processor : processors)
        if (processor != nullptr)
            processor->reset();
}

template <typename T>
void FIRResamplingWrapperBase<T>::tempoChanged (float newTempo)
{
    // Tempo does not depend on the sample rate and is passed on unconverted.
    for (auto* processor : processors)
        if (processor != nullptr)
            processor->setTempo (newTempo);
}

//==============================================================================
template <typename T>
void FIRResamplingWrapperBase<T>::interpolate (const T* source, int filterSamples, int channel, T* destination) noexcept
{
    // filterSamples counts samples at the filter's rate, so source holds filterSamples / factor of
    // them. The direct filter takes the source as it is and needs no staging.
    if (! referenceFilters)
    {
        directInterpolators[channel].interpolate (source, filterSamples, destination);
        return;
    }

    // Staging still holds data from an earlier call, so the gaps have to be zeroed each time. With
    // factor 2 and 4 filter samples, a source of a b becomes a 0 b 0. The array is shared by both
    // channels and both directions, so these calls must run one after another.
    auto* stuffed = staging.getData();
    std::fill_n (stuffed, filterSamples, T (0));
    const auto sourceSamples = filterSamples / factor;

    for (int k = 0; k < sourceSamples; ++k)
        stuffed[k * factor] = source[k];

    interpolators[channel]->process (stuffed, destination, filterSamples);
}

// A run that is not a multiple of the factor keeps only its first filterSamples / factor samples: that is all the
// processors are given, and the processing-rate arrays are sized for exactly that many.
template <typename T>
void FIRResamplingWrapperBase<T>::decimate (const T* source, int filterSamples, int channel, T* destination) noexcept
{
    if (! referenceFilters)
    {
        directDecimators[channel].decimate (source, filterSamples, destination);
        return;
    }

    // The filter produces the full count while destination has room only for the kept samples,
    // hence the detour through staging. With 5 samples at factor 2, all 5 pass through the filter
    // and the results at 0 and 2 are kept.
    auto* filtered = staging.getData();
    decimators[channel]->process (source, filtered, filterSamples);
    const auto keptSamples = filterSamples / factor;

    for (int k = 0; k < keptSamples; ++k)
        destination[k] = filtered[k * factor];
}

template <typename T>
void FIRResamplingWrapperBase<T>::runChannel (const T* in, T* out, int numSamples, int channel,
                                              Processor& processor) noexcept
{
    // The channel number selects the work arrays and the filters, whose history must stay with one
    // channel. The input is taken into its own array before out is written, so in and out may be
    // the same buffer.
    auto* input = inputs[channel].getData();
    auto* output = outputs[channel].getData();
    enterProcessingRate (in, numSamples, channel, input);
    processor.runMono (input, output, toProcessingSamples (numSamples));
    leaveProcessingRate (output, numSamples, channel, out);
}

template <typename T>
void FIRResamplingWrapperBase<T>::processMono (const T* in, T* out, int numSamples)
{
    // Audio calls need processors[0] to be installed; unlike the setting hooks, they do not test
    // for null.
    if (factor == 1)
    {
        processors[0]->runMono (in, out, numSamples);
        return;
    }

    runChannel (in, out, numSamples, 0, *processors[0]);
}

template <typename T>
void FIRResamplingWrapperBase<T>::processMonoToStereo (const T* in, T* outL, T* outR, int numSamples)
{
    if (monoToStereoRoute == MonoToStereoRoute::monoThenCopy)
    {
        // processMono handles factor 1 as well, so this route needs no separate case for it.
        processMono (in, outL, numSamples);
        copyIfDistinct (outL, outR, numSamples);
        return;
    }

    if (factor == 1)
    {
        processors[0]->runMonoToStereo (in, outL, outR, numSamples);
        return;
    }

    // The single input is converted once, through channel 0. The two outputs differ and each goes
    // back through the filter of its own channel. Since the input has been read by then, outL or
    // outR may be the same buffer as in.
    enterProcessingRate (in, numSamples, 0, inputs[0].getData());
    processors[0]->runMonoToStereo (inputs[0].getData(), outputs[0].getData(), outputs[1].getData(),
                                    toProcessingSamples (numSamples));
    leaveProcessingRate (outputs[0].getData(), numSamples, 0, outL);
    leaveProcessingRate (outputs[1].getData(), numSamples, 1, outR);
}

template <typename T>
void FIRResamplingWrapperBase<T>::processStereo (const T* inL, const T* inR, T* outL, T* outR, int numSamples)
{
    if (stereoRoute == StereoRoute::trueStereo)
    {
        if (factor == 1)
        {
            processors[0]->runStereo (inL, inR, outL, outR, numSamples);
            return;
        }

        // Both inputs are converted before either output is written, so with a factor above 1 the
        // outputs may share buffers with the inputs in any pairing.
        enterProcessingRate (inL, numSamples, 0, inputs[0].getData());
        enterProcessingRate (inR, numSamples, 1, inputs[1].getData());
        processors[0]->runStereo (inputs[0].getData(), inputs[1].getData(), outputs[0].getData(), outputs[1].getData(),
                                  toProcessingSamples (numSamples));
        leaveProcessingRate (outputs[0].getData(), numSamples, 0, outL);
        leaveProcessingRate (outputs[1].getData(), numSamples, 1, outR);
        return;
    }

    // From here on each channel has its own mono processor, so processors[1] must be installed
    // too.
    if (factor == 1)
    {
        processors[0]->runMono (inL, outL, numSamples);
        processors[1]->runMono (inR, outR, numSamples);
        return;
    }

    // The left channel is finished, outL included, before inR is read, so on this route outL must
    // not be the same buffer as inR.
    runChannel (inL, outL, numSamples, 0, *processors[0]);
    runChannel (inR, outR, numSamples, 1, *processors[1]);
}

// The undersampler builds on the float version and the oversampler on the double one.
template class FIRResamplingWrapperBase<float>;
template class FIRResamplingWrapperBase<double>;
} // namespace Sorvik
