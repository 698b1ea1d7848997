#pragma once

#include "BusCompressorModel.h"

namespace Sorvik
{
/**
    "SSL Compressor": the bus model of the compressor family. A feed-forward compressor on the mean square of the
    side chain, with a soft knee and a slew-limited gain; its "Ratio" runs past infinity into negative ratios and
    its "Auto Release" picks one of three averaging times in place of the manual attack and release.
*/
class CompressorSSLModel : public BusCompressorModel
{
public:
    CompressorSSLModel();
    ~CompressorSSLModel() override;

    void parameterChanged (int index, float normalisedValue) override;

private:
    void updateBallistics() override;
};
} // namespace Sorvik
