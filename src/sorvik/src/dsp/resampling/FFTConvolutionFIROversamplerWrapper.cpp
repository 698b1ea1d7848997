/*
 * Raises audio to a multiple of the host rate for the processors and brings it back, adding a
 * short delay so that the total latency is a whole number of host samples. The base class drives
 * the block and calls in here for the rate conversions. The delay is worked out whenever the
 * processors have been prepared, is applied just before decimation, and keeps its waiting samples
 * per channel between blocks.
 */
#include "FFTConvolutionFIROversamplerWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Sorvik
{
// The last argument divides the summed filter peaks, which are counted at the processing rate, to
// give a latency in host samples.
FFTConvolutionFIROversamplerWrapper::FFTConvolutionFIROversamplerWrapper (const FIRFilterSettings& settings,
                                                                          float initialSampleRate)
    : FIRResamplingWrapperBase<double> (settings, initialSampleRate, maxFactor)
{
}

float FFTConvolutionFIROversamplerWrapper::getProcessingLatency()
{
    // At factor 1 blocks bypass leaveProcessingRate, so no pad is applied or counted.
    const auto pad = getFactor() == 1 ? 0 : getWholeSamplePad();
    return FIRResamplingWrapperBase<double>::getProcessingLatency() + toHostSamples (static_cast<float> (pad));
}

void FFTConvolutionFIROversamplerWrapper::processorsPrepared()
{
    const int f = getFactor();
    int pad = 0;

    if (f > 1)
    {
        // A fractional latency cannot be made whole by delaying; its whole part can.
        const auto whole = static_cast<long> (std::ceil (getProcessorLatency()));
        // With factor 2, a latency of 909 leaves remainder 1 and gives pad 1, making 910. For 910
        // the inner term is 2, and the outer modulo turns it into 0.
        pad = static_cast<int> ((f - whole % f) % f);
    }

    wholeSamplePad.store (pad, std::memory_order_relaxed);
}

void FFTConvolutionFIROversamplerWrapper::resetState()
{
    FIRResamplingWrapperBase<double>::resetState();

    // Otherwise samples from before the reset would lead the next block.
    for (auto& history : padHistory)
        std::fill (std::begin (history), std::end (history), 0.0);
}

//==============================================================================
float FFTConvolutionFIROversamplerWrapper::toProcessingRate (float hostRate) const noexcept
{
    return static_cast<float> (getFactor()) * hostRate;
}

int FFTConvolutionFIROversamplerWrapper::toProcessingSamples (int hostSamples) const noexcept
{
    return hostSamples * getFactor();
}

float FFTConvolutionFIROversamplerWrapper::toHostSamples (float processingSamples) const noexcept
{
    return processingSamples / static_cast<float> (getFactor());
}

// The filters run at the processing rate, so staging needs no more than the processing-rate arrays.
int FFTConvolutionFIROversamplerWrapper::toStagingSamples (int processingSamples) const noexcept
{
    return processingSamples;
}

void FFTConvolutionFIROversamplerWrapper::enterProcessingRate (const double* in, int numSamples, int channel,
                                                               double* destination) noexcept
{
    interpolate (in, numSamples * getFactor(), channel, destination);
}

void FFTConvolutionFIROversamplerWrapper::leaveProcessingRate (double* source, int numSamples, int channel,
                                                               double* out) noexcept
{
    const int processingSamples = numSamples * getFactor();
    const int pad = getWholeSamplePad();

    // The pad is smaller than the factor, so an empty block is what the second test keeps out.
    if (pad > 0 && processingSamples >= pad)
    {
        // The block moves pad samples later: the last ones wait for the next block, the waiting ones lead this one.
        auto* history = padHistory[channel];
        // The tail must be saved before the move overwrites it. With pad 1, history h and block a
        // b c d, the block becomes h a b c and d waits.
        double leaving[maxFactor];
        std::copy_n (source + processingSamples - pad, pad, leaving);
        std::memmove (source + pad, source, static_cast<std::size_t> (processingSamples - pad) * sizeof (double));
        std::copy_n (history, pad, source);
        std::copy_n (leaving, pad, history);
    }

    decimate (source, processingSamples, channel, out);
}
} // namespace Sorvik
