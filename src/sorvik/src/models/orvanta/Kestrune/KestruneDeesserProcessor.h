#pragma once

#include "dsp/ProgrammableSpecializedAudioProcessor.h"

namespace Sorvik
{
/**
    "Deesser": the de-esser module, 8 parameter slots: 0 Status, 1 Output Gain, 2 Threshold, 3 Mix, 4 Frequency,
    5 the listen switch; slots 6 and 7 (wideband and band-pass switches, driven by the chain) keep the
    component's default slots.
*/
class KestruneDeesserProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 8;
    static constexpr int listenIndex = 5;

    KestruneDeesserProcessor();
    ~KestruneDeesserProcessor() override;

    /** True while both the listen switch (5) and "Status" (0) are on: the chain then stops after the de-esser so
        the band it removes can be heard. */
    bool isListening() override;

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
