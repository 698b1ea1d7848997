#pragma once

#include "KestruneEqModel.h"

namespace Sorvik
{
/**
    "Studio Eq": a mono three-band EQ with high- and low-pass, 30 parameters.

    Index plan the chain relies on: 0 Status; 1-4 high-pass Status, Solo, Frequency, Slope; 5-19 bands 1 to 3,
    each Status, Solo, Frequency, Gain, Bandwidth; 20-23 low-pass Status, Solo, Frequency, Slope; 24-26 the band
    shapes; 27-29 the band slopes.
*/
class StudioEqModel : public KestruneEqModel
{
public:
    static constexpr int numParameters = 30;

    StudioEqModel();
    ~StudioEqModel() override;

    void getResponseCurve (unsigned elementIndex, const std::vector<float>& frequencies,
                           std::vector<float>& output) override;

    /** True while a solo switch (2, 6, 11, 16 or 21) is on: the chain stops after this EQ so it can be heard
        alone. */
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
