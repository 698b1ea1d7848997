/*
 * Designs the two half-band filters, sizes the work arrays and carries audio through the wrapped
 * processors at the raised rate. An oversampled call passes through interpolate into an input
 * array, through a processor into an output array, and through decimate back to the host rate.
 * Both filter steps use staging, so they must run one after the other. Processors, routes and
 * block size have to be in place before a processing call, which checks none of them.
 */
#include "dsp/FFTConvolutionFIROversamplerWrapper.h"

#include <algorithm>
#include <vector>

namespace Sorvik
{
namespace
{
void copyIfDistinct (const double* source, double* destination, int numSamples) noexcept
{
    // Callers may pass one buffer for both outputs, and std::copy_n must not be given a
    // destination that lies inside its source range.
    if (source != destination)
        std::copy_n (source, numSamples, destination);
}
} // namespace

FFTConvolutionFIROversamplerWrapper::FFTConvolutionFIROversamplerWrapper (const FIRFilterSettings& settings,
                                                                          float initialSampleRate)
    : SpecializedAudioProcessor<double> (initialSampleRate)
{
    // A negative length becomes 0 here, before the conversion to std::size_t would turn it into a
    // huge vector size.
    const auto interpolationLength = std::max (0, settings.interpolationFilterLength);
    const auto decimationLength = std::max (0, settings.decimationFilterLength);
    std::vector<double> interpolation (static_cast<std::size_t> (interpolationLength));
    std::vector<double> decimation (static_cast<std::size_t> (decimationLength));
    designHalfbandFIR (interpolation.data(), interpolationLength, settings.interpolationWindow);
    designHalfbandFIR (decimation.data(), decimationLength, settings.decimationWindow);

    // Both filters run at the processing rate, so their combined delay is divided down to host samples.
    firLatency =
        (findFIRPeak (interpolation.data(), interpolationLength) + findFIRPeak (decimation.data(), decimationLength))
        / maxFactor;

    // Zero-stuffing leaves 1 / factor of the level; the interpolation filter gives it back.
    for (auto& coefficient : interpolation)
        coefficient *= static_cast<double> (factor);

    // Left and right get the same coefficients but separate convolvers, because each one carries
    // the past input of its own channel.
    interpolatorL.setImpulseResponse (interpolation.data(), interpolationLength);
    interpolatorR.setImpulseResponse (interpolation.data(), interpolationLength);
    decimatorL.setImpulseResponse (decimation.data(), decimationLength);
    decimatorR.setImpulseResponse (decimation.data(), decimationLength);
}

FFTConvolutionFIROversamplerWrapper::~FFTConvolutionFIROversamplerWrapper()
{
    for (auto* array : { &staging, &inputL, &inputR, &outputL, &outputR })
        array->setSize (0);

    processors.clear();
}

//==============================================================================
void FFTConvolutionFIROversamplerWrapper::selectRoutes (const AudioProcessor& installed)
{
    // The two routes are chosen independently: a processor with one input and two outputs gets
    // trueMonoToStereo here but dualMono below, and dualMono needs a second processor installed.
    monoToStereoRoute =
        installed.getNumOutputChannels() < 2 ? MonoToStereoRoute::monoThenCopy : MonoToStereoRoute::trueMonoToStereo;
    stereoRoute = installed.getNumInputChannels() < 2 || installed.getNumOutputChannels() < 2 ? StereoRoute::dualMono
                                                                                              : StereoRoute::trueStereo;
}

void FFTConvolutionFIROversamplerWrapper::setFactor (int newFactor)
{
    // The filters are designed for factor 2 and the buffers for factors up to maxFactor; a factor below 1 has
    // no meaning. Refusing here keeps a wrong value from sizing buffers or reaching the processors.
    if (newFactor == factor || newFactor < 1 || newFactor > maxFactor)
        return;

    // The new factor is stored first because the sizes and rates below derive from it. With blocks
    // of 512, going from 1 to 2 asks for 1024 samples and tells each processor to expect the same.
    factor = newFactor;
    const auto blockSize = getMaximumBlockSize();
    growWorkBuffers (blockSize * factor);

    for (auto* processor : processors)
    {
        if (processor != nullptr)
        {
            processor->setSampleRate (static_cast<float> (factor) * getSampleRate());
            processor->setMaximumBlockSize (blockSize * factor);
        }
    }

    reset();
}

void FFTConvolutionFIROversamplerWrapper::growWorkBuffers (int numSamples)
{
    // workCapacity counts processing-rate samples. Dropping from factor 2 to 1 with blocks of 512
    // asks for 512, finds 1024 and keeps the arrays as they are.
    if (numSamples <= workCapacity)
        return;

    for (auto* array : { &staging, &inputL, &inputR, &outputL, &outputR })
    {
        array->setSize (numSamples);
        array->clear();
    }

    workCapacity = numSamples;
}

float FFTConvolutionFIROversamplerWrapper::getProcessingLatency()
{
    // Only element 0 is asked, so in the dual-mono route its latency stands for both channels. The
    // processor counts at the raised rate, hence the division: a firLatency of 31 and a processor
    // latency of 10 at factor 2 give 31 + 5 = 36 host samples.
    const auto processorLatency =
        processors.getCount() > 0 && processors[0] != nullptr ? processors[0]->getLatency() : 0.0f;
    const auto filterLatency = factor == 1 ? 0.0f : static_cast<float> (firLatency);
    return filterLatency + processorLatency / static_cast<float> (factor);
}

//==============================================================================
void FFTConvolutionFIROversamplerWrapper::sampleRateChanged (float newSampleRate)
{
    // Uses the rate passed in and leaves the filters alone, since their design takes no sample
    // rate. At factor 2, a host rate of 48000 gives the processors 96000.
    for (auto* processor : processors)
        if (processor != nullptr)
            processor->setSampleRate (static_cast<float> (factor) * newSampleRate);
}

void FFTConvolutionFIROversamplerWrapper::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    growWorkBuffers (newMaximumBlockSize * factor);

