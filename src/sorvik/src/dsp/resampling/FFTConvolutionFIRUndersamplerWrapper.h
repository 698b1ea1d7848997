#pragma once

#include "FIRResamplingWrapperBase.h"

namespace Sorvik
{
/**
    Runs its processors at the host rate divided by `factor`: decimate (anti-aliasing filter, keep every
    `factor`-th sample), process, zero-stuff and interpolate back up.

    Both filters run at the host rate; their group delay is `firLatency`. Blocks are expected to be multiples of
    `factor`; the processors then get exactly n / factor samples.
*/
class FFTConvolutionFIRUndersamplerWrapper : public FIRResamplingWrapperBase<float>
{
public:
    /** Built at 44100 Hz with DefaultFIRFilterSettings. */
    FFTConvolutionFIRUndersamplerWrapper();

private:
    float toProcessingRate (float hostRate) const noexcept override;
    int toProcessingSamples (int hostSamples) const noexcept override;
    float toHostSamples (float processingSamples) const noexcept override;
    int toStagingSamples (int processingSamples) const noexcept override;
    void enterProcessingRate (const float* in, int numSamples, int channel, float* destination) noexcept override;
    void leaveProcessingRate (float* source, int numSamples, int channel, float* out) noexcept override;
};
} // namespace Sorvik
