/*
 * Presents two mono processors as one stereo processor by handing each setting change and audio
 * call on to them. The constructor first copies the left processor's modes, layout, parameters and
 * metadata into the wrapper; after that the change hooks pass new values to left and then right.
 * Audio calls split by layout: the mono and dual-mono ones run the left processor alone, while
 * mono-to-stereo and stereo run both, one after the other. The state shared between the calls is
 * the mono scratch buffer, which the block size hook must have made large enough before a
 * mono-to-stereo block arrives.
 */
#include "SpecializedAudioProcessorStereoWrapper.h"

#include <algorithm>

namespace Sorvik
{
// The base class is initialised before the members, so leftProcessor still holds its object when
// its rate, name and parameter count are read; the move into left comes afterwards. Both pointers
// are dereferenced without a check.
template <typename T>
SpecializedAudioProcessorStereoWrapper<T>::SpecializedAudioProcessorStereoWrapper (
    std::unique_ptr<Inner> leftProcessor, std::unique_ptr<Inner> rightProcessor)
    : Inner (leftProcessor->getSampleRate(), leftProcessor->getComponentName(), leftProcessor->getNumParameters())
    , left (std::move (leftProcessor))
    , right (std::move (rightProcessor))
{
    // Read before adopting anything: adopting a mode re-announces the wrapper's current layout to both inner
    // processors, which would overwrite the left one's layout before it is copied.
    const auto leftMode = left->getProcessingMode();
    const auto leftSecondaryMode = left->getSecondaryMode();
    const auto leftLayout = left->getChannelLayout();

    // These setters reach the wrapper's own change hooks, which use left and right, so they can be
    // called only now that both members are set. The right processor thereby takes over the left
    // one's modes and layout.
    this->setProcessingMode (leftMode);
    this->setSecondaryMode (leftSecondaryMode);
    this->setChannelLayout (leftLayout);

    // Parameters are added under the same index they have in the left processor, because the hooks
    // later forward an index unchanged.
    for (int i = 0; i < left->getNumParameters(); ++i)
        this->addParameter (i, left->getParameter (i).name, left->getParameterRange (i), left->getParameterDefault (i));

    for (const auto& [key, entry] : left->getMetadata())
        this->addMetadata (key, entry.value);

    this->notifyAll();
}

template <typename T>
SpecializedAudioProcessorStereoWrapper<T>::~SpecializedAudioProcessorStereoWrapper()
{
    // The right processor is destroyed first, then the left, and both go before the scratch buffer
    // and the base class.
    right.reset();
    left.reset();
}

//==============================================================================
template <typename T>
bool SpecializedAudioProcessorStereoWrapper<T>::supportsChannelLayout (int layout)
{
    // Both refused layouts feed one input to two outputs. With the scratch enabled, the base class
    // alone decides.
    if (! monoScratchEnabled && (layout == ChannelLayout::MonoToDualMono || layout == ChannelLayout::MonoToStereo))
        return false;

    return Inner::supportsChannelLayout (layout);
}

template <typename T>
bool SpecializedAudioProcessorStereoWrapper<T>::isListening()
{
    return left->isListening();
}

template <typename T>
float SpecializedAudioProcessorStereoWrapper<T>::getProcessingLatency()
{
    // The right processor's latency is not read, so the pair should have equal latencies for this
    // figure to hold for both channels.
    return left->getLatency();
}

template <typename T>
OperationResult SpecializedAudioProcessorStereoWrapper<T>::validateParameterChange (int index, float normalisedValue)
{
    // Only the left processor judges a change, yet parameterChanged applies it to both, so the
    // right one should accept the same values.
    return left->validateParameterChange (index, normalisedValue);
}

template <typename T>
OperationResult SpecializedAudioProcessorStereoWrapper<T>::validateMetadataChange (const std::string& key,
                                                                                   const nlohmann::json& value)
{
    return left->validateMetadataChange (key, value);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::parameterChanged (int index, float normalisedValue)
{
    // The same index and normalised value go to both sides. This relies on the two processors
    // having their parameters in the same order and with the same ranges; otherwise one change
    // would mean different things left and right.
    left->setParameterValue (index, normalisedValue);
    right->setParameterValue (index, normalisedValue);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::parameterDefaultChanged (int index, float normalisedValue)
{
    left->setParameterDefault (index, normalisedValue);
    right->setParameterDefault (index, normalisedValue);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::parameterRangeChanged (int index,
                                                                       const ProgrammableComponent::Range& range)
{
    left->setParameterRange (index, range);
    right->setParameterRange (index, range);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::defaultsStored()
{
    left->storeAsDefaults();
    right->storeAsDefaults();
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::setProperty (const std::string& key, const nlohmann::json& value)
{
    left->setMetadataValue (key, value);
    right->setMetadataValue (key, value);
}

//==============================================================================
template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::sampleRateChanged (float newSampleRate)
{
    left->setSampleRate (newSampleRate);
    right->setSampleRate (newSampleRate);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    left->setMaximumBlockSize (newMaximumBlockSize);
    right->setMaximumBlockSize (newMaximumBlockSize);

    // A mono-to-stereo block copies its whole input into this buffer, so it has to grow with the
    // block size. The flag is tested here because a subclass may have cleared it after this class
    // was constructed.
    if (monoScratchEnabled)
        monoScratch.allocate (newMaximumBlockSize);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::resetState()
{
    left->reset();
    right->reset();
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::tempoChanged (float newTempo)
{
    left->setTempo (newTempo);
    right->setTempo (newTempo);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::processingModeChanged (int mode)
{
    left->setProcessingMode (mode);
    right->setProcessingMode (mode);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::secondaryModeChanged (int mode)
{
    left->setSecondaryMode (mode);
    right->setSecondaryMode (mode);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::channelLayoutChanged (int layout)
{
    left->setChannelLayout (layout);
    right->setChannelLayout (layout);
}

//==============================================================================
template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::processMono (const T* in, T* out, int numSamples)
{
    // The right processor is not run, so its internal state stands still while mono blocks are
    // played.
    left->runMono (in, out, numSamples);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::processMonoToDualMono (const T* in, T* outL, T* outR, int numSamples)
{
    left->runMono (in, outL, numSamples);

    // When both outputs are the same buffer the result is already in place, and copying a range
    // onto itself is not allowed for std::copy_n.
    if (outR != outL)
        std::copy_n (outL, numSamples, outR);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::processMonoToStereo (const T* in, T* outL, T* outR, int numSamples)
{
    if (monoScratchEnabled)
    {
        // The copy has to be taken before the left processor runs. If outL is the same buffer as
        // in, the left run replaces the input with processed samples, and the right processor
        // would then be fed the left channel's output.
        auto* copy = monoScratch.getBuffer (0);
        std::copy_n (in, numSamples, copy);
        left->runMono (in, outL, numSamples);
        right->runMono (copy, outR, numSamples);
        return;
    }

    // Without a copy the layout is refused, but a direct call still gets both channels from the unprocessed
    // input as long as one output leaves the input alone: run first whichever side does not overwrite it.
    if (outR == in)
    {
        left->runMono (in, outL, numSamples);
        right->runMono (in, outR, numSamples);
    }
    else
    {
        // This order covers outL == in: the right processor reads the untouched input first, and
        // the left one then overwrites it.
        right->runMono (in, outR, numSamples);
        left->runMono (in, outL, numSamples);
    }
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::processStereo (const T* inL, const T* inR, T* outL, T* outR,
                                                               int numSamples)
{
    // The left channel is written completely before the right input is read, so outL must not be
    // the same buffer as inR. Each channel working in place on its own buffer does not disturb the
    // other.
    left->runMono (inL, outL, numSamples);
    right->runMono (inR, outR, numSamples);
}

template <typename T>
void SpecializedAudioProcessorStereoWrapper<T>::processStereoVariant (const T* inL, const T* inR, T* outL, T* outR,
                                                                      int numSamples)
{
    processStereo (inL, inR, outL, outR, numSamples);
}

// The member definitions live in this unit and the header declares these two instantiations
// extern, so another sample type would need its own line here.
template class SpecializedAudioProcessorStereoWrapper<float>;
template class SpecializedAudioProcessorStereoWrapper<double>;
} // namespace Sorvik
