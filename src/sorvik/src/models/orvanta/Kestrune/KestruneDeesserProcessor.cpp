#include "KestruneDeesserProcessor.h"

#include "KestruneModuleHelpers.h"

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
} // namespace

KestruneDeesserProcessor::KestruneDeesserProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Deesser", numParameters)
{
    // Slots 6 (wideband) and 7 (band-pass split) keep the component's own placeholders; the chain drives them
    // by index.
    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Output Gain", Range {}, 0.5f);
    addParameter (2, "Threshold", Range {}, 0.5f);
    addParameter (3, "Mix", Range {}, 0.5f);
    addParameter (4, "Frequency", Range {}, 0.5f);
    addParameter (listenIndex, "Listen", Range {}, 0.5f);

    notifyAll();
}

KestruneDeesserProcessor::~KestruneDeesserProcessor() = default;

bool KestruneDeesserProcessor::isListening()
{
    return getParameterValue (listenIndex) >= 0.5f && getParameterValue (0) >= 0.5f;
}

void KestruneDeesserProcessor::parameterChanged (int index, float normalisedValue)
{
    if (index == 0)
        applyModuleStatus (*this, normalisedValue);
}

void KestruneDeesserProcessor::sampleRateChanged (float)
{
}

void KestruneDeesserProcessor::maximumBlockSizeChanged (int)
{
}

void KestruneDeesserProcessor::resetState()
{
}

// The band split and its compressor come with the de-esser's own work; until then the module passes its input
// through, listening or not.
void KestruneDeesserProcessor::processMono (const double* in, double* out, int numSamples)
{
    passThrough (in, out, numSamples);
}

void KestruneDeesserProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                              int numSamples)
{
    passThrough (inL, outL, numSamples);
    passThrough (inR, outR, numSamples);
}
} // namespace Sorvik
