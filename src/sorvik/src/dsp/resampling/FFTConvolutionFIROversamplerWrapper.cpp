#include "FFTConvolutionFIROversamplerWrapper.h"

namespace Sorvik
{
FFTConvolutionFIROversamplerWrapper::FFTConvolutionFIROversamplerWrapper (const FIRFilterSettings& settings,
                                                                          float initialSampleRate)
    : FIRResamplingWrapperBase<double> (settings, initialSampleRate, maxFactor)
{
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

void FFTConvolutionFIROversamplerWrapper::leaveProcessingRate (const double* source, int numSamples, int channel,
                                                               double* out) noexcept
{
    decimate (source, numSamples * getFactor(), channel, out);
}
} // namespace Sorvik
