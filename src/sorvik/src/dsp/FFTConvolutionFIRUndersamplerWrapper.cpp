#include "dsp/FFTConvolutionFIRUndersamplerWrapper.h"

#include <algorithm>
#include <vector>

namespace Sorvik
{
namespace
{
void copyIfDistinct (const float* source, float* destination, int numSamples) noexcept
{
    if (source != destination)
        std::copy_n (source, numSamples, destination);
}
} // namespace

FFTConvolutionFIRUndersamplerWrapper::FFTConvolutionFIRUndersamplerWrapper()
    : SpecializedAudioProcessor<float> (44100.0f)
{
    const auto& settings = DefaultFIRFilterSettings;
    const auto interpolationLength = settings.interpolationFilterLength;
    const auto decimationLength = settings.decimationFilterLength;
    std::vector<float> interpolation (static_cast<std::size_t> (interpolationLength));
    std::vector<float> decimation (static_cast<std::size_t> (decimationLength));
    designHalfbandFIR (interpolation.data(), interpolationLength, settings.interpolationWindow);
    designHalfbandFIR (decimation.data(), decimationLength, settings.decimationWindow);

    // Both filters run at the host rate, so their delays simply add up.
    firLatency =
        findFIRPeak (interpolation.data(), interpolationLength) + findFIRPeak (decimation.data(), decimationLength);

    // Zero-stuffing leaves 1 / factor of the level; the interpolation filter gives it back.
    for (auto& coefficient : interpolation)
        coefficient *= static_cast<float> (factor);

    interpolatorL.setImpulseResponse (interpolation.data(), interpolationLength);
    interpolatorR.setImpulseResponse (interpolation.data(), interpolationLength);
    decimatorL.setImpulseResponse (decimation.data(), decimationLength);
    decimatorR.setImpulseResponse (decimation.data(), decimationLength);
}

FFTConvolutionFIRUndersamplerWrapper::~FFTConvolutionFIRUndersamplerWrapper()
{
    for (auto* array : { &staging, &inputL, &inputR, &outputL, &outputR })
        array->setSize (0);

    processors.clear();
}

//==============================================================================
void FFTConvolutionFIRUndersamplerWrapper::selectRoutes (const AudioProcessor& installed)
{
    monoToStereoRoute =
        installed.getNumOutputChannels() < 2 ? MonoToStereoRoute::monoThenCopy : MonoToStereoRoute::trueMonoToStereo;
    stereoRoute = installed.getNumInputChannels() < 2 || installed.getNumOutputChannels() < 2 ? StereoRoute::dualMono
                                                                                              : StereoRoute::trueStereo;
}

void FFTConvolutionFIRUndersamplerWrapper::setFactor (int newFactor)
{
    // The filters are designed for factor 2 and the buffers for factors up to maxFactor; a factor below 1 would
    // divide by zero. Refusing here keeps a wrong value from sizing buffers or reaching the processors.
    if (newFactor == factor || newFactor < 1 || newFactor > maxFactor)
        return;

    factor = newFactor;
    const auto blockSize = getMaximumBlockSize() / factor;
    growWorkBuffers (blockSize);

    for (auto* processor : processors)
    {
        if (processor != nullptr)
        {
            processor->setSampleRate (getSampleRate() / static_cast<float> (factor));
            processor->setMaximumBlockSize (blockSize);
        }
    }

    reset();
}

void FFTConvolutionFIRUndersamplerWrapper::growWorkBuffers (int numSamples)
{
    if (numSamples > workCapacity)
    {
        for (auto* array : { &inputL, &inputR, &outputL, &outputR })
        {
            array->setSize (numSamples);
            array->clear();
        }

        workCapacity = numSamples;
    }

    // staging carries whole host-rate blocks, up to the longest block whose n / factor is numSamples. It is
    // sized on its own because its length depends on the factor: after a switch from 1 to 2 the processing-rate
    // arrays are already long enough, but a later, longer host block still needs a longer staging array.
    const auto hostSamples = (numSamples + 1) * factor - 1;

    if (hostSamples > stagingCapacity)
    {
        staging.setSize (hostSamples);
        staging.clear();
        stagingCapacity = hostSamples;
    }
}

float FFTConvolutionFIRUndersamplerWrapper::getProcessingLatency()
{
    const auto processorLatency =
        processors.getCount() > 0 && processors[0] != nullptr ? processors[0]->getLatency() : 0.0f;
    const auto filterLatency = factor == 1 ? 0.0f : static_cast<float> (firLatency);
    return static_cast<float> (factor) * processorLatency + filterLatency;
}

//==============================================================================
void FFTConvolutionFIRUndersamplerWrapper::sampleRateChanged (float newSampleRate)
{
    for (auto* processor : processors)
        if (processor != nullptr)
            processor->setSampleRate (newSampleRate / static_cast<float> (factor));
}

void FFTConvolutionFIRUndersamplerWrapper::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    growWorkBuffers (newMaximumBlockSize / factor);

