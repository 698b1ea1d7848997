#pragma once

#include "FIRResamplingWrapperBase.h"

#include <atomic>

namespace Sorvik
{
/**
    Runs its processors at `factor` times the host rate: zero-stuff, interpolate, process, decimate, keep every
    `factor`-th sample.

    Both filters run at the processing rate; their group delay (`firLatency`) is given in host samples.

    Its latency is a whole number of host samples: when the first processor's latency is not a multiple of the
    factor, its output is delayed, before decimation, by the processing-rate samples that make it one. A host takes
    a latency in whole samples; without this pad a processor latency of 909 samples at twice the rate would leave
    the output half a sample after the latency reported for it, and a dry signal delayed by that latency half a
    sample ahead of the processed one. The pad follows the processor's latency as it is when the wrapper is
    prepared (rate, block size, factor), as a host's latency does.
*/
class FFTConvolutionFIROversamplerWrapper : public FIRResamplingWrapperBase<double>
{
public:
    FFTConvolutionFIROversamplerWrapper (const FIRFilterSettings& settings, float initialSampleRate);

    float getProcessingLatency() override;

    /** The processing-rate samples the output is delayed by to make the latency whole (0 to factor - 1). */
    int getWholeSamplePad() const noexcept
    {
        return wholeSamplePad.load (std::memory_order_relaxed);
    }

protected:
    void processorsPrepared() override;
    void resetState() override;

private:
    float toProcessingRate (float hostRate) const noexcept override;
    int toProcessingSamples (int hostSamples) const noexcept override;
    float toHostSamples (float processingSamples) const noexcept override;
    int toStagingSamples (int processingSamples) const noexcept override;
    void enterProcessingRate (const double* in, int numSamples, int channel, double* destination) noexcept override;
    void leaveProcessingRate (double* source, int numSamples, int channel, double* out) noexcept override;

    std::atomic<int> wholeSamplePad { 0 };
    double padHistory[2][maxFactor] = {};
};
} // namespace Sorvik
