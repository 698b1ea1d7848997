#include "KestruneGateProcessor.h"

#include "core/parameters/ParameterCurve.h"
#include "models/chain/KestruneModuleHelpers.h"

#include <algorithm>

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;

// The gate panel's knob for the cutoff: 0 to 500 Hz, skewed so that the low end gets most of the travel.
constexpr float sidechainSkew = 9.0f;

namespace Index
{
constexpr int status = 0;
constexpr int attack = 1;
constexpr int hold = 2;
constexpr int release = 3;
constexpr int threshold = 4;
constexpr int range = 5;
constexpr int sidechain = 6;
} // namespace Index
} // namespace

KestruneGateProcessor::KestruneGateProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Gate Processor", numParameters)
{
    addParameter (Index::status, "Status", Range {}, 0.0f);
    addParameter (Index::attack, "Attack", Range { 0.01f, 1000.0f }, 0.0f);
    addParameter (Index::hold, "Hold", Range { 1.0f, 250.0f }, 0.056224901f);
    addParameter (Index::release, "Release", Range { 0.01f, 5000.0f }, 0.049998097f);
    addParameter (Index::threshold, "Threshold", Range { -60.0f, 0.0f }, 0.6666667f);
    addParameter (Index::range, "Range", Range { 0.0f, 100.0f }, 1.0f);
    addParameter (Index::sidechain, "Internal Sidechain Highpass Cutoff",
                  Range { 0.0f, sidechainMaximumHz, ParameterCurve::SkewLow, sidechainSkew }, 0.0f);

    notifyAll();

    // Nothing runs yet, so the defaults can be taken now rather than at the first block.
    settings.update();
}

KestruneGateProcessor::~KestruneGateProcessor() = default;

//==============================================================================
void KestruneGateProcessor::parameterChanged (int index, float normalisedValue)
{
    if (index == Index::status)
    {
        applyModuleSecondaryStatus (*this, normalisedValue);
        return;
    }

    if (index > Index::status && index < numParameters)
        publishSettings();
}

void KestruneGateProcessor::publishSettings()
{
    settings.publish (GateChannel::designSettings (
        gateRate, getParameterPlainValue (Index::attack), getParameterPlainValue (Index::hold),
        getParameterPlainValue (Index::release), getParameterPlainValue (Index::threshold),
        getParameterPlainValue (Index::range), getParameterPlainValue (Index::sidechain)));
}

//==============================================================================
void KestruneGateProcessor::sampleRateChanged (float newSampleRate)
{
    gateRate = newSampleRate;

    for (auto& channel : channels)
        channel.setSampleRate (newSampleRate);

    publishSettings();

    // Called while no block runs, so the new coefficients apply from the first block at the new rate.
    settings.update();
}

void KestruneGateProcessor::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    for (auto& channel : channels)
        channel.setMaximumBlockSize (newMaximumBlockSize);
}

void KestruneGateProcessor::resetState()
{
    for (auto& channel : channels)
        channel.reset();
}

//==============================================================================
// A host that sends more than it announced is served in chunks the copies can hold; the gate carries on from one
// chunk to the next and the copies show the last one.
void KestruneGateProcessor::gateInChunks (GateChannel& channel, const double* in, double* out, int numSamples) noexcept
{
    const auto& current = settings.getCurrent();
    const int capacity = channel.getCapacity();

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (capacity, numSamples - done);
        channel.process (current, in + done, out + done, count);
        done += count;
    }
}

void KestruneGateProcessor::processMono (const double* in, double* out, int numSamples)
{
    settings.update();
    gateInChunks (channels[0], in, out, numSamples);
    publishedOutputLevels[0].store (channels[0].getOutputLevel(), std::memory_order_relaxed);
}

void KestruneGateProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                           int numSamples)
{
    settings.update();
    const auto& current = settings.getCurrent();
    const int capacity = std::min (channels[0].getCapacity(), channels[1].getCapacity());

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (capacity, numSamples - done);
        GateChannel::processPair (current, channels[0], channels[1], inL + done, inR + done, outL + done, outR + done,
                                  count);
        done += count;
    }

    for (int c = 0; c < 2; ++c)
        publishedOutputLevels[c].store (channels[c].getOutputLevel(), std::memory_order_relaxed);
}
} // namespace Sorvik
