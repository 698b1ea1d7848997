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
    Runs its processors at `factor` times the host rate: zero-stuff, interpolate, process, decimate, keep every
    `factor`-th sample.

    Both filters are linear-phase half-bands applied by zero-latency FFT convolvers, so the only latency added
    is their group delay (`firLatency`, in host samples). They are designed once, for factor 2, and never
    redesigned; at factor 1 every call goes straight to the processors and the filters are not fed at all.

    The wrapped processors live entirely at the processing rate: their rate, block size and latency are in
    processing-rate samples. Everything a processing call needs is sized by `setMaximumBlockSize` and
    `setFactor`, never inside the call.
*/
class FFTConvolutionFIROversamplerWrapper : public SpecializedAudioProcessor<double>, public Uncopyable
{
public:
    using Processor = SpecializedAudioProcessor<double>;
    using Convolver = FFTConvolver<double, InstructionSet::Vector128>;

    FFTConvolutionFIROversamplerWrapper (const FIRFilterSettings& settings, float initialSampleRate);
    ~FFTConvolutionFIROversamplerWrapper() override;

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

    /** Makes the five work arrays hold at least m samples; they never shrink and are zeroed when they grow. */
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

    void processMono (const double* in, double* out, int numSamples) override;
    void processMonoToStereo (const double* in, double* outL, double* outR, int numSamples) override;
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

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

    void interpolate (const double* in, int numSamples, Convolver& interpolator, double* destination) noexcept;
    void decimate (const double* source, int numSamples, Convolver& decimator, double* out) noexcept;

    int maxFactor = 2;
    int factor = 2;
    int firLatency = 0;
    int workCapacity = 0;
    HeapBlock<double> staging;
    HeapBlock<double> inputL;
    HeapBlock<double> inputR;
    HeapBlock<double> outputL;
    HeapBlock<double> outputR;
    Convolver interpolatorL;
    Convolver decimatorL;
    Convolver interpolatorR;
    Convolver decimatorR;
    OwnedPointersArray<Processor> processors { 2 };
    MonoToStereoRoute monoToStereoRoute = MonoToStereoRoute::monoThenCopy;
    StereoRoute stereoRoute = StereoRoute::dualMono;
};
} // namespace Sorvik
