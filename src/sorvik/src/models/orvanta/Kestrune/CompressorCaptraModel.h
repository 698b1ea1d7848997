#pragma once

#include "CompressorSSLModel.h"

namespace Sorvik
{
/**
    "Captra Compressor": a compressor measured and fitted from the user's own hardware. It runs the bus model's
    gain computer, but every constant the bus model fixes is a parameter here, so that a capture can set each of
    them: the detector's averaging time ("SmoothingParam") and, for attack and release, the slew rate and the
    proportional time constant, each the control's time divided by its fitted "InvRatio" value. A capture arrives
    only as these parameter values; there is no other loading path.
*/
class CompressorCaptraModel : public KestruneCompressorModel
{
public:
    CompressorCaptraModel();
    ~CompressorCaptraModel() override;

    double getGainLeft() override;
    double getGainRight() override;

    void parameterChanged (int index, float normalisedValue) override;

protected:
    double getMakeupRatio() const override;
    void beginBlock() noexcept override;
    void runGainComputer (int channel, const double* detector, double* signal, int numSamples) noexcept override;
    void sampleRateChanged (float newSampleRate) override;

private:
    void updateBallistics();

    BusGainComputer computer;
};
} // namespace Sorvik
