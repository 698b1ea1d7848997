#pragma once

#include "KestruneCompressorModel.h"

namespace Sorvik
{
/** "SSL Compressor": the bus model of the compressor family, with its own names and ranges on the shared index plan. */
class CompressorSSLModel : public KestruneCompressorModel
{
public:
    CompressorSSLModel();
    ~CompressorSSLModel() override;

    double getGainLeft() override;
    double getGainRight() override;
};
} // namespace Sorvik
