/*
 * Maps eight normalised slots to one set of engine settings and runs mono or stereo blocks through
 * a single engine with them. A change to a slot other than status rebuilds the whole set from the
 * stored values and publishes it; a block calls update() before getCurrent(), so it works from one
 * set throughout. Status goes through applyModuleStatus instead and is not part of that set. Two
 * relaxed atomics carry the listening state and the last gain to other threads.
 */
#include "KestruneDeesserProcessor.h"

#include "models/chain/KestruneModuleHelpers.h"

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;

namespace Index
{
constexpr int status = 0;
constexpr int outputGain = 1;
constexpr int threshold = 2;
constexpr int mix = 3;
constexpr int frequency = 4;
constexpr int listen = KestruneDeesserProcessor::listenIndex;
constexpr int wideband = 6;
constexpr int bandPass = 7;
} // namespace Index
} // namespace

KestruneDeesserProcessor::KestruneDeesserProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Deesser", numParameters)
{
    // Slots 6 (wideband) and 7 (band-pass split) keep the component's own placeholders; the chain drives them
    // by index.
    addParameter (Index::status, "Status", Range {}, 1.0f);
    addParameter (Index::outputGain, "Output Gain", Range {}, 0.5f);
    addParameter (Index::threshold, "Threshold", Range {}, 0.5f);
    addParameter (Index::mix, "Mix", Range {}, 0.5f);
    addParameter (Index::frequency, "Frequency", Range {}, 0.5f);
    addParameter (Index::listen, "Listen", Range {}, 0.5f);

    notifyAll();

    // Nothing runs yet, so the defaults can be taken now rather than at the first block.
    settings.update();
}

KestruneDeesserProcessor::~KestruneDeesserProcessor() = default;

bool KestruneDeesserProcessor::isListening()
{
    return listening.load (std::memory_order_relaxed);
}

//==============================================================================
void KestruneDeesserProcessor::parameterChanged (int index, float normalisedValue)
{
    if (index < 0 || index >= numParameters)
        return;

    if (index == Index::status)
        applyModuleStatus (*this, normalisedValue);

    // While listening the gain computer rests, so the panel shows no reduction.
    if (index == Index::listen && normalisedValue >= 0.5f)
        reportedGain.store (1.0, std::memory_order_relaxed);

    // Both stored values are read rather than normalisedValue, because a change to either switch
    // can alter the result.
    listening.store (getParameterValue (Index::listen) >= 0.5f && getParameterValue (Index::status) >= 0.5f,
                     std::memory_order_relaxed);

    // Status is not an input of the design, so switching it leaves the published settings as they
    // are.
    if (index != Index::status)
        publishSettings();
}

void KestruneDeesserProcessor::publishSettings()
{
    const auto v = [this] (int index) { return static_cast<double> (getParameterValue (index)); };

    // With threshold, output gain and frequency at 0.5 this gives -40 dB, 0 dB and 5300 Hz. The
    // switches count as on from 0.5 upward.
    settings.publish (DeesserEngine::design (engineRate, 80.0 * v (Index::threshold) - 80.0,
                                             24.0 * v (Index::outputGain) - 12.0, v (Index::mix),
                                             600.0 + 9400.0 * v (Index::frequency), v (Index::listen) >= 0.5,
                                             v (Index::wideband) >= 0.5, v (Index::bandPass) >= 0.5));
}

//==============================================================================
void KestruneDeesserProcessor::sampleRateChanged (float newSampleRate)
{
    // Stored before publishing, since publishSettings designs for the rate held in engineRate.
    engineRate = newSampleRate;
    publishSettings();

    // Called while no block runs, so the new rate applies from the first block.
    settings.update();
}

void KestruneDeesserProcessor::maximumBlockSizeChanged (int)
{
}

void KestruneDeesserProcessor::resetState()
{
    engine.reset();
}

//==============================================================================
void KestruneDeesserProcessor::processMono (const double* in, double* out, int numSamples)
{
    settings.update();
    const auto& s = settings.getCurrent();
    engine.processMono (s, in, out, numSamples);

    // The test uses the listen value this block ran with, not the atomic flag, which also depends
    // on status. An empty block keeps the previous reading.
    if (! s.listen && numSamples > 0)
        reportedGain.store (engine.getLastGain(), std::memory_order_relaxed);
}

void KestruneDeesserProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                              int numSamples)
{
    settings.update();
    const auto& s = settings.getCurrent();
    engine.processStereo (s, inL, inR, outL, outR, numSamples);

    if (! s.listen && numSamples > 0)
        reportedGain.store (engine.getLastGain(), std::memory_order_relaxed);
}
} // namespace Sorvik