    // The convolvers keep the host-rate block size even though each call feeds them factor times as many
    // samples; they accept any count.
    for (auto* convolver : { &interpolatorL, &decimatorL, &interpolatorR, &decimatorR })
        convolver->setBlockSize (newMaximumBlockSize);

    for (auto* processor : processors)
        if (processor != nullptr)
            processor->setMaximumBlockSize (newMaximumBlockSize * factor);
}

void FFTConvolutionFIROversamplerWrapper::resetState()
{
    // Only the half-gathered blocks are dropped: samples that came in since the last block boundary are not
    // filtered after the reset, while what the filters still owe completed blocks (at most a filter length)
    // rings out.
    for (auto* convolver : { &interpolatorL, &decimatorL, &interpolatorR, &decimatorR })
        convolver->clearInputBlock();

    for (auto* processor : processors)
        if (processor != nullptr)
            processor->reset();
}

void FFTConvolutionFIROversamplerWrapper::tempoChanged (float newTempo)
{
    // Tempo is passed on unscaled, unlike rate and block size, because oversampling does not
    // change it.
    for (auto* processor : processors)
        if (processor != nullptr)
            processor->setTempo (newTempo);
}

//==============================================================================
void FFTConvolutionFIROversamplerWrapper::interpolate (const double* in, int numSamples, Convolver& interpolator,
                                                       double* destination) noexcept
{
    const auto length = numSamples * factor;
    auto* stuffed = staging.getData();
    // staging still holds the result of the last decimate, so it must be zeroed before the input
    // is spread out. At factor 2, the input 0.5, -0.25 becomes 0.5, 0, -0.25, 0. The length must
    // fit workCapacity, which is not checked here.
    std::fill_n (stuffed, length, 0.0);

    for (int k = 0; k < numSamples; ++k)
        stuffed[k * factor] = in[k];

    interpolator.process (stuffed, destination, length);
}

