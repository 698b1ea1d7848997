#include "KestruneLofiProcessor.h"

#include "KestruneModuleHelpers.h"

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
constexpr float latencySamples = 1.0f;
} // namespace

KestruneLofiProcessor::KestruneLofiProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "LoFi Processor", numParameters)
{
    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Quality", Range {}, 1.0f);
    addParameter (2, "Anti-Aliasing", Range {}, 0.5f);
    addParameter (3, "Bits", Range { 2.0f, 16.0f }, 1.0f);
    addParameter (4, "Resolution", Range {}, 0.0f);
    addParameter (5, "Resolution Type", Range {}, 0.0f);
    addParameter (6, "Mix", Range {}, 1.0f);

    notifyAll();
}

KestruneLofiProcessor::~KestruneLofiProcessor() = default;

float KestruneLofiProcessor::getProcessingLatency()
{
    return latencySamples;
}

float KestruneLofiProcessor::getBypassLatency()
{
    return latencySamples;
}

void KestruneLofiProcessor::parameterChanged (int index, float normalisedValue)
{
    if (index == 0)
        applyModuleStatus (*this, normalisedValue);
}

void KestruneLofiProcessor::sampleRateChanged (float)
{
}

void KestruneLofiProcessor::maximumBlockSizeChanged (int)
{
}

void KestruneLofiProcessor::resetState()
{
    lastSample[0] = lastSample[1] = 0.0;
}

void KestruneLofiProcessor::delayChannel (int channel, const double* in, double* out, int numSamples) noexcept
{
    auto previous = lastSample[channel];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = in[i];
        out[i] = previous;
        previous = x;
    }

    lastSample[channel] = previous;
}

// The reducer, quantiser and filters come with the lo-fi module's own work. Until then both roads delay the
// signal by the one sample the module reports, and change nothing else, so the chain's compensation is right
// whichever way the module is switched.
void KestruneLofiProcessor::processMono (const double* in, double* out, int numSamples)
{
    delayChannel (0, in, out, numSamples);
}

void KestruneLofiProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                           int numSamples)
{
    delayChannel (0, inL, outL, numSamples);
    delayChannel (1, inR, outR, numSamples);
}

void KestruneLofiProcessor::bypassMono (const double* in, double* out, int numSamples)
{
    delayChannel (0, in, out, numSamples);
}

void KestruneLofiProcessor::bypassStereo (const double* inL, const double* inR, double* outL, double* outR,
                                          int numSamples)
{
    delayChannel (0, inL, outL, numSamples);
    delayChannel (1, inR, outR, numSamples);
}
} // namespace Sorvik
