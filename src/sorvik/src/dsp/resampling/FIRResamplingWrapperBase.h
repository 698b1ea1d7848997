#pragma once

#include "FIRFilterSettings.h"
#include "HalfbandFIRFilter.h"
#include "core/containers/HeapBlock.h"
#include "core/containers/OwnedPointersArray.h"
#include "core/containers/Uncopyable.h"
#include "dsp/convolution/FFTConvolver.h"
#include "dsp/processors/SpecializedAudioProcessor.h"
#include "dsp/simd/InstructionSet.h"

#include <memory>
#include <vector>

namespace Sorvik
{
/**
    What the FIR over- and undersampling wrappers share: processors run at a rate `factor` times away from the
    host rate, reached and left through linear-phase half-band filters applied by zero-latency FFT convolvers, one
    interpolator and one decimator per channel. The filters are designed once, for factor 2, and never redesigned;
    at factor 1 every call goes straight to the processors and the filters are not fed at all.

    The filters run in direct polyphase form (HalfbandFIRFilter), which gives the convolvers' outputs up to
    rounding at a fraction of their cost, most of all for short blocks; the convolvers stay as the reference
    (setUsesReferenceFilters) and take over for a design that is not a 4k + 1-tap half-band.

    The wrapped processors live entirely at the processing rate: their rate, block size and latency are in
    processing-rate samples. Everything a processing call needs is sized by `setMaximumBlockSize` and `setFactor`,
    never inside the call. A subclass says which way the rate goes: how host rates, block sizes and latencies map
    to the processing rate, how many filter-rate samples the staging array needs, and which filter takes a channel
    into the processing rate and which brings it back.
*/
template <typename T>
class FIRResamplingWrapperBase : public SpecializedAudioProcessor<T>, public Uncopyable
{
public:
    using Processor = SpecializedAudioProcessor<T>;
    using Convolver = FFTConvolver<T, InstructionSet::Vector128>;

    ~FIRResamplingWrapperBase() override;

    /** The wrapped processors, owned. With one stereo-capable processor only element 0 is used; the dual-mono
        route uses elements 0 and 1. Call selectRoutes after installing. */
    OwnedPointersArray<Processor>& getProcessors() noexcept
    {
        return processors;
    }

    /** Chooses how the one-to-two and stereo calls are run from the channel counts of the installed processor. */
    void selectRoutes (const AudioProcessor& installed);

    /** Changes the rate ratio (1 to getMaxFactor(); anything else is ignored). Prepares the buffers and the
        processors for the new processing rate and resets; the owner then sets the wrapper's sample rate. */
    void setFactor (int newFactor);

    /** The ratio and the host rate in one step: the processors are prepared once, at the new processing rate,
        instead of at the old host rate times the new factor first. A factor outside 1 to getMaxFactor() is
        ignored; the rate is set all the same. */
    void setFactorAndSampleRate (int newFactor, float newSampleRate);

    /** Makes the four processing-rate arrays hold at least m samples and `staging` at least the filter-rate
        samples of a block of m processing-rate samples; nothing shrinks and whatever grows is zeroed. */
    void growWorkBuffers (int numSamples);

    int getFactor() const noexcept
    {
        return factor;
    }
    int getMaxFactor() const noexcept
    {
        return maxFactor;
    }
    int getFIRLatency() const noexcept
    {
        return firLatency;
    }
    int getWorkCapacity() const noexcept
    {
        return workCapacity;
    }

    float getProcessingLatency() override;

    /** True: the FFT convolvers filter, as the reference for the direct filters. Either path starts from an empty
        history when chosen; not while a processing call runs. Without a direct form the convolvers always run.
        The convolvers are built when first chosen: a wrapper that never runs them keeps no spectra. */
    void setUsesReferenceFilters (bool shouldUse);
    bool usesReferenceFilters() const noexcept
    {
        return referenceFilters;
    }

    /** The direct filters' vectors: AVX2 with FMA where the CPU has them (the default), or SSE2 throughout. */
    void setUsesWideVectors (bool shouldUse) noexcept;

protected:
    static constexpr int maxFactor = 2;

    /** `filterRateMultiple` is the filters' rate as a multiple of the host rate at the factor they are designed
        for; their group delay is divided by it to give `firLatency` in host samples. */
    FIRResamplingWrapperBase (const FIRFilterSettings& settings, float initialSampleRate, int filterRateMultiple);

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void tempoChanged (float newTempo) override;

    using AudioProcessor::processMono;
    using AudioProcessor::processMonoToStereo;
    using AudioProcessor::processStereo;

    void processMono (const T* in, T* out, int numSamples) override;
    void processMonoToStereo (const T* in, T* outL, T* outR, int numSamples) override;
    void processStereo (const T* inL, const T* inR, T* outL, T* outR, int numSamples) override;

    /** Zero-stuffs the first filterSamples / factor samples of source into filterSamples and filters them with
        the channel's interpolator. */
    void interpolate (const T* source, int filterSamples, int channel, T* destination) noexcept;

    /** Called once the processors have been given a new rate, block size or factor, off the audio thread. */
    virtual void processorsPrepared()
    {
    }

    /** The first processor's latency, in processing-rate samples (0 without one). */
    float getProcessorLatency();

    /** Filters filterSamples with the channel's decimator and keeps every factor-th of them. */
    void decimate (const T* source, int filterSamples, int channel, T* destination) noexcept;

private:
    enum class MonoToStereoRoute
    {
        monoThenCopy,
        trueMonoToStereo
    };

    enum class StereoRoute
    {
        dualMono,
        trueStereo
    };

    virtual float toProcessingRate (float hostRate) const noexcept = 0;
    virtual int toProcessingSamples (int hostSamples) const noexcept = 0;
    virtual float toHostSamples (float processingSamples) const noexcept = 0;
    virtual int toStagingSamples (int processingSamples) const noexcept = 0;

    /** Brings numSamples host-rate samples of one channel to the processing rate, into destination. */
    virtual void enterProcessingRate (const T* in, int numSamples, int channel, T* destination) noexcept = 0;

    /** Brings the processing-rate samples of a host block of numSamples back to the host rate, into out. The source
        is the wrapper's own work array, which this may change. */
    virtual void leaveProcessingRate (T* source, int numSamples, int channel, T* out) noexcept = 0;

    void runChannel (const T* in, T* out, int numSamples, int channel, Processor& processor) noexcept;

    /** The four reference convolvers with the designed taps, at the block size set last. */
    void buildReferenceConvolvers();

    int factor = maxFactor;
    int firLatency = 0;
    int workCapacity = 0;
    int stagingCapacity = 0;
    HeapBlock<T> staging;
    HeapBlock<T> inputs[2];
    HeapBlock<T> outputs[2];
    std::vector<T> interpolationTaps, decimationTaps;
    std::unique_ptr<Convolver> interpolators[2];
    std::unique_ptr<Convolver> decimators[2];
    int referenceBlockSize = Convolver::defaultImpulseLength; // a new convolver's own, until one is set
    HalfbandFIRFilter<T> directInterpolators[2];
    HalfbandFIRFilter<T> directDecimators[2];
    bool referenceFilters = false;
    OwnedPointersArray<Processor> processors { 2 };
    MonoToStereoRoute monoToStereoRoute = MonoToStereoRoute::monoThenCopy;
    StereoRoute stereoRoute = StereoRoute::dualMono;
};

extern template class FIRResamplingWrapperBase<float>;
extern template class FIRResamplingWrapperBase<double>;
} // namespace Sorvik
