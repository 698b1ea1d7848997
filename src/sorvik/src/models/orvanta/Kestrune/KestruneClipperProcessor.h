#pragma once

#include "dsp/ProgrammableSpecializedAudioProcessor.h"

namespace Sorvik
{
/**
    "Clipper": the mono clipper, two per stereo wrapper in the chain. 4 parameters: 0 Status, then 1-3 Ceiling,
    Softness and OutputGain as the chain addresses them.
*/
class KestruneClipperProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 4;

    KestruneClipperProcessor();
    ~KestruneClipperProcessor() override;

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
