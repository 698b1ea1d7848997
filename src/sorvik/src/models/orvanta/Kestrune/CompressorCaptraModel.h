#pragma once

#include "KestruneCompressorModel.h"

namespace Sorvik
{
/** "Captra Compressor": the captured model of the compressor family, with its own names and ranges on the shared index
 * plan. */
class CompressorCaptraModel : public KestruneCompressorModel
{
public:
    CompressorCaptraModel();
    ~CompressorCaptraModel() override;

    double getGainLeft() override;
    double getGainRight() override;
};
} // namespace Sorvik
