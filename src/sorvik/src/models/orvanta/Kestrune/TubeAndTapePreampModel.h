#pragma once

#include "KestrunePreampModel.h"

namespace Sorvik
{
/** "Tube and Tape Preamp": the mono preamp model of the colour slot's first entry. Reports no latency. */
class TubeAndTapePreampModel : public KestrunePreampModel
{
public:
    explicit TubeAndTapePreampModel (float maximumSampleRate);
    ~TubeAndTapePreampModel() override;

    void parameterChanged (int index, float normalisedValue) override;

protected:
    using AudioProcessor::processMono;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;
};
} // namespace Sorvik
