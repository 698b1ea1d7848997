#pragma once

#include "dsp/ProgrammableSpecializedAudioProcessor.h"

namespace Sorvik
{
/**
    "Transient Shaper": the transient designer module, 8 parameters (0 Status, 1 Output Gain, 2 Attack,
    3 Sustain, 4 Sidechain Filter, 5 Sidechain Filter Frequency, 6 Limiter, 7 Bandpass).
*/
class KestruneTransientDesignerProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 8;

    KestruneTransientDesignerProcessor();
    ~KestruneTransientDesignerProcessor() override;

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
