#pragma once

#include "BusCompressorModel.h"

namespace Sorvik
{
/**
    "Captra Compressor": a compressor measured and fitted from the user's own hardware. It runs the bus model's
    gain computer, but every constant the bus model fixes is a parameter here, so that a capture can set each of
    them: the detector's averaging time ("SmoothingParam") and, for attack and release, the slew rate and the
    proportional time constant, each the control's time divided by its fitted "InvRatio" value. A capture arrives
    only as these parameter values; there is no other loading path.
*/
class CompressorCaptraModel : public BusCompressorModel
{
public:
    CompressorCaptraModel();
    ~CompressorCaptraModel() override;

    void parameterChanged (int index, float normalisedValue) override;

private:
    void updateBallistics() override;
};
} // namespace Sorvik
