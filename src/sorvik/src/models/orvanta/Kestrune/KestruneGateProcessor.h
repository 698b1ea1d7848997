#pragma once

#include "dsp/ProgrammableSpecializedAudioProcessor.h"

namespace Sorvik
{
/**
    "Gate Processor": the gate module, 7 parameters: 0 Status, 1 Attack, 2 Hold, 3 Release, 4 Threshold,
    5 Range, 6 Internal Sidechain Highpass Cutoff. Reports no latency.
*/
class KestruneGateProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 7;

    KestruneGateProcessor();
    ~KestruneGateProcessor() override;

    void parameterChanged (int index, float normalisedValue) override;

protected:
    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;
};
} // namespace Sorvik
