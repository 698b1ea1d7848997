#pragma once

#include "dsp/ProgrammableSpecializedAudioProcessor.h"

namespace Sorvik
{
/**
    "LoFi Processor": the lo-fi module, 7 parameters: 0 Status, 1 Quality, 2 Anti-Aliasing, 3 Bits, 4 Resolution,
    5 Resolution Type, 6 Mix.

    It reports one sample of latency, processing or bypassed, and delays the signal by exactly that one sample
    in both cases, so the chain's compensation holds whichever way it is switched.
*/
class KestruneLofiProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 7;

    KestruneLofiProcessor();
    ~KestruneLofiProcessor() override;

    float getProcessingLatency() override;
    float getBypassLatency() override;

    void parameterChanged (int index, float normalisedValue) override;

protected:
    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;
    using AudioProcessor::bypassMono;
    using AudioProcessor::bypassStereo;

    void bypassMono (const double* in, double* out, int numSamples) override;
    void bypassStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

private:
    void delayChannel (int channel, const double* in, double* out, int numSamples) noexcept;

    // The one-sample delay of each channel.
    double lastSample[2] { 0.0, 0.0 };
};
} // namespace Sorvik
