#pragma once

#include "FIRResamplingWrapperBase.h"

namespace Sorvik
{
/**
    Runs its processors at `factor` times the host rate: zero-stuff, interpolate, process, decimate, keep every
    `factor`-th sample.

    Both filters run at the processing rate; their group delay (`firLatency`) is given in host samples.
*/
class FFTConvolutionFIROversamplerWrapper : public FIRResamplingWrapperBase<double>
{
public:
    FFTConvolutionFIROversamplerWrapper (const FIRFilterSettings& settings, float initialSampleRate);

private:
    float toProcessingRate (float hostRate) const noexcept override;
    int toProcessingSamples (int hostSamples) const noexcept override;
    float toHostSamples (float processingSamples) const noexcept override;
    int toStagingSamples (int processingSamples) const noexcept override;
    void enterProcessingRate (const double* in, int numSamples, int channel, double* destination) noexcept override;
    void leaveProcessingRate (const double* source, int numSamples, int channel, double* out) noexcept override;
};
} // namespace Sorvik
