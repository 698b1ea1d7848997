#pragma once

#include "core/HeapBlock.h"
#include "core/OwnedPointersArray.h"
#include "core/Uncopyable.h"
#include "dsp/FFTConvolver.h"
#include "dsp/FIRFilterSettings.h"
#include "dsp/InstructionSet.h"
#include "dsp/SpecializedAudioProcessor.h"

namespace Sorvik
{
/**
    Runs its processors at the host rate divided by `factor`: decimate (anti-aliasing filter, keep every
    `factor`-th sample), process, zero-stuff and interpolate back up.

    Both filters are linear-phase half-bands applied by zero-latency FFT convolvers at the host rate, so the only
    latency added is their group delay (`firLatency`, in host samples). They are designed once, for factor 2, and
    never redesigned; at factor 1 every call goes straight to the processors and the filters are not fed at all.

    The wrapped processors live entirely at the processing rate: their rate, block size and latency are in
    processing-rate samples. Blocks are expected to be multiples of `factor`; the processors then get exactly
    n / factor samples. Everything a processing call needs is sized by `setMaximumBlockSize` and `setFactor`,
    never inside the call.
*/
class FFTConvolutionFIRUndersamplerWrapper : public SpecializedAudioProcessor<float>, public Uncopyable
{
public:
    using Processor = SpecializedAudioProcessor<float>;
    using Convolver = FFTConvolver<float, InstructionSet::Vector128>;

    /** Built at 44100 Hz with DefaultFIRFilterSettings. */
    FFTConvolutionFIRUndersamplerWrapper();
    ~FFTConvolutionFIRUndersamplerWrapper() override;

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

    /** Makes the four processing-rate arrays hold at least m samples and `staging` at least the host-rate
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

protected:
    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void tempoChanged (float newTempo) override;

    using AudioProcessor::processMono;
    using AudioProcessor::processMonoToStereo;
    using AudioProcessor::processStereo;

    void processMono (const float* in, float* out, int numSamples) override;
    void processMonoToStereo (const float* in, float* outL, float* outR, int numSamples) override;
    void processStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples) override;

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

    int decimate (const float* in, int numSamples, Convolver& decimator, float* destination) noexcept;
    void interpolate (const float* source, int numSamples, Convolver& interpolator, float* out) noexcept;
    void runChannel (const float* in, float* out, int numSamples, Convolver& decimator, Convolver& interpolator,
                     Processor& processor, float* input, float* output) noexcept;

    int maxFactor = 2;
    int factor = 2;
    int firLatency = 0;
    int workCapacity = 0;
    int stagingCapacity = 0;
    HeapBlock<float> staging;
    HeapBlock<float> inputL;
    HeapBlock<float> inputR;
    HeapBlock<float> outputL;
    HeapBlock<float> outputR;
    Convolver interpolatorL;
    Convolver decimatorL;
    Convolver interpolatorR;
    Convolver decimatorR;
    OwnedPointersArray<Processor> processors { 2 };
    MonoToStereoRoute monoToStereoRoute = MonoToStereoRoute::monoThenCopy;
    StereoRoute stereoRoute = StereoRoute::dualMono;
};
} // namespace Sorvik
