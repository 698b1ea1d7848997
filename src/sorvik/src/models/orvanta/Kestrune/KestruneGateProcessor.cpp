/*
 * Passes mono and stereo blocks to the output unchanged while giving the chain seven gate
 * parameters to drive. Status is the one value acted on here: it arrives through parameterChanged,
 * which switches the module between processing and bypass. No audio state is kept, so rate
 * changes, block-size changes and resets need no work.
 */
#include "KestruneGateProcessor.h"

#include "KestruneModuleHelpers.h"

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
} // namespace

KestruneGateProcessor::KestruneGateProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Gate Processor", numParameters)
{
    // 0 lies below the 0.5 switching point, so the module starts out bypassed.
    addParameter (0, "Status", Range {}, 0.0f);
    addParameter (1, "Attack", Range { 0.01f, 1000.0f }, 0.0f);
    // Defaults are normalised positions: read linearly, 1 + 0.056224901 * 249 is a hold of about
    // 15.
    addParameter (2, "Hold", Range { 1.0f, 250.0f }, 0.056224901f);
    addParameter (3, "Release", Range { 0.01f, 5000.0f }, 0.049998097f);
    addParameter (4, "Threshold", Range { -60.0f, 0.0f }, 0.6666667f);
    addParameter (5, "Range", Range { 0.0f, 100.0f }, 1.0f);
    addParameter (6, "Internal Sidechain Highpass Cutoff", Range {}, 0.0f);

    notifyAll();
}

KestruneGateProcessor::~KestruneGateProcessor() = default;

void KestruneGateProcessor::parameterChanged (int index, float normalisedValue)
{
    if (index == 0)
        applyModuleStatus (*this, normalisedValue);
}

void KestruneGateProcessor::sampleRateChanged (float)
{
}

void KestruneGateProcessor::maximumBlockSizeChanged (int)
{
}

void KestruneGateProcessor::resetState()
{
}

// The gate and its side-chain units come with the gate's own work; until then the module passes its input
// through.
void KestruneGateProcessor::processMono (const double* in, double* out, int numSamples)
{
    passThrough (in, out, numSamples);
}

void KestruneGateProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                           int numSamples)
{
    // Left is copied first, so outL must not overlap inR.
    passThrough (inL, outL, numSamples);
    passThrough (inR, outR, numSamples);
}
} // namespace Sorvik
