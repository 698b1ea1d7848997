#pragma once

#include "KestruneCompressorModel.h"

namespace Sorvik
{
/** "1176 Compressor": the FET model of the compressor family, with its own names and ranges on the shared index plan.
 */
class Compressor1176Model : public KestruneCompressorModel
{
public:
    Compressor1176Model();
    ~Compressor1176Model() override;

    double getGainLeft() override;
    double getGainRight() override;
};
} // namespace Sorvik
