#pragma once

#include "ProgrammableSpecializedAudioProcessor.h"
#include "dsp/buffers/TemporaryBufferHolder.h"

#include <memory>

namespace Sorvik
{
/**
    One stereo processor made of two mono ones: `left` runs the left channel (and the only channel of the mono
    layouts), `right` the right channel.

    To its owner it looks like a single processor. It takes the left processor's modes, layout, parameters and
    metadata as its own when built, and from then on every change made to it (modes, tempo, layout, rate, block
    size, parameters, defaults, ranges, metadata) reaches both inner processors, while the left one answers the
    questions (listening, latency, validation). Each inner processor is called through its own entries, so its
    own mode applies.

    The one-to-two layouts read a single input twice, and the left processor may be writing that very buffer in
    place; `monoScratch` keeps a copy of the input for the right processor. A subclass that never needs those
    layouts may clear `monoScratchEnabled` in its constructor; the wrapper then keeps no copy and refuses them.
*/
template <typename T>
class SpecializedAudioProcessorStereoWrapper : public ProgrammableSpecializedAudioProcessor<T>
{
public:
    using Inner = ProgrammableSpecializedAudioProcessor<T>;

    /** Takes ownership of both processors; neither may be null. */
    SpecializedAudioProcessorStereoWrapper (std::unique_ptr<Inner> leftProcessor,
                                            std::unique_ptr<Inner> rightProcessor);
    ~SpecializedAudioProcessorStereoWrapper() override;

    Inner& getLeft() const noexcept
    {
        return *left;
    }
    Inner& getRight() const noexcept
    {
        return *right;
    }
    const TemporaryBufferHolder<T, 1>& getMonoScratch() const noexcept
    {
        return monoScratch;
    }
    bool isMonoScratchEnabled() const noexcept
    {
        return monoScratchEnabled;
    }

    //==============================================================================
    bool supportsChannelLayout (int layout) override;
    bool isListening() override;
    float getProcessingLatency() override;

    OperationResult validateParameterChange (int index, float normalisedValue) override;
    OperationResult validateMetadataChange (const std::string& key, const nlohmann::json& value) override;
    void parameterChanged (int index, float normalisedValue) override;
    void parameterDefaultChanged (int index, float normalisedValue) override;
    void parameterRangeChanged (int index, const ProgrammableComponent::Range& range) override;
    void defaultsStored() override;
    void setProperty (const std::string& key, const nlohmann::json& value) override;

protected:
    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void tempoChanged (float newTempo) override;
    void processingModeChanged (int mode) override;
    void secondaryModeChanged (int mode) override;
    void channelLayoutChanged (int layout) override;

    using AudioProcessor::processMono;
    using AudioProcessor::processMonoToDualMono;
    using AudioProcessor::processMonoToStereo;
    using AudioProcessor::processStereo;
    using AudioProcessor::processStereoVariant;

    void processMono (const T* in, T* out, int numSamples) override;
    void processMonoToDualMono (const T* in, T* outL, T* outR, int numSamples) override;
    void processMonoToStereo (const T* in, T* outL, T* outR, int numSamples) override;
    void processStereo (const T* inL, const T* inR, T* outL, T* outR, int numSamples) override;
    void processStereoVariant (const T* inL, const T* inR, T* outL, T* outR, int numSamples) override;

    std::unique_ptr<Inner> left;
    std::unique_ptr<Inner> right;
    TemporaryBufferHolder<T, 1> monoScratch { 512 };
    bool monoScratchEnabled = true;
};

extern template class SpecializedAudioProcessorStereoWrapper<float>;
extern template class SpecializedAudioProcessorStereoWrapper<double>;
} // namespace Sorvik