void FFTConvolutionFIROversamplerWrapper::decimate (const double* source, int numSamples, Convolver& decimator,
                                                    double* out) noexcept
{
    auto* filtered = staging.getData();
    // The filter has to see every processing-rate sample to remove the upper band before the loop
    // drops the rest; at factor 2 indices 0, 2, 4 and so on are kept. The source must not be
    // staging, which receives the result.
    decimator.process (source, filtered, numSamples * factor);

    for (int k = 0; k < numSamples; ++k)
        out[k] = filtered[k * factor];
}

void FFTConvolutionFIROversamplerWrapper::processMono (const double* in, double* out, int numSamples)
{
    if (factor == 1)
    {
        processors[0]->runMono (in, out, numSamples);
        return;
    }

    // The input is fully read into inputL before anything is written to out, so on this path the
    // two may be the same buffer.
    const auto length = numSamples * factor;
    interpolate (in, numSamples, interpolatorL, inputL.getData());
    processors[0]->runMono (inputL.getData(), outputL.getData(), length);
    decimate (outputL.getData(), numSamples, decimatorL, out);
}

void FFTConvolutionFIROversamplerWrapper::processMonoToStereo (const double* in, double* outL, double* outR,
                                                               int numSamples)
{
    // Tested before the factor because processMono handles factor 1 itself.
    if (monoToStereoRoute == MonoToStereoRoute::monoThenCopy)
    {
        processMono (in, outL, numSamples);
        copyIfDistinct (outL, outR, numSamples);
        return;
    }

    if (factor == 1)
    {
        processors[0]->runMonoToStereo (in, outL, outR, numSamples);
        return;
    }

    const auto length = numSamples * factor;
    interpolate (in, numSamples, interpolatorL, inputL.getData());
    processors[0]->runMonoToStereo (inputL.getData(), outputL.getData(), outputR.getData(), length);
    // One interpolated input feeds both outputs. The first decimate has copied its samples to outL
    // by the time the second overwrites staging.
    decimate (outputL.getData(), numSamples, decimatorL, outL);
    decimate (outputR.getData(), numSamples, decimatorR, outR);
}

void FFTConvolutionFIROversamplerWrapper::processStereo (const double* inL, const double* inR, double* outL,
                                                         double* outR, int numSamples)
{
    const auto length = numSamples * factor;

    if (stereoRoute == StereoRoute::trueStereo)
    {
        if (factor == 1)
        {
            processors[0]->runStereo (inL, inR, outL, outR, numSamples);
            return;
        }

        // Both inputs are interpolated before either output is written, so each output may share a
        // buffer with either input on this path.
        interpolate (inL, numSamples, interpolatorL, inputL.getData());
        interpolate (inR, numSamples, interpolatorR, inputR.getData());
        processors[0]->runStereo (inputL.getData(), inputR.getData(), outputL.getData(), outputR.getData(), length);
        decimate (outputL.getData(), numSamples, decimatorL, outL);
        decimate (outputR.getData(), numSamples, decimatorR, outR);
        return;
    }

    if (factor == 1)
    {
        processors[0]->runMono (inL, outL, numSamples);
        processors[1]->runMono (inR, outR, numSamples);
        return;
    }

    // The left channel is finished, outL included, before inR is read. outL may therefore be the
    // same buffer as inL, but must not overlap inR.
    interpolate (inL, numSamples, interpolatorL, inputL.getData());
    processors[0]->runMono (inputL.getData(), outputL.getData(), length);
    decimate (outputL.getData(), numSamples, decimatorL, outL);

    interpolate (inR, numSamples, interpolatorR, inputR.getData());
    // The right channel has its own processor as well as its own filters, so state kept inside a
    // processor never mixes the channels.
    processors[1]->runMono (inputR.getData(), outputR.getData(), length);
    decimate (outputR.getData(), numSamples, decimatorR, outR);
}
} // namespace Sorvik
