/*
 * Lowers audio to a fraction of the host rate for the processors and raises it again afterwards,
 * with both filters working on host-rate sample counts.
 */
#include "FFTConvolutionFIRUndersamplerWrapper.h"

namespace Sorvik
{
// The final 1 leaves the summed filter peaks undivided, since they are already counted in host
// samples.
FFTConvolutionFIRUndersamplerWrapper::FFTConvolutionFIRUndersamplerWrapper()
    : FIRResamplingWrapperBase<float> (DefaultFIRFilterSettings, 44100.0f, 1)
{
}

//==============================================================================
float FFTConvolutionFIRUndersamplerWrapper::toProcessingRate (float hostRate) const noexcept
{
    return hostRate / static_cast<float> (getFactor());
}

int FFTConvolutionFIRUndersamplerWrapper::toProcessingSamples (int hostSamples) const noexcept
{
    // Integer division drops a remainder: 513 samples at factor 2 give the processors 256.
    return hostSamples / getFactor();
}

float FFTConvolutionFIRUndersamplerWrapper::toHostSamples (float processingSamples) const noexcept
{
    return static_cast<float> (getFactor()) * processingSamples;
}

// staging carries whole host-rate blocks, up to the longest block whose n / factor is the given count.
int FFTConvolutionFIRUndersamplerWrapper::toStagingSamples (int processingSamples) const noexcept
{
    // For 256 at factor 2 this gives 513, the longest block that still divides down to 256.
    return (processingSamples + 1) * getFactor() - 1;
}

void FFTConvolutionFIRUndersamplerWrapper::enterProcessingRate (const float* in, int numSamples, int channel,
                                                                float* destination) noexcept
{
    // The count passed is the host-rate one; decimate itself divides it by the factor.
    decimate (in, numSamples, channel, destination);
}

void FFTConvolutionFIRUndersamplerWrapper::leaveProcessingRate (float* source, int numSamples, int channel,
                                                                float* out) noexcept
{
    interpolate (source, numSamples, channel, out);
}
} // namespace Sorvik