    for (auto* convolver : { &interpolatorL, &decimatorL, &interpolatorR, &decimatorR })
        convolver->setBlockSize (newMaximumBlockSize);

    for (auto* processor : processors)
        if (processor != nullptr)
            processor->setMaximumBlockSize (newMaximumBlockSize / factor);
}

void FFTConvolutionFIRUndersamplerWrapper::resetState()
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

void FFTConvolutionFIRUndersamplerWrapper::tempoChanged (float newTempo)
{
    for (auto* processor : processors)
        if (processor != nullptr)
            processor->setTempo (newTempo);
}

//==============================================================================
// Only the first n / factor decimated samples are kept: that is all the processors are given, and the
// processing-rate arrays are sized for exactly that many.
int FFTConvolutionFIRUndersamplerWrapper::decimate (const float* in, int numSamples, Convolver& decimator,
                                                    float* destination) noexcept
{
    auto* filtered = staging.getData();
    decimator.process (in, filtered, numSamples);
    const auto length = numSamples / factor;

    for (int j = 0; j < length; ++j)
        destination[j] = filtered[j * factor];

    return length;
}

void FFTConvolutionFIRUndersamplerWrapper::interpolate (const float* source, int numSamples, Convolver& interpolator,
                                                        float* out) noexcept
{
    auto* stuffed = staging.getData();
    std::fill_n (stuffed, numSamples, 0.0f);
    const auto length = numSamples / factor;

    for (int k = 0; k < length; ++k)
        stuffed[k * factor] = source[k];

    interpolator.process (stuffed, out, numSamples);
}

void FFTConvolutionFIRUndersamplerWrapper::runChannel (const float* in, float* out, int numSamples,
                                                       Convolver& decimator, Convolver& interpolator,
                                                       Processor& processor, float* input, float* output) noexcept
{
    const auto length = decimate (in, numSamples, decimator, input);
    processor.runMono (input, output, length);
    interpolate (output, numSamples, interpolator, out);
}

void FFTConvolutionFIRUndersamplerWrapper::processMono (const float* in, float* out, int numSamples)
{
    if (factor == 1)
    {
        processors[0]->runMono (in, out, numSamples);
        return;
    }

    runChannel (in, out, numSamples, decimatorL, interpolatorL, *processors[0], inputL.getData(), outputL.getData());
}

void FFTConvolutionFIRUndersamplerWrapper::processMonoToStereo (const float* in, float* outL, float* outR,
                                                                int numSamples)
{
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

    const auto length = decimate (in, numSamples, decimatorL, inputL.getData());
    processors[0]->runMonoToStereo (inputL.getData(), outputL.getData(), outputR.getData(), length);
    interpolate (outputL.getData(), numSamples, interpolatorL, outL);
    interpolate (outputR.getData(), numSamples, interpolatorR, outR);
}

void FFTConvolutionFIRUndersamplerWrapper::processStereo (const float* inL, const float* inR, float* outL, float* outR,
                                                          int numSamples)
{
    if (stereoRoute == StereoRoute::trueStereo)
    {
        if (factor == 1)
        {
            processors[0]->runStereo (inL, inR, outL, outR, numSamples);
            return;
        }

        const auto length = decimate (inL, numSamples, decimatorL, inputL.getData());
        decimate (inR, numSamples, decimatorR, inputR.getData());
        processors[0]->runStereo (inputL.getData(), inputR.getData(), outputL.getData(), outputR.getData(), length);
        interpolate (outputL.getData(), numSamples, interpolatorL, outL);
        interpolate (outputR.getData(), numSamples, interpolatorR, outR);
        return;
    }

    if (factor == 1)
    {
        processors[0]->runMono (inL, outL, numSamples);
        processors[1]->runMono (inR, outR, numSamples);
        return;
    }

    runChannel (inL, outL, numSamples, decimatorL, interpolatorL, *processors[0], inputL.getData(), outputL.getData());
    runChannel (inR, outR, numSamples, decimatorR, interpolatorR, *processors[1], inputR.getData(), outputR.getData());
}
} // namespace Sorvik
