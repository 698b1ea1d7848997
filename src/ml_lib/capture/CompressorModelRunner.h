#pragma once

#include "capture/CompressorModel.h"

#include <memory>
#include <vector>

namespace Sorvik
{
/** Every caller feeds the compressor model in blocks of this many samples, which bounds its temporaries. */
inline constexpr int compressorModelBlockSize = 16384;

/**
    Runs the compressor model over a whole signal in blocks of 16384 samples with one coefficient record, so the
    result is that of one pass. Output and gain end with exactly the input's length; neither may share storage with
    the input. The record's states carry on from where they were and are left at the end of the signal.
*/
void runCompressorModel (std::unique_ptr<CompressorModelCoefficients>& coefficients, const std::vector<float>& input,
                         std::vector<float>& output, std::vector<float>& gain);
} // namespace Sorvik
